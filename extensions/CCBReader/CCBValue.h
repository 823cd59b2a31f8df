#ifndef ENGINE2D_EXT_CCBVALUE_H
#define ENGINE2D_EXT_CCBVALUE_H

#include "CCObject.h"
#include "ccTypes.h"

NS_CC_EXT_BEGIN

// A boxed keyframe or base value: one 32-bit word and a type code. The
// getters read the word as asked, whatever the type code says.
class CC_DLL CCBValue : public CCObject
{
public:
    enum { kIntValue = 0, kFloatValue = 1, kBoolValue = 3, kUnsignedCharValue = 4 };

    CCBValue() : m_nType(kIntValue) { m_value.nValue = 0; }

    static CCBValue* create(int nValue);
    static CCBValue* create(bool bValue);
    static CCBValue* create(float fValue);
    static CCBValue* create(unsigned char byte);

    int getIntValue() const { return m_value.nValue; }
    float getFloatValue() const { return m_value.fValue; }
    bool getBoolValue() const { return m_value.nValue == 1; }
    unsigned char getByteValue() const { return (unsigned char)(m_value.nValue & 0xff); }
    int getType() const { return m_nType; }

private:
    union {
        int nValue;
        float fValue;
    } m_value;
    int m_nType;
};

// A boxed colour.
class CC_DLL ccColor3BWapper : public CCObject
{
public:
    static ccColor3BWapper* create(const ccColor3B& color);
    const ccColor3B& getColor() const { return m_color; }

private:
    ccColor3B m_color;
};

NS_CC_EXT_END

#endif
