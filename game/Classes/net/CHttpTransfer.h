#ifndef GAME_NET_CHTTPTRANSFER_H
#define GAME_NET_CHTTPTRANSFER_H

#include <atomic>
#include <functional>
#include <string>

#include "CDestinationLock.h"

// Blocking HTTP transfers on libcurl's easy interface: GET and POST into a
// string, and file downloads with resume. Every call makes its own easy
// handle, so calls on different threads share nothing but the name-server
// list. Only http and https URLs are fetched; https verifies certificates.
//
// Success means a 2xx answer (206 for a resumed range) with the whole body:
// error pages are never returned as bodies nor written as files.
class CHttpTransfer
{
public:
    // The state of one download. It belongs to the caller, so concurrent
    // downloads never see each other's resume offset or total.
    struct Download
    {
        // Bytes already in the file when the transfer started.
        long long resumeOffset = 0;
        // The remote length from the size probe; -1 when unknown.
        long long totalLength = -1;
        // With resume: called with (offset + received) / total as data
        // arrives, and with 1 when the file is complete.
        std::function<void(double)> onFraction;
        // With resume: called with the probed total once it is known.
        std::function<void(long long)> onTotal;
        // When set and true, the transfer stops and fails.
        const std::atomic<bool>* abort = nullptr;
    };

    // Global libcurl set-up and tear-down, counted by libcurl itself.
    static bool globalInit();
    static void globalCleanup();

    // The device's name servers, "a.b.c.d,e.f.g.h"; set once at start-up and
    // applied to every handle when not empty. This libcurl may lack the
    // option: that is logged once and the system resolver is used.
    static void setDNSServers(const std::string& servers);
    static std::string getDNSServers();

    // Whole-request limit of GET and POST, in milliseconds (30 s by default);
    // settable so that tests need not wait half a minute.
    static void setRequestTimeoutMs(long ms);

    // GET / POST (fields sent as a form-encoded body). The body of a 2xx
    // answer, or "" with a line on standard output on any failure. When
    // abort is given and becomes true, the request stops and fails.
    static std::string get(const std::string& url, const std::atomic<bool>* abort = nullptr);
    static std::string post(const std::string& url, const std::string& fields,
                            const std::atomic<bool>* abort = nullptr);

    // Downloads url to path ("\" turned into "/"). Without resume the file is
    // written from scratch beside path (path + ".tdn") and renamed over path
    // once whole, so a failure leaves what was at path; with resume the remote length is probed first and
    // the transfer continues from the bytes already in the file (see below
    // for when it may). Returns 0
    // when the file at path is complete, -1 on failure. With resume, after an
    // HTTP error or a wrong final size nothing is left at path, and after a
    // broken transfer the file keeps the bytes received (a valid prefix) for
    // the next attempt.
    // A resumable file keeps the URL and the server's validator for its bytes
    // beside it (CResumeRecord), also once it is complete: the next attempt
    // continues, or takes as complete, only the same URL's same version
    // (If-Range) and fetches anything else whole, a file without a side file
    // (or from a server that gives no strong validator) included.
    static int download(const std::string& url, const std::string& path, bool resume,
                        Download& state);

    // Whether the URL names an http or https resource.
    static bool isHttpUrl(const std::string& url);
};

#endif
