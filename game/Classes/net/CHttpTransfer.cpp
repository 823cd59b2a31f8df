#include "CHttpTransfer.h"

#include <curl/curl.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CHttpTransferParts.h"
#include "CLimits.h"
#include "CResumeValidator.h"

// The requests on libcurl: the easy handles and their settings, GET and POST
// into memory, the size probe and the transfer of a download. What the
// download leaves on the disk is CHttpTransferFile.cpp's.

namespace {

std::mutex s_dnsMutex;
std::string s_dnsServers;
std::atomic<bool> s_dnsWarned(false);
std::atomic<long> s_requestTimeoutMs(30000);

const long kHttpConnectTimeout = 10;
const long kHttpLowSpeedTime = 10;
const long kDownloadConnectTimeout = 20;
const long kDownloadLowSpeedTime = 20;

// Why the last socket this thread asked for could not be opened (EMFILE:
// no descriptor left, say); 0 when it was. libcurl itself says only that
// it could not connect.
thread_local int t_socketFault = 0;

curl_socket_t openSocket(void*, curlsocktype, struct curl_sockaddr* address)
{
    const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD)
    {
        t_socketFault = errno;
    }
    return fd;
}

// Settings every easy handle carries.
CURL* newHandle(const std::string& url)
{
    t_socketFault = 0;
    CURL* handle = curl_easy_init();
    if (!handle)
    {
        return NULL;
    }
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Scripts and their path handler choose the URLs: file://, ftp:// and the
    // like would copy local files or reach other services.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Like other OpenSSL programs, trust the certificates that SSL_CERT_FILE
    // names when it is set (a private authority); else the system's bundle.
    const char* caFile = getenv("SSL_CERT_FILE");
    if (caFile && *caFile)
    {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
    }

    std::string dns = CHttpTransfer::getDNSServers();
    if (!dns.empty())
    {
        CURLcode rc = curl_easy_setopt(handle, CURLOPT_DNS_SERVERS, dns.c_str());
        if (rc != CURLE_OK && !s_dnsWarned.exchange(true))
        {
            if (rc == CURLE_NOT_BUILT_IN || rc == CURLE_UNKNOWN_OPTION)
            {
                // Debian's libcurl has no c-ares: per-transfer name servers
                // do not exist there, which is no fault of the transfer. The
                // system resolver reads the system's own settings (the same
                // /etc/resolv.conf the device's list came from).
                printf("http: info: libcurl is built without c-ares, so host names are looked up by the system "
                       "resolver with the system's own name-server settings (the list %s is not passed per "
                       "transfer)\n",
                       dns.c_str());
            }
            else
            {
                printf("http: cannot set the name servers %s (%s); using the system resolver\n", dns.c_str(),
                       curl_easy_strerror(rc));
            }
        }
    }
    return handle;
}

