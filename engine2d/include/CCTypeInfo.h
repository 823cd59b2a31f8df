#ifndef ENGINE2D_TYPE_INFO_H
#define ENGINE2D_TYPE_INFO_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// A 32-bit id per class, for classes that name their own type.
class CC_DLL TypeInfo
{
public:
    virtual ~TypeInfo() {}
    virtual long getClassTypeInfo() = 0;

    // The id of a class name: h := h * 16777619 ^ toupper(c) for each
    // character, from 0, in 32-bit unsigned arithmetic.
    static unsigned int hashClassName(const char* pszName)
    {
        unsigned int h = 0;
        for (const char* p = pszName; p && *p; ++p) {
            char c = *p;
            if (c >= 'a' && c <= 'z') {
                c = (char)(c - 'a' + 'A');
            }
            h = (h * 16777619u) ^ (unsigned char)c;
        }
        return h;
    }
};

NS_CC_END

#endif
