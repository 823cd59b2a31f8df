#include "CDUtilities.h"

#include <sys/stat.h>

#include "CCFileRead.h"
#include "CCFileUtils.h"

NS_AUDIO_BEGIN

std::string CDUtilities::fullPathFromRelativePath(const char* path)
{
    if (!path || !*path) {
        return path ? path : "";
    }
    if (path[0] == '/') {
        return path;
    }
    // Split into folder components and the resource name, dropping empty
    // components, and look the name up in that folder of the resource root.
    std::string folder;
    std::string name;
    std::string rest(path);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            if (!name.empty()) {
                folder += name + "/";
            }
            name = part;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (name.empty()) {
        return path;
    }
    std::string candidate = engine2d::CCFileUtils::getResourceRoot() + folder + name;
    // A candidate that cannot be looked at (an I/O error) may be the file:
    // opening it then says what failed, rather than the name being taken
    // against the working folder.
    struct stat st;
    const engine2d::CCPathState state = engine2d::ccPathState(candidate.c_str(), true, &st);
    if (state == engine2d::kCCPathUnknown || (state == engine2d::kCCPathPresent && S_ISREG(st.st_mode))) {
        return candidate;
    }
    return path;
}

NS_AUDIO_END
