/*
 * Reads numeric bounds from environment variables and measures free disk space. Each bound's
 * accessor passes its variable name and default to setting(), which looks the variable up afresh
 * on every call, so nothing is cached here. freeBytesAt() is independent of them and asks the file
 * system.
 */
#include "CLimits.h"

#include <sys/statvfs.h>

#include "CCFileRead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CCCommon.h"

namespace CLimits
{

uint64_t setting(const char* name, uint64_t fallback)
{
    const char* text = getenv(name);
    if (!text || !*text)
    {
        return fallback;
    }
    // Digits alone: strtoull would skip leading spaces and take a sign, so
    // " -1" would read as the largest number (no bound at all).
    const bool digits = text[strspn(text, "0123456789")] == '\0';
    // strtoull reports overflow through errno and never clears it, so a stale value would reject a
    // good number.
    errno = 0;
    char* end = NULL;
    unsigned long long value = digits ? strtoull(text, &end, 10) : 0;
    if (!digits || errno != 0 || !end || *end != '\0' || value == 0)
    {
        engine2d::CCLog("%s=\"%s\" is not a positive number of bytes; using %llu", name, text,
                        (unsigned long long)fallback);
        return fallback;
    }
    return value;
}

uint64_t httpMaxBytes()
{
    return setting("TARVEX_HTTP_MAX_BYTES", kDefaultHttpMaxBytes);
}

uint64_t downloadMaxBytes()
{
    return setting("TARVEX_DOWNLOAD_MAX_BYTES", kDefaultDownloadMaxBytes);
}

uint64_t updateMaxBytes()
{
    return setting("TARVEX_UPDATE_MAX_BYTES", kDefaultUpdateMaxBytes);
}

uint64_t updateMaxEntries()
{
    return setting("TARVEX_UPDATE_MAX_ENTRIES", kDefaultUpdateMaxEntries);
}

uint64_t netMaxUnsentBytes()
{
    return setting("TARVEX_NET_MAX_UNSENT_BYTES", kDefaultNetMaxUnsentBytes);
}

uint64_t netMaxUnsentTotalBytes()
{
    return setting("TARVEX_NET_MAX_UNSENT_TOTAL_BYTES", kDefaultNetMaxUnsentTotalBytes);
}

uint64_t freeBytesAt(const char* path)
{
    std::string at = path ? path : "";
    while (!at.empty())
    {
        struct statvfs st;
        if (engine2d::ccRetryInterrupted([&] { return statvfs(at.c_str(), &st); }) == 0)
        {
            // f_bavail counts units of f_frsize bytes; widening before the multiplication keeps a
            // large product from overflowing narrower types.
            return (uint64_t)st.f_bavail * (uint64_t)st.f_frsize;
        }
        if (at == "/")
        {
            break;
        }
        size_t slash = at.rfind('/');
        // Drops the last component to try the parent: /a/b, then /a, then /, where the loop gives
        // up.
        at = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : at.substr(0, slash);
    }
    return UINT64_MAX;
}

}
