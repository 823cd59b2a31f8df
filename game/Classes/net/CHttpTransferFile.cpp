#include "CHttpTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "CHttpTransferParts.h"
#include "CLimits.h"
#include "CResumeRecord.h"
#include "CResumeValidator.h"
#include "SiblingPath.h"

// What a download leaves on the disk: the file it writes (a temporary one
// renamed into place, or a resumable one written in place), its restart,
// the side file of its version, and what stays of it when the transfer
// breaks. CHttpTransfer::download puts the probe, the file and the transfer
// in order.

namespace http_transfer {

namespace {

// Opens a file to append to (made when missing) and read back; NULL with errno
// set when the name is a link or no regular file (EINVAL), or cannot be
// opened or looked at (the call's own errno: the file is left as it is).
FILE* openResumable(const std::string& path)
{
    // What is no regular file is not even opened (a named pipe's writers
    // would see it); the checks after the open catch a swap in between.
    struct stat st;
    const engine2d::CCPathState there = engine2d::ccPathState(path.c_str(), false, &st);
    if (there == engine2d::kCCPathUnknown)
    {
        return NULL;
    }
    if (there == engine2d::kCCPathPresent && !S_ISREG(st.st_mode))
    {
        errno = EINVAL;
        return NULL;
    }
    int fd = engine2d::ccOpenPath(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  0666);
    if (fd < 0)
    {
        if (errno == ELOOP)
        {
            errno = EINVAL;
        }
        return NULL;
    }
    if (engine2d::ccStatFd(fd, &st) != 0)
    {
        const int fault = errno;
        close(fd);
        if (there == engine2d::kCCPathAbsent)
        {
            // Made by this open (the destination lock keeps other downloads
            // of it away): no empty file is left for the failure.
            engine2d::ccUnlinkPath(path.c_str());
        }
        errno = fault;
        return NULL;
    }
    int flags = fcntl(fd, F_GETFL);
    if (!S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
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
    if (engine2d::ccStatFd(fileno(file), &st) != 0)
    {
        return -1;
    }
    return (long long)st.st_size;
}

// ftruncate, retried on EINTR.
int truncateFile(FILE* file, off_t length)
{
    return engine2d::ccRetryInterrupted([&] { return ftruncate(fileno(file), length); });
}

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

} // namespace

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

namespace {

// Removes a file that is no use, then the validator kept beside it (a side
// file without its file is harmless; the file is gone first).
void dropFile(const std::string& path)
{
    if (engine2d::ccRemovePath(path.c_str()) != 0 && errno != ENOENT)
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
    if (have < 0)
    {
        printf("downloadFile: cannot read the size of [%s]: %s\n", path.c_str(), strerror(errno));
        return kPartialFailed;
    }
    CResumeRecord record = CResumeRecord::load(path);
    if (have > 0 && record.state() == CResumeRecord::kUnreadable)
    {
        // The bytes there may be a whole file, or a prefix worth resuming:
        // nothing is known against them, so they stay, and the next try
        // reads their side file again.
        printf("downloadFile: cannot read the side file of [%s]: %s; [%s] is kept as it is\n", path.c_str(),
               strerror(record.fault()), path.c_str());
        return kPartialFailed;
    }
    const char* restart = have > 0 ? reasonToRestart(url, record, remote) : NULL;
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

} // namespace http_transfer

int CHttpTransfer::download(const std::string& url, const std::string& pathIn, bool resume,
                            Download& state)
{
    using namespace http_transfer;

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
