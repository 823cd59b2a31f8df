/*
 * Small helpers for file names, file lookups and the reader, called on behalf of scripts. Only
 * fileSystemFileExist works on the Lua stack itself; the others take plain C++ arguments.
 */
#include "GameBindings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CCFileRead.h"
#include "CFileSystem.h"
#include "CReader.h"
#include "LuaBindingSupport.h"
#include "tolua++.h"

extern "C" {
#include "lauxlib.h"
}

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

int fileSystemFileExist(lua_State* L)
{
    tolua_Error err;
    if (!isUserType(L, 1, "CFileSystem", 0, &err) || !tolua_isstring(L, 2, 0, &err) || !isNoObj(L, 3, &err)) {
        tolua_error(L, "#ferror in function 'fileExist'.", &err);
        return 0;
    }
    // The type check above can pass for a handle whose object pointer is null, so that is tested
    // separately.
    if (!toUserType(L, 1, 0)) {
        return raise(L, "invalid 'self' in function 'fileExist'");
    }
    const char* path = tolua_tostring(L, 2, 0);
    const CCPathState state = ccPathState(path, true);
    if (state == kCCPathUnknown) {
        // errno still belongs to the look at the path; a call placed in between could overwrite
        // it.
        return luaL_error(L, "fileExist: cannot look at '%s': %s", path, strerror(errno));
    }
    lua_pushboolean(L, state == kCCPathPresent);
    return 1;
}

bool readerReadString(CReader* reader, const char** text)
{
    // Bindings run on the main thread only; one buffer serves every call.
    static std::string s_buffer;
    // The pointer is set even when the read fails, so callers must go by the result.
    bool ok = reader->readString(s_buffer);
    *text = s_buffer.c_str();
    return ok;
}

} // namespace bind
} // namespace engine2d
