#include "CCCommon.h"
#include "CCPlatformBackend.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

NS_CC_BEGIN

namespace {
std::mutex s_sinkMutex;
CCLogSink s_sink = NULL;
void* s_sinkData = NULL;

void writeLine(const char* text)
{
    {
        std::lock_guard<std::mutex> lock(s_sinkMutex);
        if (s_sink) {
            s_sink(text, s_sinkData);
            return;
        }
    }
    // The stream's lock keeps lines from different threads whole; the
    // pieces go into its buffer, which it has already (a line that reports
    // a memory error must not need memory, nor more of the stack).
    flockfile(stdout);
    fputs_unlocked("Engine2d: ", stdout);
    fputs_unlocked(text, stdout);
    fputc_unlocked('\n', stdout);
    fflush_unlocked(stdout);
    funlockfile(stdout);
}

// The reserve: a mapping of no access, which takes addresses and no memory.
const size_t kReserveBytes = 32 * 1024 * 1024;
void* s_reserve = NULL;
} // namespace

void CCLog(const char* pszFormat, ...)
{
    char szBuf[kMaxLogLen];
    va_list ap;
    va_start(ap, pszFormat);
    vsnprintf(szBuf, kMaxLogLen, pszFormat, ap);
    va_end(ap);
    writeLine(szBuf);
}

void CCLogText(const char* text)
{
    writeLine(text ? text : "");
}

void CCLuaLog(const char* pszText)
{
    CCLog("%s", pszText ? pszText : "");
}

void CCMessageBox(const char* pszMsg, const char* pszTitle)
{
    CCLog("Alert: %s: %s", pszTitle ? pszTitle : "", pszMsg ? pszMsg : "");
    CCPlatformBackend::shared()->postAlert(pszTitle, pszMsg);
}

void CCSetLogSink(CCLogSink sink, void* userData)
{
    std::lock_guard<std::mutex> lock(s_sinkMutex);
    s_sink = sink;
    s_sinkData = userData;
}

void CCEndForWantOfMemory(const char* what)
{
    fflush(stdout);
    fprintf(stderr, "%s: not enough memory\n", what ? what : "the game");
    fflush(stderr);
    CCLog("%s: not enough memory", what ? what : "the game");
    fflush(NULL);
    _exit(kCCExitNoMemory);
}

void CCHoldMemoryReserve()
{
    CCReleaseMemoryReserve();
    void* p = mmap(NULL, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    s_reserve = p == MAP_FAILED ? NULL : p;
}

void CCReleaseMemoryReserve()
{
    if (s_reserve) {
        munmap(s_reserve, kReserveBytes);
        s_reserve = NULL;
    }
}

void ccAssertFailed(const char* condition, const char* message,
                    const char* function, const char* file, int line)
{
    fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.%s%s\n",
            condition, function, file, line,
            (message && *message) ? " " : "", message ? message : "");
    fflush(stderr);
    abort();
}

NS_CC_END
