#include "CHttpTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CCFileOpen.h"
#include "CCFileWrite.h"
#include "CLimits.h"
#include "CResumeRecord.h"
#include "CResumeValidator.h"
#include "SiblingPath.h"

namespace {

std::mutex s_dnsMutex;
std::string s_dnsServers;
std::atomic<bool> s_dnsWarned(false);
std::atomic<long> s_requestTimeoutMs(30000);

const long kHttpConnectTimeout = 10;
const long kHttpLowSpeedTime = 10;
const long kDownloadConnectTimeout = 20;
const long kDownloadLowSpeedTime = 20;

// Settings every easy handle carries.
CURL* newHandle(const std::string& url)
{
    CURL* handle = curl_easy_init();
    if (!handle)
    {
        return NULL;
    }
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

// What a HEAD request tells about the remote file.
struct Probe
{
    long long total;            // -1 when unknown
    long code;                  // the HTTP status, 0 without an answer
    CURLcode rc;
    std::string failure;        // why the request failed, for the log
    CResponseValidators validators;
};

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

// Opens a file to append to (made when missing) and read back; NULL with errno
// set when the name is a link or no regular file (EINVAL), or cannot be opened.
FILE* openResumable(const std::string& path)
{
    // What is no regular file is not even opened (a named pipe's writers
    // would see it); the checks after the open catch a swap in between.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        errno = EINVAL;
        return NULL;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        if (errno == ELOOP)
        {
            errno = EINVAL;
        }
        return NULL;
    }
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        close(fd);
        errno = EINVAL;
        return NULL;
    }
    FILE* file = fdopen(fd, "ab+");
    if (!file)
    {
        int fault = errno;
        close(fd);
        errno = fault;
    }
    return file;
}

// The bytes the file holds on the disk (it is written through its
// descriptor, never through the stream's buffer); -1 when fstat fails.
long long fileSize(FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
    {
        return -1;
    }
    return (long long)st.st_size;
}