long responseCode(CURL* handle)
{
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool isSuccess(long code)
{
    return code >= 200 && code < 300;
}

bool isTlsError(CURLcode rc)
{
    switch (rc)
    {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

// What went wrong with a transfer, for the log: libcurl's own words, and
// whether it was the TLS layer (a refused certificate above all).
std::string describeFailure(CURLcode rc, const char* detail)
{
    std::string text = detail && *detail ? detail : curl_easy_strerror(rc);
    if (t_socketFault != 0)
    {
        // The connection never started: the machine, not the server.
        return std::string("cannot open a socket: ") + strerror(t_socketFault) + " (" + text + ")";
    }
    if (rc == CURLE_PEER_FAILED_VERIFICATION)
    {
        return "TLS failure, the server's certificate was refused: " + text;
    }
    if (isTlsError(rc))
    {
        return "TLS failure: " + text;
    }
    return text;
}

// Collects the validators of the answer from its header lines.
size_t collectHeader(char* data, size_t size, size_t count, void* userp)
{
    static_cast<CResponseValidators*>(userp)->addHeaderLine(data, size * count);
    return size * count;
}

// A reply held in memory, up to a limit: a longer one stops the transfer.
struct BodySink
{
    std::string body;
    uint64_t limit;
    bool tooLarge;
};

size_t appendToString(char* data, size_t size, size_t count, void* userp)
{
    BodySink* sink = static_cast<BodySink*>(userp);
    size_t n = size * count;
    if (sink->body.size() + (uint64_t)n > sink->limit)
    {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void abortOn(CURL* handle, const std::atomic<bool>* abort);

std::string request(const std::string& url, const std::string* fields, const std::atomic<bool>* abort)
{
    if (!CHttpTransfer::isHttpUrl(url))
    {
        printf("httpGet: url error[%s]!! only http and https URLs are fetched\n", url.c_str());
        return std::string();
    }
    CURL* handle = newHandle(url);
    if (!handle)
    {
        printf("httpGet: get a easy handle failed.\n");
        return std::string();
    }
    BodySink sink = { std::string(), CLimits::httpMaxBytes(), false };
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // A reply that says it is longer than the limit is refused at once.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)std::min<uint64_t>(sink.limit, INT64_MAX));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kHttpLowSpeedTime);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeout);
    // A server that trickles a byte now and then must not hold the frame
    // for ever: the whole request has a limit.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, s_requestTimeoutMs.load());
    if (fields)
    {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)fields->size());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, fields->c_str());
    }
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    abortOn(handle, abort);
    CURLcode rc = curl_easy_perform(handle);
    long code = responseCode(handle);
    curl_easy_cleanup(handle);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    {
        printf("httpGet: the answer from [%s] is longer than the %llu bytes allowed (TARVEX_HTTP_MAX_BYTES)\n",
               url.c_str(), (unsigned long long)sink.limit);
        return std::string();
    }
    if (rc != CURLE_OK)
    {
        printf("httpGet: url error[%s]!! %s\n", url.c_str(), describeFailure(rc, detail).c_str());
        return std::string();
    }
    if (!isSuccess(code))
    {
        printf("httpGet: the server answered %ld for [%s]\n", code, url.c_str());
        return std::string();
    }
    return sink.body;
}

// Ends a transfer at once (libcurl calls this during every phase, the
// connect and the TLS handshake included) when the flag is set.
int abortWhenFlagged(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const std::atomic<bool>* abort = static_cast<const std::atomic<bool>*>(flag);
    return abort && abort->load() ? 1 : 0;
}

void abortOn(CURL* handle, const std::atomic<bool>* abort)
{
    if (abort)
    {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &abortWhenFlagged);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
    }
}

} // namespace

namespace http_transfer {

// The remote length (and validators) by a HEAD request; the total stays -1
// when the request fails (or is aborted), the answer is not 2xx or carries no
// length.
Probe probe(const std::string& url, const std::atomic<bool>* abort)
{
    Probe result = { -1, 0, CURLE_OK, std::string(), CResponseValidators() };
    CURL* handle = newHandle(url);
    if (!handle)
    {
        result.rc = CURLE_OUT_OF_MEMORY;
        result.failure = "get a easy handle failed.";
        return result;
    }
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kDownloadConnectTimeout);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &result.validators);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kDownloadLowSpeedTime);
    abortOn(handle, abort);
    result.rc = curl_easy_perform(handle);
    result.code = responseCode(handle);
    if (result.rc != CURLE_OK)
    {
        result.failure = describeFailure(result.rc, detail);
    }
    else if (isSuccess(result.code))
    {
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        result.total = length;
    }
    curl_easy_cleanup(handle);
    return result;
}

// The log line for a probe that gave no length.
void logProbeFailure(const std::string& url, const Probe& p)
{
    if (p.rc != CURLE_OK)
    {
        printf("downloadFile: url error[%s]!! %s\n", url.c_str(), p.failure.c_str());
    }
    else if (!isSuccess(p.code))
    {
        printf("downloadFile: the server answered %ld for [%s]\n", p.code, url.c_str());
    }
    else
    {
        printf("downloadFile: no length for [%s]\n", url.c_str());
    }
}

namespace {

int onProgress(void* userp, curl_off_t, curl_off_t now, curl_off_t, curl_off_t)
{
    Sink* sink = static_cast<Sink*>(userp);
    CHttpTransfer::Download* state = sink->state;
    if (state->abort && state->abort->load())
    {
        return 1;
    }
    if (sink->resume && state->totalLength > 0 && state->onFraction)
    {
        double fraction = double(state->resumeOffset + now) / double(state->totalLength);
        state->onFraction(std::min(fraction, 1.0));
    }
    return 0;
}

} // namespace

