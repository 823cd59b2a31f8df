#ifndef ENGINE2D_PLATFORM_COMMON_H
#define ENGINE2D_PLATFORM_COMMON_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Size of the formatting buffer of CCLog; longer messages are cut to one less.
enum { kMaxLogLen = 16 * 1024 };

// Writes "Engine2d: ", the formatted message (at most kMaxLogLen - 1
// characters) and a newline. Safe to call from any thread. Allocates nothing
// (the sink aside), so it serves a report of a memory error too.
void CCLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Logs text as it is, without formatting it (nor a buffer of its own): for a
// line made already, as the report of a memory error is. Allocates nothing
// (the sink aside).
void CCLogText(const char* text);

// Logs a script's text literally (per-cent signs in it are not directives).
void CCLuaLog(const char* pszText);

// A user alert with one "OK" button, shown without waiting: a log line, plus
// a message box when a display is used. NULL gives no message or no title.
// Safe from any thread (other threads' alerts are shown by the main thread).
void CCMessageBox(const char* pszMsg, const char* pszTitle);

// Where finished log lines go. By default they are written to standard output;
// a sink receives each line without prefix and newline instead. The sink may be
// called from any thread. Passing NULL restores standard output.
typedef void (*CCLogSink)(const char* line, void* userData);
void CCSetLogSink(CCLogSink sink, void* userData);

// The exit status of a game ended for want of memory.
enum { kCCExitNoMemory = 3 };

// Ends the process at once for want of memory: "<what>: not enough memory"
// on standard error and in the log, then exit status kCCExitNoMemory without
// the exit handlers (they would allocate, and what they tear down may be half
// made or half gone). Allocates nothing.
[[noreturn]] void CCEndForWantOfMemory(const char* what);

// Address space held back from the start of the game for its end: the end
// (the scenes' exit handlers, the caches purged, the user defaults written)
// allocates, and a game that ran its memory full would otherwise fail it.
// Holding it costs no memory, only addresses (it is never touched). Each
// call of the first replaces the reserve; the second gives it back.
void CCHoldMemoryReserve();
void CCReleaseMemoryReserve();

NS_CC_END

#endif
