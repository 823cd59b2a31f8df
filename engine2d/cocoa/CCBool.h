#ifndef ENGINE2D_BOOL_H
#define ENGINE2D_BOOL_H

#include "CCObject.h"

NS_CC_BEGIN

// One boxed bool.
class CC_DLL CCBool : public CCObject
{
public:
    CCBool(bool v) : m_bValue(v) {}
    bool getValue() const { return m_bValue; }

    static CCBool* create(bool v)
    {
        CCBool* pRet = new CCBool(v);
        pRet->autorelease();
        return pRet;
    }

    // Boxed values copy by value, so containers holding them can be copied.
    virtual CCObject* copyWithZone(CCZone* pZone)
    {
        CC_UNUSED_PARAM(pZone);
        return new CCBool(m_bValue);
    }

private:
    bool m_bValue;
};

NS_CC_END

#endif
