#ifndef ENGINE2D_LUA_ENGINE_INTERNAL_H
#define ENGINE2D_LUA_ENGINE_INTERNAL_H

// What the host's files share (CCLuaEngine*.cpp): the registry slots of the
// host's C functions, the bound on retried bodies, and the helpers that more
// than one of them calls. Not part of the host's interface.

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include "lua.h"
}

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCObject;

namespace lua_host {

// C functions the host calls through, made once at start and kept in the
// registry under these integer keys (negative: luaL_ref never hands those
// out). Fetching one is a raw read that allocates nothing, so the host can
// set up a protected call without a step of the collector (whose finalizers
// may raise errors) running before the protection is in place.
const int kMessageHandlerSlot = -0x7ef3;
const int kRefuseNestedSlot = -0x7ef4;
const int kPushTrampolineSlot = -0x7ef5;
const int kCollectGarbageSlot = -0x7ef6;

// A body run protected and again while a finalizer's error cuts it short:
// each error has run (and reported) one finalizer, so the pending ones run
// out; the bound only keeps a body that fails for another reason from
// looping.
const int kProtectedAttempts = 100;

// Puts the host's C functions into their registry slots (start-up).
void registerHostFunctions(lua_State* L);

// A handler's numeric answer as an int: toward zero, saturating; NaN is 0.
int toInt(lua_Number n);

// Globals are read raw: scripts may give the globals table an __index that
// raises for unknown names, and a raise here would escape every protected call.
void pushGlobal(lua_State* L, const char* name);

// Text for a log line, made in a buffer of its own (on the stack, where a
// thread-local one would take its room from every thread's stack): the
// report of a memory error must not need memory itself. What does not fit
// is cut.
template <size_t N> struct LogText
{
    char text[N];
    size_t length = 0;

    LogText() { text[0] = '\0'; }
    void clear()
    {
        length = 0;
        text[0] = '\0';
    }
    const char* c_str() const { return text; }
    void appendBytes(const char* s, size_t n)
    {
        if (n > N - 1 - length) {
            n = N - 1 - length;
        }
        memcpy(text + length, s, n);
        length += n;
        text[length] = '\0';
    }
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        const int n = vsnprintf(text + length, N - length, format, ap);
        va_end(ap);
        if (n > 0) {
            length += static_cast<size_t>(n) < N - length ? static_cast<size_t>(n) : N - 1 - length;
        }
    }
};

// The text of an error value: strings and numbers as they are, anything else
// by its type (a script may raise a table or nil). Needs no memory: a string
// is the value's own text, valid while the value stays on the stack; the
// others are written into a small buffer of the thread's, valid until the
// next call. For a log line at once.
const char* errorText(lua_State* L, int index);

// Logs the error value at `index` with the traceback from `level`, then hands
// it to "__G__TRACKBACK__" when the scripts define that as a function. An
// error inside that function is logged as well and goes no further.
void reportToLogAndScripts(lua_State* L, int index, int level);

// Errors the message handler has reported; a caller that gets an error back
// from code that may or may not have handed it to the handler (the parser)
// reports it only when this did not move.
unsigned long messageHandlerReports();

// Pushes the object tracked as typeName, nil for null or going; for pushers
// (it allocates, and so may step the collector).
void rawPushObject(lua_State* L, CCObject* pObject, const char* typeName);

} // namespace lua_host

NS_CC_END

#endif
