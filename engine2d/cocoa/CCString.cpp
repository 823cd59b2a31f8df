/*
 * Wraps a std::string as a reference-counted object with formatting, number parsing and
 * comparison. The file loader hands its bytes to createWithData, which hands a terminated copy to
 * create, while both variadic functions go through initWithFormatAndValist. A NULL C string counts
 * as empty in the constructor, in compare and as a format.
 */
#include "CCString.h"

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CCFileUtils.h"

NS_CC_BEGIN

CCString::CCString()
{
}

CCString::CCString(const char* str)
    : m_sString(str ? str : "")
{
}

CCString::CCString(const std::string& str)
    : m_sString(str)
{
}

CCString::CCString(const CCString& str)
    : CCObject()
    , m_sString(str.m_sString)
{
}

CCString::~CCString()
{
}

CCString& CCString::operator=(const CCString& other)
{
    m_sString = other.m_sString;
    return *this;
}

bool CCString::initWithFormatAndValist(const char* format, va_list ap)
{
    if (format == NULL) {
        m_sString.clear();
        return true;
    }
    char* pBuf = (char*)malloc(kMaxStringLen);
    if (pBuf == NULL) {
        return false;
    }
    // Output that does not fit is cut, not refused: at most kMaxStringLen - 1 characters (102399)
    // are kept before the terminator.
    int n = vsnprintf(pBuf, kMaxStringLen, format, ap);
    // A formatting error leaves the buffer unspecified: take an empty text.
    m_sString = (n < 0) ? std::string() : std::string(pBuf);
    free(pBuf);
    return true;
}

bool CCString::initWithFormat(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    bool bRet = initWithFormatAndValist(format, ap);
    va_end(ap);
    return bRet;
}

int CCString::intValue() const
{
    if (m_sString.empty()) {
        return 0;
    }
    return atoi(m_sString.c_str());
}

unsigned int CCString::uintValue() const
{
    if (m_sString.empty()) {
        return 0;
    }
    // The text is read as a signed int and then converted, so "-1" gives UINT_MAX.
    return (unsigned int)atoi(m_sString.c_str());
}

float CCString::floatValue() const
{
    if (m_sString.empty()) {
        return 0.0f;
    }
    return (float)atof(m_sString.c_str());
}

double CCString::doubleValue() const
{
    if (m_sString.empty()) {
        return 0.0;
    }
    return atof(m_sString.c_str());
}

bool CCString::boolValue() const
{
    if (m_sString.empty()) {
        return false;
    }
    // The match is exact and case-sensitive: "0.0", "False" and " 0" are all true.
    return !(m_sString == "0" || m_sString == "false");
}

const char* CCString::getCString() const
{
    return m_sString.c_str();
}

unsigned int CCString::length() const
{
    return (unsigned int)m_sString.length();
}

int CCString::compare(const char* str) const
{
    return strcmp(getCString(), str ? str : "");
}

CCObject* CCString::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    return new CCString(m_sString);
}

bool CCString::isEqual(const CCObject* pObject)
{
    // The cast yields NULL for a NULL argument and for an object of another type, so both compare
    // unequal.
    const CCString* pStr = dynamic_cast<const CCString*>(pObject);
    return pStr != NULL && m_sString == pStr->m_sString;
}

CCString* CCString::create(const std::string& str)
{
    CCString* pRet = new CCString(str);
    pRet->autorelease();
    return pRet;
}

CCString* CCString::createWithData(const unsigned char* pData, unsigned long nLen)
{
    if (pData == NULL) {
        return NULL;
    }
    // The bytes need not be terminated: copy them into a buffer that is.
    std::string text((const char*)pData, (size_t)nLen);
    // Going through c_str() cuts the text at its first zero byte: the four bytes a, b, 0, c become
    // "ab".
    return CCString::create(std::string(text.c_str()));
}

CCString* CCString::createWithFormat(const char* format, ...)
{
    CCString* pRet = CCString::create("");
    va_list ap;
    va_start(ap, format);
    // The result is not checked: if the buffer cannot be allocated, the caller gets the empty
    // string made above.
    pRet->initWithFormatAndValist(format, ap);
    va_end(ap);
    return pRet;
}

CCString* CCString::createWithContentsOfFile(const char* pszFileName)
{
    unsigned long size = 0;
    // The array is owned here and freed on each return; createWithData has copied the bytes by
    // then.
    std::unique_ptr<unsigned char[]> data(CCFileUtils::sharedFileUtils()->getFileData(pszFileName, "rb", &size));
    if (!data) {
        return NULL;
    }
    return createWithData(data.get(), size);
}

NS_CC_END