// ftruncate, retried on EINTR.
int truncateFile(FILE* file, off_t length)
{
    int rc;
    do
    {
        rc = ftruncate(fileno(file), length);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

struct Sink
{
    FILE* file;
    CHttpTransfer::Download* state;
    bool resume;
    bool writeFailed;
    uint64_t limit;     // the whole file, resumed bytes included
    uint64_t written;   // by this transfer
    bool tooLarge;
    // Resumable downloads: the URL and the file's path (its side file
    // records both with the validator), the validator of the bytes already
    // there (sent as If-Range), and the validators of the answer being
    // written.
    std::string url;
    std::string path;
    CResumeValidator remembered;
    CResponseValidators answer;
    bool validatorSettled;
    bool changed;       // the answer continues another version of the file
    // A download written from scratch: a second descriptor of its
    // temporary file, open (and the file so locked) until it is renamed.
    int tempFd;
    // The length the answer announced (Content-Length); -1 when none.
    long long announced;
};

// Before the first byte of an answer reaches a resumable file, the side file
// is made to describe the version that the file will hold; when that cannot
// be written the transfer stops, so no partial is left whose version is
// unknown. A file written from its first byte is empty here, so whatever
// side file a crash leaves next to it, nothing is glued.
bool settleValidator(Sink* sink)
{
    sink->validatorSettled = true;
    if (sink->state->resumeOffset == 0)
    {
        CResumeValidator got = sink->answer.best();
        if (got.empty())
        {
            // No way to tell this version from the next: the bytes will
            // never be resumed nor taken as complete.
            // An older side file that stays would vouch for these bytes:
            // then the transfer stops.
            return CResumeRecord::forget(sink->path);
        }
        return CResumeRecord::save(sink->path, sink->url, got);
    }
    // A server that sends a range of another version despite If-Range.
    CResumeValidator now = sink->answer.sameKindAs(sink->remembered);
    if (sink->remembered.empty() || (!now.empty() && now != sink->remembered))
    {
        sink->changed = true;
        return false;
    }
    return true;
}

size_t writeToFile(char* data, size_t size, size_t count, void* userp)
{
    Sink* sink = static_cast<Sink*>(userp);
    size_t n = size * count;
    if (sink->resume && !sink->validatorSettled && !settleValidator(sink))
    {
        sink->writeFailed = !sink->changed;
        return 0;
    }
    if ((uint64_t)sink->state->resumeOffset + sink->written + n > sink->limit)
    {
        sink->tooLarge = true;
        return 0;
    }
    // A full disk fails the write: the transfer stops there. Written
    // straight to the descriptor, so a fault is seen at the write it hits
    // (a stream's buffer would meet it later, and drop the bytes).
    if (engine2d::ccWriteAll(fileno(sink->file), data, n) != 0)
    {
        printf("downloadFile: cannot write [%s]: %s\n", sink->path.c_str(), strerror(errno));
        sink->writeFailed = true;
        return 0;
    }
    sink->written += n;
    return n;
}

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

enum TransferOutcome
{
    kTransferDone,
    kTransferHttpError,
    kTransferBroken,
    kTransferRangeIgnored,
    kTransferTooLarge
};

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

// Removes a file that is no use, then the validator kept beside it (a side
// file without its file is harmless; the file is gone first).
void dropFile(const std::string& path)
{
    if (remove(path.c_str()) != 0 && errno != ENOENT)
    {
        // Its side file goes all the same: the bytes left are then
        // fetched afresh, never taken for a version.
        printf("downloadFile: cannot remove [%s]: %s\n", path.c_str(), strerror(errno));
    }
    CResumeRecord::forget(path);
}

// Empties a resumable file whose bytes cannot be continued. The bytes go
// before their side file, so a crash in between leaves an empty file.
bool restartFile(FILE* file, const std::string& path)
{
    if (truncateFile(file, 0) != 0)
    {
        // Left as it is: its side file (if any) still tells what it holds.
        printf("downloadFile: cannot empty [%s]: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    // An empty file with a side file left vouches for nothing: the next
    // attempt starts afresh all the same.
    return CResumeRecord::forget(path);
}

enum PartialState
{
    kPartialFailed,
    kPartialComplete,
    kPartialToFetch
};

// Why the bytes in a resumable file may not be continued; NULL when they may:
// the side file names this URL and the version the server has now.
const char* reasonToRestart(const std::string& url, const CResumeRecord& record, const Probe& remote)
{
    switch (record.state())
    {
    case CResumeRecord::kAbsent:
        return "nothing tells which version it holds";
    case CResumeRecord::kDamaged:
        return "its side file cannot be read";
    default:
        break;
    }
    if (!record.names(url))
    {
        return "it holds another URL's file";
    }
    if (remote.validators.sameKindAs(record.validator()) != record.validator())
    {
        return "the server's file has changed";
    }
    return NULL;
}

// Weighs the bytes already in a resumable file against the remote file:
// bytes whose version the side file does not vouch for (no side file, another
// URL, another version) start afresh, a complete file needs no transfer, a
// longer one is left from another version; otherwise the transfer continues
// after the bytes there. Sets the resume offset and the If-Range validator.
PartialState preparePartial(const std::string& url, const Probe& remote, Sink& sink)
{
    CHttpTransfer::Download& state = *sink.state;
    const std::string& path = sink.path;
    long long have = fileSize(sink.file);
    CResumeRecord record = CResumeRecord::load(path);
    const char* restart = have > 0 ? reasonToRestart(url, record, remote) : NULL;
    if (have < 0)
    {
        printf("downloadFile: cannot read the size of [%s]: %s\n", path.c_str(), strerror(errno));
        return kPartialFailed;
    }
    if (restart || have > state.totalLength)
    {
        // The bytes there go only when the whole file can take their place:
        // a disk without room for it keeps them.
        const uint64_t room = CLimits::freeBytesAt(path.c_str()) + (uint64_t)have;
        if ((uint64_t)state.totalLength > room)
        {
            printf("downloadFile: [%s] needs %lld bytes, the disk has %llu free; [%s] is kept as it is\n",
                   url.c_str(), state.totalLength, (unsigned long long)room, path.c_str());
            return kPartialFailed;
        }
        if (restart)
        {
            printf("downloadFile: [%s] has %lld bytes but %s; downloading [%s] afresh\n", path.c_str(), have,
                   restart, url.c_str());
        }
        if (!restartFile(sink.file, path))
        {
            return kPartialFailed;
        }
        have = 0;
    }
    if (have == state.totalLength)
    {
        if (state.onFraction)
        {
            state.onFraction(1.0);
        }
        return kPartialComplete;
    }
    state.resumeOffset = have;
    sink.remembered = have > 0 ? record.validator() : CResumeValidator();
    uint64_t missing = (uint64_t)(state.totalLength - have);
    uint64_t free = CLimits::freeBytesAt(path.c_str());
    if (missing > free)
    {
        printf("downloadFile: [%s] needs %llu more bytes, the disk has %llu free\n", url.c_str(),
               (unsigned long long)missing, (unsigned long long)free);
        return kPartialFailed;
    }
    return kPartialToFetch;
}

// Removes what a failed transfer wrote: the temporary file of a download
// written from scratch (only while its name still holds it), or the
// resumable file with its side file.
void dropSinkFile(const Sink& sink)
{
    if (sink.tempFd >= 0)
    {
        engine2d::ccDiscardUniqueFile(sink.tempFd, sink.path);
    }
    else
    {
        dropFile(sink.path);
    }
}

// Closes the file and turns the transfer's outcome into the result: a
// complete file stays (a resumable one with its side file, which tells a
// later call whether it is still the server's version); a failed one is
// removed, except the valid prefix of a broken resumable transfer.
int finish(const std::string& url, Sink& sink, TransferOutcome outcome, long code,
           const std::string& failure)
{
    CHttpTransfer::Download& state = *sink.state;
    const std::string& path = sink.path;
    long long size = fileSize(sink.file);
    // A file taken as complete is on the disk before it is reported so (and
    // before a download written from scratch takes the real name).
    bool synced = true;
    if (outcome == kTransferDone && !sink.writeFailed && size >= 0 && engine2d::ccSyncFile(fileno(sink.file)) != 0)
    {
        printf("downloadFile: cannot write [%s]: %s\n", path.c_str(), strerror(errno));
        synced = false;
    }
    bool closed = fclose(sink.file) == 0 || errno == EINTR;
    if (!closed)
    {
        printf("downloadFile: cannot write [%s]: %s\n", path.c_str(), strerror(errno));
    }
    if (size < 0)
    {
        printf("downloadFile: cannot read the size of [%s]: %s\n", path.c_str(), strerror(errno));
    }
    closed = closed && synced && size >= 0;
    // The length to hold: the probed one with resume, else the one the
    // answer announced (none for a chunked answer: then what arrived).
    const long long expected = sink.resume ? state.totalLength
                                           : sink.announced >= 0 ? sink.announced : (long long)sink.written;
    if (outcome == kTransferDone && closed && !sink.writeFailed)
    {
        if (size == expected)
        {
            if (sink.resume && state.onFraction)
            {
                state.onFraction(1.0);
            }
            return 0;
        }
        printf("downloadFile: [%s] has %lld bytes, %lld expected\n", url.c_str(), size, expected);
        dropSinkFile(sink);
        return -1;
    }
    if (sink.tooLarge || outcome == kTransferTooLarge)
    {
        printf("downloadFile: [%s] is longer than the %llu bytes allowed or announced (TARVEX_DOWNLOAD_MAX_BYTES)\n",
               url.c_str(), (unsigned long long)sink.limit);
        dropSinkFile(sink);
        return -1;
    }
    if (outcome == kTransferHttpError)
    {
        printf("downloadFile: the server answered %ld for [%s]\n", code, url.c_str());
        dropSinkFile(sink);
        return -1;
    }
    if (failure.empty())
    {
        printf("down_file: failed to download the file[%s]!!\n", url.c_str());
    }
    else
    {
        printf("down_file: failed to download the file[%s]!! %s\n", url.c_str(), failure.c_str());
    }
    if (!sink.resume || sink.writeFailed || !closed)
    {
        dropSinkFile(sink);
    }
    return -1;
}

} // namespace

bool CDestinationLock::take(const std::string& path)
{
    release();
    const std::string name = siblingPath(path, ".tdl");
    m_fd = engine2d::ccTryLockFile(name);
    if (m_fd < 0)
    {
        if (errno == EWOULDBLOCK)
        {
            printf("downloadFile: [%s] is being written by another download; nothing done\n", path.c_str());
        }
        else
        {
            printf("downloadFile: cannot lock [%s]: %s\n", name.c_str(), strerror(errno));
        }
        return false;
    }
    m_name = name;
    return true;
}

void CDestinationLock::release()
{
    if (m_fd >= 0)
    {
        engine2d::ccUnlockFile(m_fd, m_name);
        m_fd = -1;
        m_name.clear();
    }
}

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

int CHttpTransfer::download(const std::string& url, const std::string& pathIn, bool resume,
                            Download& state)
{
    printf("downloadFile %s->%s\n", url.c_str(), pathIn.c_str());
    state.resumeOffset = 0;
    state.totalLength = -1;

    std::string path = pathIn;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!isHttpUrl(url))
    {
        printf("down_file: failed to download the file[%s]!! only http and https URLs are fetched\n",
               url.c_str());
        return -1;
    }
    Probe remote = { -1, 0, CURLE_OK, std::string(), CResponseValidators() };
    CDestinationLock lock;
    if (resume)
    {
        remote = probe(url, state.abort);
        state.totalLength = remote.total;
        if (state.totalLength >= 0 && state.onTotal)
        {
            state.onTotal(state.totalLength);
        }
        if (state.totalLength < 0)
        {
            logProbeFailure(url, remote);
            return -1;
        }
        if ((uint64_t)state.totalLength > CLimits::downloadMaxBytes())
        {
            printf("downloadFile: [%s] has %lld bytes, more than the %llu allowed (TARVEX_DOWNLOAD_MAX_BYTES)\n",
                   url.c_str(), state.totalLength, (unsigned long long)CLimits::downloadMaxBytes());
            return -1;
        }
    }
    // Written from scratch, the file is made beside the target and takes its
    // place only once it is whole: a failed transfer leaves the copy that was
    // there (and what its side file says of it) as it was.
    // Neither file is written through a link: the temporary one is made
    // anew (whatever was at its name goes), and a resumed one must be a
    // regular file of its own.
    // The temporary one has a name no other process or thread holds (two
    // launches fetching one file each write their own), shortened with room
    // for the random part the name is given.
    std::string written = path;
    FILE* file = nullptr;
    if (resume)
    {
        // A resumable file is written in place: one download at a time, in
        // all launches, so that no two ever append to one file.
        if (!lock.take(path))
        {
            return -1;
        }
        file = openResumable(written);
    }
    else
    {
        file = engine2d::ccCreateUniqueFileStream(uniqueSiblingStem(path, ".tdn"), 0666, &written);
    }
    if (!file)
    {
        printf("downloadFile: failed to save the file[%s]: %s\n", path.c_str(),
               errno == EINVAL ? "it is no regular file" : strerror(errno));
        return -1;
    }
    // With resume the probed length bounds the file as well: a server that
    // keeps sending past it is not followed.
    uint64_t limit = CLimits::downloadMaxBytes();
    if (resume && (uint64_t)state.totalLength < limit)
    {
        limit = (uint64_t)state.totalLength;
    }
    const int tempFd = resume ? -1 : dup(fileno(file));
    if (!resume && tempFd < 0)
    {
        printf("downloadFile: failed to save the file[%s]: %s\n", path.c_str(), strerror(errno));
        engine2d::ccDiscardUniqueFile(fileno(file), written);
        fclose(file);
        return -1;
    }
    Sink sink = { file, &state, resume, false, limit, 0, false, url, written, CResumeValidator(),
                  CResponseValidators(), false, false, tempFd, -1 };
    if (resume)
    {
        PartialState partial = preparePartial(url, remote, sink);
        if (partial != kPartialToFetch)
        {
            fclose(file);
            return partial == kPartialComplete ? 0 : -1;
        }
    }

    long code = 0;
    std::string failure;
    TransferOutcome outcome = transfer(url, sink, &code, &failure);
    if (outcome == kTransferRangeIgnored)
    {
        // The server sends the whole file to a range request (no ranges, or
        // the file changed): start again from the first byte rather than
        // append the whole, or another version's tail, to the prefix.
        if (truncateFile(file, 0) == 0 && CResumeRecord::forget(path))
        {
            state.resumeOffset = 0;
            sink.remembered = CResumeValidator();
            outcome = transfer(url, sink, &code, &failure);
        }
        else
        {
            outcome = kTransferBroken;
        }
    }
    int result = finish(url, sink, outcome, code, failure);
    if (!resume && result != 0)
    {
        close(sink.tempFd);
    }
    if (resume || result != 0)
    {
        return result;
    }
    // The new file has no validator: the old one's goes first, so a crash
    // before the rename leaves the old file without a side file (fetched
    // whole next time), never the new one with the old file's. Only this
    // call's own file is renamed: should its name have been taken from it,
    // the call fails and the real name keeps what it had.
    if (!CResumeRecord::forget(path))
    {
        printf("downloadFile: failed to save the file[%s]: its old side file stays; [%s] is kept as it is\n",
               path.c_str(), path.c_str());
        engine2d::ccDiscardUniqueFile(sink.tempFd, written);
        close(sink.tempFd);
        return -1;
    }
    if (engine2d::ccRenameUniqueFile(sink.tempFd, written, path) != 0)
    {
        printf("downloadFile: failed to save the file[%s]: %s\n", path.c_str(), strerror(errno));
        engine2d::ccDiscardUniqueFile(sink.tempFd, written);
        close(sink.tempFd);
        return -1;
    }
    close(sink.tempFd);
    return 0;
}
