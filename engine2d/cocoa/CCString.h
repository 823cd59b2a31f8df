#ifndef ENGINE2D_STRING_H
#define ENGINE2D_STRING_H

// The reference-counted string object. Property-list scalars become CCStrings,
// and the number conversions below are how readers take them apart.

#include <cstdarg>
#include <string>

#include "CCObject.h"

NS_CC_BEGIN

// Formatted text is built in a buffer of this many bytes; longer output is cut
// to what fits with its terminator.
#define kMaxStringLen (1024 * 100)

class CC_DLL CCString : public CCObject
{
public:
    CCString();
    CCString(const char* str);
    CCString(const std::string& str);
    CCString(const CCString& str);
    virtual ~CCString();

    CCString& operator=(const CCString& other);

    // Formats with vsnprintf; false only when the buffer cannot be allocated.
    bool initWithFormatAndValist(const char* format, va_list ap);
    bool initWithFormat(const char* format, ...);

    // Number conversions: 0 (false) for the empty text, otherwise the C
    // library's leading-number rules (atoi, atof).
    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for "", "0" and "false"; true for anything else.
    bool boolValue() const;

    const char* getCString() const;
    unsigned int length() const;
    // As strcmp against the text.
    int compare(const char* str) const;

    virtual CCObject* copyWithZone(CCZone* pZone);
    // True for a CCString with the same text.
    virtual bool isEqual(const CCObject* pObject);

    static CCString* create(const std::string& str);
    static CCString* createWithFormat(const char* format, ...);
    // NULL for NULL bytes; the text ends at the first zero byte.
    static CCString* createWithData(const unsigned char* pData, unsigned long nLen);
    // The whole file, read through CCFileUtils::getFileData (hook applied);
    // NULL when it cannot be read.
    static CCString* createWithContentsOfFile(const char* pszFileName);

public:
    std::string m_sString;
};

NS_CC_END

#endif
