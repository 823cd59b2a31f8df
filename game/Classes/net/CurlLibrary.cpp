// libcurl, loaded when the game first makes an HTTP transfer (or parses an
// HTTP date) rather than when the client starts: a game that never uses the
// network does not pay for libcurl and what it brings in (the TLS, Kerberos,
// LDAP and other libraries, and their set-up at curl_global_init), about
// 7 MB of memory and the time to map them. The client is not linked with
// libcurl; the functions it calls are defined here and forward to the
// library's own, found once with dlsym. curl_global_init is remembered until
// the library loads and made then.
//
// Where libcurl cannot be loaded, the first call logs why, and every call
// fails as libcurl itself fails: no handle, CURLE_FAILED_INIT, no list, -1
// for a date.

// The functions are defined here, not called through curl.h's checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "CCCommon.h"
#include "CCLateLibrary.h"

namespace {

enum {
    kGlobalInit,
    kGlobalCleanup,
    kEasyInit,
    kEasyCleanup,
    kEasySetopt,
    kEasyPerform,
    kEasyGetinfo,
    kEasyStrerror,
    kGetdate,
    kSlistAppend,
    kSlistFreeAll,
    kCurlFunctions
};
const char* const kCurlNames[kCurlFunctions] = {
    "curl_global_init",   "curl_global_cleanup", "curl_easy_init", "curl_easy_cleanup",
    "curl_easy_setopt",   "curl_easy_perform",   "curl_easy_getinfo", "curl_easy_strerror",
    "curl_getdate",       "curl_slist_append",   "curl_slist_free_all",
};

struct CurlEntryPoints
{
    CURLcode (*global_init)(long);
    void (*global_cleanup)(void);
    CURL* (*easy_init)(void);
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    time_t (*getdate)(const char*, const time_t*);
    struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
    void (*slist_free_all)(struct curl_slist*);
};

std::mutex s_initMutex;
// curl_global_init calls made before the library was loaded, and their flags.
int s_pendingInits = 0;
long s_initFlags = CURL_GLOBAL_DEFAULT;
bool s_loaded = false;
CurlEntryPoints s_curl;

template <typename F>
void take(F& out, void* entry)
{
    out = reinterpret_cast<F>(entry);
}

void load()
{
    void* f[kCurlFunctions];
    if (!engine2d::ccLoadLateLibrary("libcurl.so.4", "HTTP", kCurlNames, f, kCurlFunctions)) {
        return;
    }
    std::lock_guard<std::mutex> lock(s_initMutex);
    take(s_curl.global_init, f[kGlobalInit]);
    take(s_curl.global_cleanup, f[kGlobalCleanup]);
    take(s_curl.easy_init, f[kEasyInit]);
    take(s_curl.easy_cleanup, f[kEasyCleanup]);
    take(s_curl.easy_setopt, f[kEasySetopt]);
    take(s_curl.easy_perform, f[kEasyPerform]);
    take(s_curl.easy_getinfo, f[kEasyGetinfo]);
    take(s_curl.easy_strerror, f[kEasyStrerror]);
    take(s_curl.getdate, f[kGetdate]);
    take(s_curl.slist_append, f[kSlistAppend]);
    take(s_curl.slist_free_all, f[kSlistFreeAll]);
    for (; s_pendingInits > 0; s_pendingInits--) {
        if (s_curl.global_init(s_initFlags) != CURLE_OK) {
            engine2d::CCLog("HTTP: curl_global_init failed; HTTP transfers may fail");
        }
    }
    s_loaded = true;
}

// The library's functions, or null where it could not be loaded.
const CurlEntryPoints* curl()
{
    static std::once_flag once;
    std::call_once(once, load);
    return s_loaded ? &s_curl : nullptr;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    std::lock_guard<std::mutex> lock(s_initMutex);
    if (s_loaded) {
        return s_curl.global_init(flags);
    }
    s_pendingInits++;
    s_initFlags = flags;
    return CURLE_OK;
}

void curl_global_cleanup(void)
{
    std::lock_guard<std::mutex> lock(s_initMutex);
    if (s_loaded) {
        s_curl.global_cleanup();
    } else if (s_pendingInits > 0) {
        s_pendingInits--;
    }
}

CURL* curl_easy_init(void)
{
    const CurlEntryPoints* c = curl();
    return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    const CurlEntryPoints* c = curl();
    if (c) {
        c->easy_cleanup(handle);
    }
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    const CurlEntryPoints* c = curl();
    if (!c) {
        return CURLE_FAILED_INIT;
    }
    va_list ap;
    va_start(ap, option);
    CURLcode r;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        r = c->easy_setopt(handle, option, va_arg(ap, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        r = c->easy_setopt(handle, option, va_arg(ap, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        r = c->easy_setopt(handle, option, va_arg(ap, void (*)(void)));
    } else if (option < CURLOPTTYPE_BLOB) {
        r = c->easy_setopt(handle, option, va_arg(ap, curl_off_t));
    } else {
        r = c->easy_setopt(handle, option, va_arg(ap, void*));
    }
    va_end(ap);
    return r;
}

CURLcode curl_easy_perform(CURL* handle)
{
    const CurlEntryPoints* c = curl();
    return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is given a pointer to write it to.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const CurlEntryPoints* c = curl();
    if (!c) {
        return CURLE_FAILED_INIT;
    }
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return c->easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code)
{
    const CurlEntryPoints* c = curl();
    return c ? c->easy_strerror(code) : "libcurl is not available";
}

time_t curl_getdate(const char* text, const time_t* unused)
{
    const CurlEntryPoints* c = curl();
    return c ? c->getdate(text, unused) : (time_t)-1;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    const CurlEntryPoints* c = curl();
    return c ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list)
{
    const CurlEntryPoints* c = curl();
    if (c) {
        c->slist_free_all(list);
    }
}

} // extern "C"
