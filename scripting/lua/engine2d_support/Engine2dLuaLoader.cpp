#include "Engine2dLuaLoader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileUtils.h"
#include "LuaCxxGuard.h"

USING_NS_CC;

namespace {

enum LoadResult { kLoaded, kMissing, kLoadError };

// No Lua call that may raise an error (any that allocates may: "not enough
// memory") runs here while a C++ object of this file is alive: on Lua 5.1 an
// error leaves by longjmp, which would skip its destructor (a leak, as big as
// the module's name). The Lua values are read before the objects are made,
// and the results are pushed by a protected call.

// Pushes package[field] read raw (no script metamethod runs), or nil.
void pushPackageField(lua_State* L, const char* field)
{
    lua_pushliteral(L, "package");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, field);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
}

std::string stringAt(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TSTRING) {
        return std::string();
    }
    return std::string(lua_tostring(L, idx), lua_objlen(L, idx));
}

// The text a protected push hands on, kept in the registry meanwhile.
struct Text
{
    const char* data;
    size_t size;
};
char s_pushedKey;

int keepText(lua_State* L)
{
    const Text* text = static_cast<const Text*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, &s_pushedKey);
    lua_pushlstring(L, text->data, text->size);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Pushes the text; when that fails (no memory, or an interruption at the
// call), pushes the error instead and answers false. Raises nothing.
bool pushTextProtected(lua_State* L, const std::string& s)
{
    Text text = {s.data(), s.size()};
    if (lua_cpcall(L, keepText, &text) != 0) {
        return false;
    }
    lua_pushlightuserdata(L, &s_pushedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Clearing a key that is there allocates nothing.
    lua_pushlightuserdata(L, &s_pushedKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// Whether a search path of the interpreter ("a/?.lua;b/?.lua") names an
// existing file for the module, as the loaders after this one look: dots of
// the name become folder separators.
bool searchPathFinds(const std::string& templates, const std::string& moduleName)
{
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

// Does the work that holds C++ objects, with the module name, package.path
// and package.cpath in slots 1 to 3; raises no error itself (the caller
// raises once every destructor has run). Pushes the chunk, the miss's line,
// or the error.
LoadResult loadModule(lua_State* L)
{
    // Own copies: reading the file may run the scripts' path handler, which
    // clears this call's stack slots, the module name's among them.
    const std::string moduleName = stringAt(L, 1);
    const std::string searchPath = stringAt(L, 2);
    const std::string searchCpath = stringAt(L, 3);
    std::string path = moduleName + ".lua";
    if (moduleName == "sdata/manager/FileSystem") {
        path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(path.c_str());
    }

    unsigned long size = 0;
    // One candidate of the search: a miss falls through to the search
    // path, so it is no failure to alert about.
    unsigned char* data = CCFileUtils::sharedFileUtils()->probeFileData(path.c_str(), "rb", &size);
    const int fault = data ? 0 : errno;
    if (!data && !ccIsAbsence(fault) && fault != EISDIR && fault != EINVAL) {
        // There, but unreadable (an I/O error, no descriptor left): no miss,
        // which would let the search path load another file of that name.
        pushTextProtected(L, "error loading module " + moduleName + " from file " + path + " :\n\tcannot read it: "
                                 + strerror(fault));
        return kLoadError;
    }
    if (!data) {
        // A miss that the interpreter's own search then finds is how modules
        // load when the client runs outside its root: only a module found
        // nowhere is worth the line.
        if (!searchPathFinds(searchPath, moduleName) && !searchPathFinds(searchCpath, moduleName)) {
            CCLog("can not get file data of %s", path.c_str());
        }
        // require joins the loaders' answers after "module 'x' not found:":
        // each starts a line of its own, as the interpreter's own loaders do.
        return pushTextProtected(L, "\n\tno file '" + path + "' below the game's root or through its path handler")
            ? kMissing : kLoadError;
    }

    // Named as a file, so that messages keep the end of a long path.
    const std::string chunkName = "@" + path;
    // A protected call: an error comes back as its status.
    const int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, chunkName.c_str());
    delete[] data;
    if (status != 0) {
        const std::string message = lua_type(L, -1) == LUA_TSTRING ? stringAt(L, -1) : "?";
        lua_pop(L, 1);
        pushTextProtected(L, "error loading module " + moduleName + " from file " + path + " :\n\t" + message);
        return kLoadError;
    }
    return kLoaded;
}

int loadModuleOrRaise(lua_State* L)
{
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    pushPackageField(L, "path");
    pushPackageField(L, "cpath");
    if (loadModule(L) == kLoadError) {
        return lua_error(L);
    }
    return 1;
}

} // namespace

int loader_lua(lua_State* L)
{
    return engine2d::lua_cxx::guarded<loadModuleOrRaise>(L);
}
