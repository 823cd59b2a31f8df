#include "LuaNestedCalls.h"

#include "DebugGuards.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

extern "C" {
#include "lauxlib.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE2D_LUA_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE2D_LUA_BIG_FRAMES 1
#endif
#endif

namespace engine2d {
namespace lua_nesting {

const char* const kOverflowMessage = "C stack overflow";

namespace {

// The lowest address this thread's stack may use, plus the room kept free
// for what runs between two checks: the engine's own frames of one event,
// raising and reporting the error (its message handler, the scripts'
// "__G__TRACKBACK__"). The room is a part of the stack, so that a thread with
// a small stack may still nest a few calls; sanitizer builds have larger
// frames and keep more.
struct StackFloor
{
    bool known = false;
    std::uintptr_t floor = 0;
};

thread_local StackFloor t_floor;
thread_local int t_depth = 0;

#ifdef ENGINE2D_LUA_BIG_FRAMES
const std::size_t kMostRoomKept = 2u << 20;
const std::size_t kLeastRoomKept = 128u << 10;
#else
const std::size_t kMostRoomKept = 512u << 10;
const std::size_t kLeastRoomKept = 32u << 10;
#endif

std::uintptr_t stackFloor()
{
    StackFloor& f = t_floor;
    if (!f.known) {
        f.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > 0) {
                std::size_t room = size / 4;
                if (room > kMostRoomKept) {
                    room = kMostRoomKept;
                }
                if (room < kLeastRoomKept) {
                    room = kLeastRoomKept;
                }
                f.floor = reinterpret_cast<std::uintptr_t>(low) + room;
            }
            pthread_attr_destroy(&attr);
        }
    }
    return f.floor;
}

__attribute__((noinline)) bool stackHasRoom()
{
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > stackFloor();
}

} // namespace

int depth()
{
    return t_depth;
}

bool mayNest()
{
    return t_depth < kMaxNestedCalls && stackHasRoom();
}

Level::Level()
{
    ++t_depth;
}

Level::~Level()
{
    --t_depth;
}

void checkRoom(lua_State* L)
{
    if (!mayNest()) {
        lua_pushstring(L, kOverflowMessage);
        lua_error(L);
    }
}

void checkStackRoom(lua_State* L)
{
    if (!stackHasRoom()) {
        lua_pushstring(L, kOverflowMessage);
        lua_error(L);
    }
}

#ifdef LUAJIT_VERSION

namespace {

// A guarded library function: the library's C function runs in the guard's
// own call frame, so that its arguments, upvalues (copied), environment
// (copied) and the function name in its error messages are what they were.
// LuaJIT unwinds C++ frames when an error passes, so the level is counted
// off again then too.
template <int Slot>
struct InPlace
{
    static lua_CFunction original;

    static int call(lua_State* L)
    {
        checkRoom(L);
        Level level;
        return original(L);
    }
};

template <int Slot>
lua_CFunction InPlace<Slot>::original = nullptr;

// Replaces table[name] (on the top of the stack) by the guarded form when it
// is a C function; copies its upvalues and environment.
template <int Slot>
void guardInPlace(lua_State* L, const char* name)
{
    const int table = lua_gettop(L);
    lua_getfield(L, table, name);
    lua_CFunction f = lua_tocfunction(L, -1);
    if (!f || (InPlace<Slot>::original && InPlace<Slot>::original != f)) {
        lua_settop(L, table);
        return;
    }
    InPlace<Slot>::original = f;
    const int fn = lua_gettop(L);
    int n = 0;
    while (lua_getupvalue(L, fn, n + 1)) {
        ++n;
    }
    lua_pushcclosure(L, &InPlace<Slot>::call, n);
    lua_getfenv(L, fn);
    lua_setfenv(L, -2);
    lua_setfield(L, table, name);
    lua_settop(L, table);
}

// coroutine.resume and the functions coroutine.wrap makes are the VM's own
// fast functions and cannot run in another frame: they are called.
int guardedResume(lua_State* L)
{
    luaL_argcheck(L, lua_type(L, 1) == LUA_TTHREAD, 1, "coroutine expected");
    checkRoom(L);
    Level level;
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// A function coroutine.wrap made (upvalue 1). Its error goes on with the
// caller's position in front of a message, as when the caller calls it
// itself.
int guardedWrapped(lua_State* L)
{
    checkRoom(L);
    int status = 0;
    {
        Level level;
        const int n = lua_gettop(L);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        status = lua_pcall(L, n, LUA_MULTRET, 0);
    }
    if (status != 0) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return lua_gettop(L);
}

lua_CFunction s_wrap = nullptr;

int guardedWrap(lua_State* L)
{
    const int n = s_wrap(L);
    if (n == 1 && lua_isfunction(L, -1)) {
        lua_pushcclosure(L, guardedWrapped, 1);
    }
    return n;
}

} // namespace

void guardLibraries(lua_State* L)
{
    // The library's coroutine.resume and the functions coroutine.wrap made
    // run in frames of their own, under the guards that keep them.
    noteKeeperOfCalledFunction(guardedResume);
    noteKeeperOfCalledFunction(guardedWrapped);
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    guardInPlace<0>(L, "print");
    guardInPlace<1>(L, "load");
    guardInPlace<2>(L, "dofile");
    guardInPlace<3>(L, "require");
    guardInPlace<7>(L, "collectgarbage");
    guardInPlace<8>(L, "module");
    lua_settop(L, top);

    lua_getglobal(L, "string");
    if (lua_istable(L, -1)) {
        guardInPlace<4>(L, "gsub");
        guardInPlace<5>(L, "format");
    }
    lua_settop(L, top);

    lua_getglobal(L, "table");
    if (lua_istable(L, -1)) {
        guardInPlace<6>(L, "sort");
    }
    lua_settop(L, top);

    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        const int co = lua_gettop(L);
        lua_getfield(L, co, "resume");
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, guardedResume, 1);
            lua_setfield(L, co, "resume");
        }
        lua_settop(L, co);
        lua_getfield(L, co, "wrap");
        lua_CFunction wrap = lua_tocfunction(L, -1);
        if (wrap && (!s_wrap || s_wrap == wrap)) {
            s_wrap = wrap;
            lua_pushcfunction(L, guardedWrap);
            lua_getfenv(L, -2);
            lua_setfenv(L, -2);
            lua_setfield(L, co, "wrap");
        }
    }
    lua_settop(L, top);
}

#else

void guardLibraries(lua_State*)
{
}

#endif

} // namespace lua_nesting
} // namespace engine2d
