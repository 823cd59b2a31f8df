#include "Engine2dLuaLoader.h"

#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileUtils.h"
#include "LuaCxxGuard.h"

USING_NS_CC;

namespace {

enum LoadResult { kLoaded, kMissing, kLoadError };

// Whether a search path of the interpreter ("a/?.lua;b/?.lua") names an
// existing file for the module, as the loaders after this one look: dots of
// the name become folder separators. Reads the tables raw, so no script
// metamethod runs and no script error is raised here.
bool searchPathFinds(lua_State* L, const char* field, const std::string& moduleName)
{
    lua_pushliteral(L, "package");
    lua_rawget(L, LUA_GLOBALSINDEX);
    std::string templates;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, field);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING) {
            templates.assign(lua_tostring(L, -1), lua_objlen(L, -1));
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::string name = moduleName;
    for (char& c : name) {
        if (c == '.') c = '/';
    }
    size_t start = 0;
    while (start < templates.size()) {
        size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        std::string candidate = templates.substr(start, end - start);
        for (size_t q = candidate.find('?'); q != std::string::npos; q = candidate.find('?', q + name.size())) {
            candidate.replace(q, 1, name);
        }
        if (!candidate.empty()) {
            // A regular file that opens (a named pipe is never waited on).
            const int fd = ccOpenRegularFile(candidate.c_str());
            if (fd >= 0) {
                close(fd);
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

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
        // A miss that the interpreter's own search then finds is how modules
        // load when the client runs outside its root: only a module found
        // nowhere is worth the line.
        if (!searchPathFinds(L, "path", moduleName) && !searchPathFinds(L, "cpath", moduleName)) {
            CCLog("can not get file data of %s", path.c_str());
        }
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

int loadModuleOrRaise(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (loadModule(L, name) == kLoadError) {
        return lua_error(L);
    }
    return 1;
}

} // namespace

int loader_lua(lua_State* L)
{
    return engine2d::lua_cxx::guarded<loadModuleOrRaise>(L);
}
