#ifndef ENGINE2D_DOUBLE_H
#define ENGINE2D_DOUBLE_H

#include "CCObject.h"

NS_CC_BEGIN

// One boxed double.
class CC_DLL CCDouble : public CCObject
{
public:
    CCDouble(double v) : m_dValue(v) {}
    double getValue() const { return m_dValue; }

    static CCDouble* create(double v)
    {
        CCDouble* pRet = new CCDouble(v);
        pRet->autorelease();
        return pRet;
    }

    // Boxed values copy by value, so containers holding them can be copied.
    virtual CCObject* copyWithZone(CCZone* pZone)
    {
        CC_UNUSED_PARAM(pZone);
        return new CCDouble(m_dValue);
    }

private:
    double m_dValue;
};

NS_CC_END

#endif
