#ifndef TARVEX_AUDIO_CD_UTILITIES_H
#define TARVEX_AUDIO_CD_UTILITIES_H

#include <string>

#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDUtilities
{
public:
    // The path rule of sound files: an absolute path as it is; otherwise the
    // resource of that name in that folder below the resource root when it
    // exists; otherwise the path unchanged.
    static std::string fullPathFromRelativePath(const char* path);
};

NS_AUDIO_END

#endif
