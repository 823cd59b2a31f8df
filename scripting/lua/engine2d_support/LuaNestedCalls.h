#ifndef ENGINE2D_LUA_NESTED_CALLS_H
#define ENGINE2D_LUA_NESTED_CALLS_H

// How deep C code may call back into Lua. A script that recurses through a C
// function that calls Lua again (string.gsub with a function, a coroutine
// resumed from inside another, an engine event whose handler raises the same
// event) nests C frames without end. Lua 5.1 counts such calls and raises "C
// stack overflow" at 200; LuaJIT counts none and runs off the end of the C
// stack. The host counts them itself, on either interpreter, and refuses a
// call with the same Lua error when the count reaches that limit or when the
// C stack of the running thread has too little room left.

extern "C" {
#include "lua.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

namespace engine2d {
namespace lua_nesting {

// The limit of nested C-to-Lua calls, as Lua 5.1 has it (LUAI_MAXCCALLS).
const int kMaxNestedCalls = 200;

// The text of the error a refused call raises.
extern const char* const kOverflowMessage;

// Nested calls running on this thread now.
int depth();

// Whether one more nested call may start: the count is below the limit and
// the C stack of this thread has room for it (the room kept free is a part
// of the thread's stack, so threads with small stacks are covered too).
bool mayNest();

// Counts one nested call for its lifetime. Also unwound by a Lua error on
// LuaJIT, whose errors unwind C++ frames.
class Level
{
public:
    Level();
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
};

// Raises kOverflowMessage unless mayNest(); a lua_CFunction body.
void checkRoom(lua_State* L);

// Raises kOverflowMessage when the C stack of this thread has too little room
// left; counts nothing. For C functions that may run script code without a
// call of their own (a lookup through a table's __index).
void checkStackRoom(lua_State* L);

// One call from C into Lua that the interpreter does not count itself (an
// event of the binding run time calling a class's operator or constructor,
// a lookup through a table's __index), for the lifetime of the object:
// refused with kOverflowMessage as checkRoom refuses, and counted as a
// Level. Lua 5.1 counts every such call itself, and its errors do not unwind
// C++ frames, so that a count taken there could not be given back on an
// error: there it only checks the room left on the C stack, and has nothing
// to undo (it is trivially destructible, as a frame a Lua error may skip
// must be).
#ifdef LUAJIT_VERSION
class Entry
{
public:
    explicit Entry(lua_State* L) : m_checked(L) {}

private:
    struct Checked
    {
        explicit Checked(lua_State* L) { checkRoom(L); }
    };
    Checked m_checked;   // first: a refusal leaves nothing counted
    Level m_level;
};
#else
class Entry
{
public:
    explicit Entry(lua_State* L) { checkStackRoom(L); }
};
#endif

// On LuaJIT: replaces the library functions that call back into Lua from C
// (string.gsub and string.format, table.sort, print, load, dofile, require,
// module, which calls its option functions, collectgarbage, whose finalizers
// may collect again, coroutine.resume and the functions coroutine.wrap makes)
// by guarded forms
// that count a level around the call. Lua 5.1 counts these calls itself, so
// there nothing is replaced.
void guardLibraries(lua_State* L);

} // namespace lua_nesting
} // namespace engine2d

#endif
