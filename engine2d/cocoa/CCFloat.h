#ifndef ENGINE2D_FLOAT_H
#define ENGINE2D_FLOAT_H

#include "CCObject.h"

NS_CC_BEGIN

// One boxed float.
class CC_DLL CCFloat : public CCObject
{
public:
    CCFloat(float v) : m_fValue(v) {}
    float getValue() const { return m_fValue; }

    static CCFloat* create(float v)
    {
        CCFloat* pRet = new CCFloat(v);
        pRet->autorelease();
        return pRet;
    }

    // Boxed values copy by value, so containers holding them can be copied.
    virtual CCObject* copyWithZone(CCZone* pZone)
    {
        CC_UNUSED_PARAM(pZone);
        return new CCFloat(m_fValue);
    }

private:
    float m_fValue;
};

NS_CC_END

#endif
