// The owner of an update journal: the launch that writes it, named so that
// a repair on a file system that keeps no locks tells a running launch's
// journal from one its launch left when it ended, from any pid namespace.
//
// An owner is "PID START LAUNCH BOOT PIDNS": the process id and its start
// time (clock ticks after boot, /proc/PID/stat), 128 random bits drawn once
// per launch, the kernel's boot id and the pid namespace the process id is
// a number of. A repair in the same namespace of the same boot looks the
// process up: running when a process of that id has that start time. From
// elsewhere (another pid namespace, where the number names another process
// or none; another boot or machine sharing the folder) the process cannot
// be looked up, and the journal's own time tells instead: a running update
// touches its journal every few seconds (OwnerHeartbeat), and a journal
// untouched for kSilentSeconds is taken for one whose launch has ended.
// Owners of earlier versions ("PID START") are judged as they were: by the
// process id and start time alone.

#include "CUpdateArchiveParts.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "CCCommon.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"

namespace update_archive {

namespace {

// A journal untouched this long has no running update behind it (its owner
// touches it every kBeatSeconds). Generous: the folder's file system may
// keep another clock than this machine's.
const long kSilentSeconds = 60;
const long kBeatSeconds = 2;

std::vector<std::string> fieldsOf(const std::string& text)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at <= text.size())
    {
        const size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos)
        {
            break;
        }
        at = space + 1;
    }
    return fields;
}

bool isMadeOf(const std::string& s, const char* chars, size_t least, size_t most)
{
    return s.size() >= least && s.size() <= most && s.find_first_not_of(chars) == std::string::npos;
}

const char kDigits[] = "0123456789";
const char kHex[] = "0123456789abcdef";

// The whole text of a small file below /proc or /proc/sys; "" with errno
// set when it cannot be read.
std::string readSmall(const std::string& path)
{
    std::string text;
    const int fd = engine2d::ccOpenPath(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return std::string();
    }
    const int rc = engine2d::ccReadToEnd(fd, 64 * 1024, &text);
    const int fault = errno;
    close(fd);
    if (rc != 0)
    {
        errno = fault;
        return std::string();
    }
    return text;
}