TransferOutcome transfer(const std::string& url, Sink& sink, long* code, std::string* failure)
{
    CURL* handle = newHandle(url);
    if (!handle)
    {
        printf("downloadFile: get a easy handle failed.\n");
        return kTransferBroken;
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink.answer);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    sink.written = 0;
    sink.answer = CResponseValidators();
    sink.validatorSettled = false;
    sink.changed = false;
    // A file that says it is longer than the limit is refused at once.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)std::min<uint64_t>(sink.limit, INT64_MAX));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kDownloadLowSpeedTime);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kDownloadConnectTimeout);
    // An error page must not be written into the file: fail on 4xx and 5xx
    // before the body; 1xx and 3xx answers are checked below.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    struct curl_slist* headers = NULL;
    if (sink.state->resumeOffset > 0)
    {
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, (curl_off_t)sink.state->resumeOffset);
        // The rest of the version the file holds, or else the whole file.
        if (!sink.remembered.empty())
        {
            headers = curl_slist_append(NULL, ("If-Range: " + sink.remembered.value()).c_str());
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        }
    }
    CURLcode rc = curl_easy_perform(handle);
    *code = responseCode(handle);
    curl_off_t announced = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
    {
        announced = -1;
    }
    sink.announced = (long long)announced;
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK)
    {
        *failure = describeFailure(rc, detail);
    }

    // A whole file in answer to a range request (no ranges, or a changed
    // file): libcurl refuses it, or takes it as "already complete" when its
    // length happens to equal the bytes there.
    if (rc == CURLE_RANGE_ERROR || sink.changed ||
        (rc == CURLE_OK && sink.state->resumeOffset > 0 && *code == 200))
    {
        return kTransferRangeIgnored;
    }
    if (rc == CURLE_HTTP_RETURNED_ERROR)
    {
        return kTransferHttpError;
    }
    if (rc == CURLE_FILESIZE_EXCEEDED)
    {
        return kTransferTooLarge;
    }
    if (rc != CURLE_OK)
    {
        return kTransferBroken;
    }
    if (!isSuccess(*code) || (sink.state->resumeOffset > 0 && *code != 206))
    {
        return kTransferHttpError;
    }
    return kTransferDone;
}

} // namespace http_transfer

bool CHttpTransfer::globalInit()
{
    // Handles run with CURLOPT_NOSIGNAL, so libcurl does not shield the
    // process from SIGPIPE itself: a TLS write to a server that has gone is
    // that transfer's error, not the end of the game. A handler the host
    // installed itself is left alone.
    struct sigaction current;
    if (sigaction(SIGPIPE, NULL, &current) == 0 && current.sa_handler == SIG_DFL)
    {
        signal(SIGPIPE, SIG_IGN);
    }
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
    {
        curl_global_cleanup();
        return false;
    }
    return true;
}

void CHttpTransfer::globalCleanup()
{
    curl_global_cleanup();
}

void CHttpTransfer::setDNSServers(const std::string& servers)
{
    std::lock_guard<std::mutex> lock(s_dnsMutex);
    s_dnsServers = servers;
}

std::string CHttpTransfer::getDNSServers()
{
    std::lock_guard<std::mutex> lock(s_dnsMutex);
    return s_dnsServers;
}

void CHttpTransfer::setRequestTimeoutMs(long ms)
{
    s_requestTimeoutMs = ms > 0 ? ms : 30000;
}

bool CHttpTransfer::isHttpUrl(const std::string& url)
{
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return (char)tolower(c); });
    return url.find("://") == scheme.size() && (scheme == "http" || scheme == "https");
}

std::string CHttpTransfer::get(const std::string& url, const std::atomic<bool>* abort)
{
    return request(url, NULL, abort);
}

std::string CHttpTransfer::post(const std::string& url, const std::string& fields, const std::atomic<bool>* abort)
{
    return request(url, &fields, abort);
}
