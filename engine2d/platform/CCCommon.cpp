#include "CCCommon.h"
#include "CCPlatformBackend.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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
    // One write per line keeps lines from different threads whole.
    std::string line;
    line.reserve(strlen(text) + 11);
    line.append("Engine2d: ").append(text).append("\n");
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}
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
