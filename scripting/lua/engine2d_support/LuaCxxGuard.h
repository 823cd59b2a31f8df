#ifndef ENGINE2D_LUA_CXX_GUARD_H
#define ENGINE2D_LUA_CXX_GUARD_H

// No C++ exception crosses a frame of the interpreter. Debian's C build of
// Lua 5.1 knows nothing of them: one that leaves a C function Lua called
// ends the process (std::terminate). LuaJIT turns one into the Lua error
// "C++ exception", which says nothing of what failed. Every C function the
// host hands to Lua (bindings, guarded library functions, loaders, metamethods,
// collectors) runs inside guarded<F>, which turns an exception into a Lua
// error that names it: "not enough memory" for std::bad_alloc (the text Lua
// gives its own memory errors), "C++ exception: <what()>" for any other
// std::exception. The error is raised once the exception has been handled
// and every C++ object of the call is gone, so a longjmp skips no destructor.

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

extern "C" {
#include "lua.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

namespace engine2d {
namespace lua_cxx {

// The text of a failure, held without anything to destroy (a Lua error
// raised while it lives skips nothing).
struct Failure
{
    char text[200];

    void set(const char* first, const char* second = "")
    {
        const std::size_t n = std::strlen(first);
        const std::size_t room = sizeof(text) - 1;
        std::strncpy(text, first, room);
        text[room] = '\0';
        if (n < room) {
            std::strncat(text, second ? second : "", room - n);
        }
    }
};

// Raises failure's text as a Lua error. Never returns.
inline int raise(lua_State* L, const Failure& failure)
{
    lua_pushstring(L, failure.text);
    return lua_error(L);
}

// Calls F(L); a C++ exception that leaves it becomes a Lua error (see above).
// On LuaJIT a Lua error passes through C++ frames as an exception of its
// own kind, which only a catch (...) would see: there only the standard
// exceptions are caught, and LuaJIT reports any other one itself.
template <lua_CFunction F>
int guarded(lua_State* L)
{
    Failure failure;
    try {
        return F(L);
    } catch (const std::bad_alloc&) {
        failure.set("not enough memory");
    } catch (const std::exception& e) {
        failure.set("C++ exception: ", e.what());
    }
#ifndef LUAJIT_VERSION
    catch (...) {
        failure.set("C++ exception");
    }
#endif
    return raise(L, failure);
}

// The same for a hook Lua calls (lua_sethook).
template <lua_Hook H>
void guardedHook(lua_State* L, lua_Debug* ar)
{
    Failure failure;
    try {
        H(L, ar);
        return;
    } catch (const std::bad_alloc&) {
        failure.set("not enough memory");
    } catch (const std::exception& e) {
        failure.set("C++ exception: ", e.what());
    }
#ifndef LUAJIT_VERSION
    catch (...) {
        failure.set("C++ exception");
    }
#endif
    raise(L, failure);
}

} // namespace lua_cxx
} // namespace engine2d

#endif