// The start time of a process (field 22 of /proc/PID/stat): "" with errno
// ESRCH when there is no such process, "" with another errno when it could
// not be read.
std::string startOf(const std::string& pid)
{
    const std::string text = readSmall("/proc/" + pid + "/stat");
    if (text.empty())
    {
        if (engine2d::ccIsAbsence(errno))
        {
            errno = ESRCH;
        }
        return std::string();
    }
    // The name (field 2) is in parentheses and may hold spaces: the fields
    // after it are counted from its closing one.
    size_t at = text.rfind(')');
    for (int field = 2; at != std::string::npos && field < 22; ++field)
    {
        at = text.find(' ', at + 1);
    }
    if (at == std::string::npos)
    {
        errno = EINVAL;
        return std::string();
    }
    const size_t end = text.find(' ', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// 128 random bits in hexadecimal, drawn once per process.
std::string drawLaunchId()
{
    unsigned char bytes[16] = {0};
    size_t got = 0;
    int tries = 0;
    while (got < sizeof bytes)
    {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && engine2d::ccRetryAgain(errno, &tries))
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        got += (size_t)n;
    }
    if (got < sizeof bytes)
    {
        // No kernel randomness: the clock, the process and the address of a
        // stack variable still make two launches differ.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix[2] = {(unsigned long long)now.tv_sec * 1000000007ULL ^ (unsigned long long)now.tv_nsec,
                                     ((unsigned long long)getpid() << 32) ^ (unsigned long long)(uintptr_t)&now};
        memcpy(bytes, mix, sizeof bytes);
    }
    std::string id;
    for (unsigned char b : bytes)
    {
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

struct Identity
{
    std::string pid, start, launch, boot, pidns;
};

// This process: what names it as an owner. A part that cannot be read is
// "0", which matches no other launch's (the journal's time then tells).
const Identity& thisLaunch()
{
    static const Identity self = [] {
        Identity me;
        me.pid = std::to_string(getpid());
        me.start = startOf(me.pid);
        me.launch = drawLaunchId();
        std::string boot = readSmall("/proc/sys/kernel/random/boot_id");
        boot.erase(std::remove(boot.begin(), boot.end(), '\n'), boot.end());
        me.boot = isMadeOf(boot, "0123456789abcdef-", 1, 64) ? boot : "0";
        // "pid:[4026531836]": the namespace's inode number.
        char link[64] = {0};
        const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
        const std::string ns = n > 0 ? std::string(link, (size_t)n) : std::string();
        const size_t open = ns.find('['), close = ns.find(']');
        me.pidns = open != std::string::npos && close != std::string::npos && close > open + 1
                           && isMadeOf(ns.substr(open + 1, close - open - 1), kDigits, 1, 20)
                       ? ns.substr(open + 1, close - open - 1)
                       : "0";
        if (me.start.empty())
        {
            me.start = "0";
            me.pidns = "0";
        }
        return me;
    }();
    return self;
}

// The journal's own time against this machine's clock.
OwnerState byItsTime(const std::string& path)
{
    struct stat st;
    if (engine2d::ccLstatPath(path.c_str(), &st) != 0)
    {
        // Gone meanwhile: its launch finished it.
        return engine2d::ccIsAbsence(errno) ? kOwnerEnded : kOwnerUnknown;
    }
    const time_t now = time(NULL);
    return now - st.st_mtime > kSilentSeconds ? kOwnerEnded : kOwnerRuns;
}

} // namespace

std::string thisOwner()
{
    const Identity& me = thisLaunch();
    return me.pid + " " + me.start + " " + me.launch + " " + me.boot + " " + me.pidns;
}

bool isOwner(const std::string& owner)
{
    const std::vector<std::string> f = fieldsOf(owner);
    if (f.size() != 2 && f.size() != 5)
    {
        return false;
    }
    return isMadeOf(f[0], kDigits, 1, 11) && isMadeOf(f[1], kDigits, 1, 23) &&
           (f.size() == 2 || (isMadeOf(f[2], kHex, 32, 32) && isMadeOf(f[3], "0123456789abcdef-", 1, 64) &&
                              isMadeOf(f[4], kDigits, 1, 20)));
}

OwnerState ownerState(const std::string& owner, const std::string& path)
{
    if (owner.empty())
    {
        // Written under a lock, by an earlier version.
        return kOwnerEnded;
    }
    const std::vector<std::string> f = fieldsOf(owner);
    const Identity& me = thisLaunch();
    if (f.size() == 5)
    {
        if (f[2] == me.launch)
        {
            // This launch's own: the update that wrote it has ended (one
            // update at a time runs in a launch).
            return kOwnerEnded;
        }
        if (f[3] != me.boot || f[4] != me.pidns || f[4] == "0")
        {
            return byItsTime(path);
        }
    }
    else if (f[0] == me.pid)
    {
        // An earlier version's owner of this process's number: that process
        // has ended, or it is this one, before it wrote a journal.
        return kOwnerEnded;
    }
    const std::string start = startOf(f[0]);
    if (start.empty())
    {
        return errno == ESRCH ? kOwnerEnded : kOwnerUnknown;
    }
    return start == f[1] ? kOwnerRuns : kOwnerEnded;
}

std::string describeOwner(const std::string& owner)
{
    const std::vector<std::string> f = fieldsOf(owner);
    std::string text = "process " + f[0];
    if (f.size() == 5)
    {
        text += " of launch " + f[2];
        const Identity& me = thisLaunch();
        if (f[3] != me.boot || f[4] != me.pidns)
        {
            text += ", in another pid namespace or boot: its journal is younger than " +
                    std::to_string(kSilentSeconds) + " s";
        }
    }
    return text;
}

struct OwnerHeartbeat::Beat
{
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

OwnerHeartbeat::OwnerHeartbeat(const std::string& journal) : m_beat(new Beat)
{
    Beat* beat = m_beat;
    try
    {
        m_beat->thread = std::thread([beat, journal] {
            std::unique_lock<std::mutex> hold(beat->lock);
            while (!beat->wake.wait_for(hold, std::chrono::seconds(kBeatSeconds), [beat] { return beat->stop; }))
            {
                // Nothing to touch yet, or gone: the next beat tries again.
                utimensat(AT_FDCWD, journal.c_str(), NULL, AT_SYMLINK_NOFOLLOW);
            }
        });
    }
    catch (const std::exception&)
    {
        // Each journal written is new, and young: only an update that runs
        // longer than kSilentSeconds after its last journal is written can
        // then be taken for ended from another pid namespace.
        engine2d::CCLog("update journal %s: no thread to keep it fresh while the update runs", journal.c_str());
    }
}

OwnerHeartbeat::~OwnerHeartbeat()
{
    {
        std::lock_guard<std::mutex> hold(m_beat->lock);
        m_beat->stop = true;
    }
    m_beat->wake.notify_all();
    if (m_beat->thread.joinable())
    {
        m_beat->thread.join();
    }
    delete m_beat;
}

} // namespace update_archive
