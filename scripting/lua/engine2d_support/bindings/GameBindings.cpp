#include "GameBindings.h"

#include <algorithm>

#include "CFileSystem.h"
#include "CReader.h"

namespace engine2d {
namespace bind {

std::string uniformPathCopy(const char* text)
{
    std::string copy = text ? text : "";
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return copy;
}

void renameFile(const char* from, const char* to)
{
    if (from && to)
    {
        CFileSystem::rename(from, to);
    }
}

bool readerReadString(CReader* reader, const char** text)
{
    // Bindings run on the main thread only; one buffer serves every call.
    static std::string s_buffer;
    bool ok = reader->readString(s_buffer);
    *text = s_buffer.c_str();
    return ok;
}

} // namespace bind
} // namespace engine2d
