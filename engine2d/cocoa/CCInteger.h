#ifndef ENGINE2D_INTEGER_H
#define ENGINE2D_INTEGER_H

#include "CCObject.h"

NS_CC_BEGIN

// One boxed int: integer dictionary keys, touch slots, atlas indices.
class CC_DLL CCInteger : public CCObject
{
public:
    CCInteger(int v) : m_nValue(v) {}
    int getValue() const { return m_nValue; }

    static CCInteger* create(int v)
    {
        CCInteger* pRet = new CCInteger(v);
        pRet->autorelease();
        return pRet;
    }

    // Boxed values copy by value, so containers holding them can be copied.
    virtual CCObject* copyWithZone(CCZone* pZone)
    {
        CC_UNUSED_PARAM(pZone);
        return new CCInteger(m_nValue);
    }

private:
    int m_nValue;
};

NS_CC_END

#endif
