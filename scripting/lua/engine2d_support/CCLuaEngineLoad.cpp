#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// Loading and running code: chunks from strings and files, global functions,
// and where `require` looks (the search path and the module loaders).

#include <cstring>
#include <new>
#include <string>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"
#include "CCFileUtils.h"
#include "bindings/ClassTables.h"

NS_CC_BEGIN

using namespace lua_host;

namespace {

void completeClassesBody(lua_State* L, void*)
{
    bind::completeClasses(L);
}

} // namespace

namespace {

struct ChunkLoad
{
    const char* codes;
    size_t length;
    const char* name;
    int status;
};

// Loads the chunk: its function, or its error value, on the frame.
void loadBody(lua_State* L, void* data)
{
    ChunkLoad* load = static_cast<ChunkLoad*>(data);
    load->status = luaL_loadbuffer(L, load->codes, load->length, load->name);
}

} // namespace

int CCLuaEngine::loadChunk(const char* codes, size_t length, const char* chunkName)
{
    // Loading steps the collector, inside the interpreter's own protection
    // (a finalizer's error then comes back as a run-time error of the load;
    // syntax and memory errors have their own codes) and, on LuaJIT, after
    // it: the load runs inside a protected call. Cut short by a finalizer's
    // error (reported), it is made again.
    lua_State* L = m_state;
    ChunkLoad load = {codes, length, chunkName, LUA_ERRRUN};
    for (int attempt = 0; attempt < kProtectedAttempts; ++attempt) {
        const int top = lua_gettop(L);
        load.status = LUA_ERRRUN;
        const unsigned long reportsBefore = messageHandlerReports();
        const int pushed = pushProtected(loadBody, &load, 0);
        if (pushed == kPushFinal) {
            break;
        }
        if (pushed < 0) {
            continue;
        }
        lua_settop(L, top + 1);
        if (load.status != LUA_ERRRUN) {
            return load.status;
        }
        // A finalizer's error inside the parser: Lua 5.1 hands it to the
        // running call's message handler as well, LuaJIT does so only for
        // some of the parser's steps. Reported once either way.
        if (messageHandlerReports() != reportsBefore) {
            lua_settop(L, top);
        } else {
            reportError(top);
        }
    }
    lua_pushnil(L);
    return LUA_ERRRUN;
}

int CCLuaEngine::runLoadedChunk(int top, int loadStatus)
{
    lua_State* L = m_state;
    if (loadStatus != 0) {
        reportError(top);
        lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
        protectedCall(0, 0);
        lua_settop(L, top);
        return 1;
    }
    // Classes registered since the last chunk get the rules of every class.
    runProtectedToTheEnd(completeClassesBody, NULL);
    const int error = protectedCall(0, LUA_MULTRET);
    // The chunk's results are not used by anyone; drop them.
    lua_settop(L, top);
    lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
    protectedCall(0, 0);
    lua_settop(L, top);
    return error ? 1 : 0;
}

int CCLuaEngine::executeString(const char* codes)
{
    if (!codes) {
        CCLog("executeString: no code");
        return 1;
    }
    const int top = lua_gettop(m_state);
    return runLoadedChunk(top, loadChunk(codes, strlen(codes), codes));
}

int CCLuaEngine::executeChunk(const char* codes, unsigned long length, char* chunkName)
{
    if (!codes) {
        CCLog("executeChunk: no code");
        return 1;
    }
    const int top = lua_gettop(m_state);
    return runLoadedChunk(top, loadChunk(codes, length, chunkName ? chunkName : "chunk"));
}

int CCLuaEngine::executeScriptFile(const char* filename)
{
    if (!filename) {
        CCLog("executeScriptFile: no file name");
        return 1;
    }
    // Read through the file-system hook (and the scripts' path handler),
    // from a copy of the name (the handler's answer may be the name itself).
    // The copies and the read allocate outside any protected call: without
    // memory for them the file is not run, and that is the failure reported.
    unsigned char* data = NULL;
    unsigned long size = 0;
    std::string chunkName;
    try {
        const std::string path(filename);
        data = CCFileUtils::sharedFileUtils()->getFileData(path.c_str(), "rb", &size);
        if (!data) {
            // Not read means not run: report it as the failure it is.
            CCLog("can not get file data of %s", path.c_str());
            return 1;
        }
        // Named as a file ("@" + path): messages and tracebacks then keep the
        // end of a long path, the file's own name, where a plain chunk name
        // is cut after its first characters.
        chunkName = "@" + path;
    } catch (const std::bad_alloc&) {
        delete[] data;
        CCLog("LUA ERROR: not enough memory to read %s", filename);
        return 1;
    }
    const int top = lua_gettop(m_state);
    const int loadStatus = loadChunk(reinterpret_cast<const char*>(data), size, chunkName.c_str());
    delete[] data;
    return runLoadedChunk(top, loadStatus);
}

namespace {

// Pushes the global named by data (a C string), classes completed first.
void pushGlobalFunction(lua_State* L, void* data)
{
    bind::completeClasses(L);
    pushGlobal(L, static_cast<const char*>(data));
}

// package.path = package.path .. ";" .. data (a C string).
void appendSearchPath(lua_State* L, void* data)
{
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        const char* cur = lua_tostring(L, -1);
        lua_pushfstring(L, "%s;%s", cur ? cur : "", static_cast<const char*>(data));
        lua_setfield(L, -3, "path");
    }
}

// Puts the loader (data, a lua_CFunction) second among package.loaders.
void insertLoader(lua_State* L, void* data)
{
    // Made first: a failure after the loaders moved would leave one twice.
    lua_pushcfunction(L, *static_cast<lua_CFunction*>(data));
    const int func = lua_gettop(L);
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");                     /* package loaders */
        if (lua_istable(L, -1)) {
            // Move 2..n up by one, from the last down, and put func at 2.
            for (int i = static_cast<int>(lua_objlen(L, -1)) + 1; i > 2; --i) {
                lua_rawgeti(L, -1, i - 1);
                lua_rawseti(L, -2, i);
            }
            lua_pushvalue(L, func);
            lua_rawseti(L, -2, 2);
            lua_setfield(L, -2, "loaders");
        }
    }
}

} // namespace

int CCLuaEngine::executeGlobalFunction(const char* functionName)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    if (pushProtectedToTheEnd(pushGlobalFunction, const_cast<char*>(functionName ? functionName : "")) < 1) {
        lua_settop(L, top);
        return 0;
    }
    lua_settop(L, top + 1);
    int ret = 0;
    if (lua_isfunction(L, -1) && protectedCall(0, 1) == 0 && lua_isnumber(L, -1)) {
        ret = toInt(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    return ret;
}

void CCLuaEngine::addSearchPath(const char* pszPath)
{
    runProtectedToTheEnd(appendSearchPath, const_cast<char*>(pszPath ? pszPath : ""));
}

void CCLuaEngine::addLuaLoader(lua_CFunction func)
{
    if (!func) {
        return;
    }
    runProtectedToTheEnd(insertLoader, &func);
}

NS_CC_END
