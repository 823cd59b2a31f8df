#ifndef ENGINE2D_PLATFORM_COMMON_H
#define ENGINE2D_PLATFORM_COMMON_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Size of the formatting buffer of CCLog; longer messages are cut to one less.
enum { kMaxLogLen = 16 * 1024 };

// Writes "Engine2d: ", the formatted message (at most kMaxLogLen - 1
// characters) and a newline. Safe to call from any thread.
void CCLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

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

NS_CC_END

#endif
