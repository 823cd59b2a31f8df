#include "Engine2dLuaLoader.h"

#include <string>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"
#include "CCFileUtils.h"

USING_NS_CC;

namespace {

enum LoadResult { kLoaded, kMissing, kLoadError };

// Does the work that holds C++ objects; raises no script error itself (the
// caller raises after every destructor has run). Pushes the chunk, the module
// name, or the error text.
LoadResult loadModule(lua_State* L, const char* name)
{
    // Own copies: reading the file may run the scripts' path handler, which
    // clears this call's stack slots, the module name's among them.
    const std::string moduleName(name);
    std::string path = moduleName + ".lua";
    if (moduleName == "sdata/manager/FileSystem") {
        path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(path.c_str());
    }

    unsigned long size = 0;
    // One candidate of the search: a miss falls through to the search
    // path, so it is no failure to alert about.
    unsigned char* data = CCFileUtils::sharedFileUtils()->probeFileData(path.c_str(), "rb", &size);
    if (!data) {
        CCLog("can not get file data of %s", path.c_str());
        lua_pushlstring(L, moduleName.data(), moduleName.size());
        return kMissing;
    }

    // Named as a file, so that messages keep the end of a long path.
    const std::string chunkName = "@" + path;
    const int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, chunkName.c_str());
    delete[] data;
    if (status != 0) {
        const std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        lua_pushfstring(L, "error loading module %s from file %s :\n\t%s", moduleName.c_str(), path.c_str(),
                        message.c_str());
        return kLoadError;
    }
    return kLoaded;
}

} // namespace

int loader_lua(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (loadModule(L, name) == kLoadError) {
        return lua_error(L);
    }
    return 1;
}
