#ifndef TARVEX_AUDIO_TYPE_INFO_H
#define TARVEX_AUDIO_TYPE_INFO_H

#include <cctype>

#include "CDConfig.h"

NS_AUDIO_BEGIN

// A 32-bit id of a class: from 0, id = (id * 16777619) ^ the upper-cased
// byte, for each character of the class name.
class TypeInfo
{
public:
    virtual ~TypeInfo() {}
    virtual long getClassTypeInfo() = 0;

    static unsigned int hashClassName(const char* name)
    {
        unsigned int id = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
            id = (id * 16777619u) ^ (unsigned int)(unsigned char)std::toupper(*p);
        }
        return id;
    }
};

NS_AUDIO_END

#endif
