/*
 * Boxes plain values as autoreleased objects, so that they can be kept in collections of CCObject;
 * a caller that keeps one must retain it.
 */
#include "CCBValue.h"

NS_CC_EXT_BEGIN

CCBValue* CCBValue::create(int nValue)
{
    CCBValue* pRet = new CCBValue();
    pRet->m_value.nValue = nValue;
    pRet->m_nType = kIntValue;
    pRet->autorelease();
    return pRet;
}

CCBValue* CCBValue::create(bool bValue)
{
    CCBValue* pRet = new CCBValue();
    // The word is written as exactly 1 or 0, since getBoolValue accepts nothing but 1 as true.
    pRet->m_value.nValue = bValue ? 1 : 0;
    pRet->m_nType = kBoolValue;
    pRet->autorelease();
    return pRet;
}

CCBValue* CCBValue::create(float fValue)
{
    CCBValue* pRet = new CCBValue();
    // Written through the float member, so getIntValue on this box would give the bit pattern and
    // not a rounded number.
    pRet->m_value.fValue = fValue;
    pRet->m_nType = kFloatValue;
    pRet->autorelease();
    return pRet;
}

CCBValue* CCBValue::create(unsigned char byte)
{
    CCBValue* pRet = new CCBValue();
    pRet->m_value.nValue = byte;
    pRet->m_nType = kUnsignedCharValue;
    pRet->autorelease();
    return pRet;
}

ccColor3BWapper* ccColor3BWapper::create(const ccColor3B& color)
{
    ccColor3BWapper* pRet = new ccColor3BWapper();
    pRet->m_color = color;
    pRet->autorelease();
    return pRet;
}

NS_CC_EXT_END
