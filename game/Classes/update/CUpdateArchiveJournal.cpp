// The update journal: its tokens, its text and the reading of it, its
// writing under the journals' lock, and the repair that finishes what a
// dead process left.

#include "CUpdateArchive.h"
#include "CUpdateArchiveParts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "CLimits.h"
#include "SiblingPath.h"

using engine2d::CCLog;

namespace update_archive {

namespace {

const char kJournalHeader[] = "tarvex update journal 1";
const size_t kTokenLength = 16;

std::string journalPath(const std::string& folder, const std::string& token)
{
    return folder + "/" + token + ".journal";
}

bool isToken(const std::string& s)
{
    if (s.size() != kTokenLength)
    {
        return false;
    }
    for (char c : s)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return true;
}

// The temporary copy of a journal: "TOKEN.OWNER.tmp", named for its owner
// (the owner's spaces written "_"), so that a repair without locks tells a
// running launch's (being written) from one cut short when its launch
// ended. Earlier versions wrote "TOKEN.PID-START.tmp", and "TOKEN.tmp" when
// the owner was unknown.
std::string temporaryNameOf(const Plan& plan)
{
    std::string owner = plan.owner;
    std::replace(owner.begin(), owner.end(), ' ', '_');
    return plan.token + (owner.empty() ? "" : "." + owner) + ".tmp";
}

// Whether kind (what follows the token) is a temporary journal's; its
// owner, "" when none, in *owner.
bool isTemporaryKind(const std::string& kind, std::string* owner)
{
    owner->clear();
    if (kind == ".tmp")
    {
        return true;
    }
    const size_t tail = kind.size() - 4;
    if (kind.size() <= 5 || kind[0] != '.' || kind.compare(tail, 4, ".tmp") != 0)
    {
        return false;
    }
    std::string tag = kind.substr(1, tail - 1);
    std::replace(tag.begin(), tag.end(), tag.find('_') != std::string::npos ? '_' : '-', ' ');
    if (!isOwner(tag))
    {
        return false;
    }
    *owner = tag;
    return true;
}

std::string serialize(const Plan& plan)
{
    std::string text = std::string(kJournalHeader) + "\n";
    text += "token " + plan.token + "\n";
    text += "target " + plan.target + "\n";
    text += std::string("phase ") +
            (plan.phase == Plan::kUnpacking ? "unpacking" : plan.phase == Plan::kMoving ? "moving" : "moved") + "\n";
    if (!plan.owner.empty())
    {
        text += "owner " + plan.owner + "\n";
    }
    if (plan.madeTarget)
    {
        text += "made-target\n";
    }
    for (const auto& chain : plan.made)
    {
        text += "made " + std::to_string(chain.second) + " " + chain.first + "\n";
    }
    for (size_t i = 0; i < plan.files.size(); ++i)
    {
        text += (plan.replaces[i] ? "replace " : "new ") + plan.files[i] + "\n";
    }
    text += "end\n";
    return text;
}

// Reads a journal back; false for anything but a whole journal whose names
// are all safe. Names hold no control bytes, so lines split them cleanly.
bool parse(const std::string& text, Plan* plan)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size())
    {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
        {
            return false;   // a cut line
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.size() < 5 || lines[0] != kJournalHeader || lines.back() != "end")
    {
        return false;
    }
    auto value = [](const std::string& line, const char* key, std::string* out) {
        size_t n = strlen(key);
        if (line.size() <= n + 1 || line.compare(0, n, key) != 0 || line[n] != ' ')
        {
            return false;
        }
        *out = line.substr(n + 1);
        return true;
    };
    std::string phase;
    bool folder = false;
    if (!value(lines[1], "token", &plan->token) || !isToken(plan->token) || !value(lines[2], "target", &plan->target) ||
        !CUpdateArchive::checkEntryName(plan->target, &plan->target, &folder) || folder ||
        !value(lines[3], "phase", &phase))
    {
        return false;
    }
    if (phase == "unpacking")
    {
        plan->phase = Plan::kUnpacking;
    }
    else if (phase == "moving")
    {
        plan->phase = Plan::kMoving;
    }
    else if (phase == "moved")
    {
        plan->phase = Plan::kMoved;
    }
    else
    {
        return false;
    }
    size_t first = 4;
    if (lines.size() > 5 && value(lines[4], "owner", &plan->owner))
    {
        if (!isOwner(plan->owner))
        {
            return false;
        }
        first = 5;
    }
    for (size_t i = first; i + 1 < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        std::string name;
        if (line == "made-target" && i == first)
        {
            plan->madeTarget = true;
            continue;
        }
        bool isMade = value(line, "made", &name);
        bool isNew = !isMade && value(line, "new", &name);
        bool isReplace = !isMade && !isNew && value(line, "replace", &name);
        // A chain's name is checked once its count is off (the two together
        // may pass the name limit).
        if (!(isMade || isNew || isReplace) ||
            (!isMade && (!CUpdateArchive::checkEntryName(name, &name, &folder) || folder)))
        {
            return false;
        }
        if (isMade)
        {
            // "made LEVELS NAME": the levels are 1 to the parts of the name.
            size_t space = name.find(' ');
            size_t levels = 0;
            if (space == std::string::npos || space == 0 || space > 4 ||
                name.find_first_not_of("0123456789") != space || name[0] == '0')
            {
                return false;
            }
            levels = (size_t)std::stoul(name.substr(0, space));
            name = name.substr(space + 1);
            if (!CUpdateArchive::checkEntryName(name, &name, &folder) || folder ||
                levels > (size_t)std::count(name.begin(), name.end(), '/') + 1)
            {
                return false;
            }
            plan->made.push_back(std::make_pair(name, levels));
        }
        else
        {
            plan->files.push_back(name);
            plan->replaces.push_back(isReplace);
        }
    }
    return true;
}

// The longest journal a plan can make: its head, and per entry one line of
// a file and at most one of a chain of folders, each a name and a keyword.
uint64_t maxJournalBytes()
{
    return 4096 + 2 * CLimits::updateMaxEntries() * (CUpdateArchive::kMaxNameLength + 32);
}

// What reading a journal found.
enum JournalText
{
    kTextRead,
    kTextGone,         // no longer there (its launch finished it meanwhile)
    kTextDamaged,      // no regular file, or longer than any update writes
    kTextUnreadable    // there, but the disk failed the open or a read
};

// Reads a whole journal of at most max bytes (a longer one is never read
// into memory). A failed open, fstat or read is no damage: the journal
// stays, and a later repair reads it.
JournalText readJournalText(const std::string& path, uint64_t max, std::string* out)
{
    const int fd = engine2d::ccOpenRegularFile(path.c_str());
    if (fd < 0)
    {
        if (engine2d::ccIsAbsence(errno))
        {
            return kTextGone;
        }
        return errno == EISDIR || errno == EINVAL ? kTextDamaged : kTextUnreadable;
    }
    struct stat st;
    JournalText result = kTextRead;
    if (engine2d::ccStatFd(fd, &st) != 0)
    {
        result = kTextUnreadable;
    }
    else if ((uint64_t)st.st_size > max)
    {
        result = kTextDamaged;
    }
    else if (engine2d::ccReadToEnd(fd, (size_t)max, out) != 0)
    {
        result = errno == EFBIG ? kTextDamaged : kTextUnreadable;
    }
    const int fault = errno;
    close(fd);
    errno = fault;
    return result;
}

// Where the folders a journal names lead.
enum Leads
{
    kLeadsBelow,     // below the root, or nowhere (nothing can be done there)
    kLeadsOut,       // out of the root through a link
    kLeadsUnknown    // a look on the way failed (errno): nothing is known
};

// Where the folder holding path resolves: to root or below it, out of it,
// or (a look on the way failed) unknown.
Leads leadsOf(const std::string& rootReal, const std::string& path)
{
    char* real = realpath(parentOf(path).c_str(), NULL);
    if (!real)
    {
        return engine2d::ccIsAbsence(errno) ? kLeadsBelow : kLeadsUnknown;
    }
    const std::string resolved(real);
    free(real);
    const bool below = rootReal == "/" || resolved == rootReal ||
                       (resolved.size() > rootReal.size() && resolved.compare(0, rootReal.size(), rootReal) == 0 &&
                        resolved[rootReal.size()] == '/');
    return below ? kLeadsBelow : kLeadsOut;
}

// A journal is followed through no link that leads out of the root: every
// place the repair would remove, move or make things in resolves below it.
// kLeadsUnknown when a look on the way failed: the journal is then neither
// followed nor taken for a damaged one.
Leads leadsOf(const std::string& root, const Plan& plan, const Paths& paths)
{
    char* real = realpath(root.empty() ? "/" : root.c_str(), NULL);
    if (!real)
    {
        return kLeadsUnknown;
    }
    const std::string rootReal(real);
    free(real);
    std::vector<std::string> places = {paths.target, paths.staging + "/x", paths.backup + "/x", paths.target + "/x"};
    for (const auto& chain : plan.made)
    {
        std::string folder = paths.target + "/" + chain.first;
        for (size_t level = 0; level < chain.second; ++level, folder = parentOf(folder))
        {
            places.push_back(folder);
        }
    }
    for (size_t i = 0; i < plan.files.size(); ++i)
    {
        places.push_back(paths.target + "/" + plan.files[i]);
        if (plan.replaces[i])
        {
            places.push_back(paths.backup + "/" + plan.files[i]);
        }
    }
    int fault = 0;
    for (const std::string& place : places)
    {
        const Leads leads = leadsOf(rootReal, place);
        if (leads == kLeadsOut)
        {
            return kLeadsOut;
        }
        if (leads == kLeadsUnknown && fault == 0)
        {
            fault = errno;
        }
    }
    errno = fault;
    return fault != 0 ? kLeadsUnknown : kLeadsBelow;
}

} // namespace

std::string newToken()
{
    unsigned char bytes[kTokenLength / 2] = {0};
    int fd = engine2d::ccOpenPath("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool got = fd >= 0 && engine2d::ccReadSome(fd, bytes, sizeof bytes) == (ssize_t)sizeof bytes;
    if (fd >= 0)
    {
        close(fd);
    }
    if (!got)
    {
        // The process id and the clock still tell two launches apart.
        uint64_t mix = (uint64_t)getpid() << 32 ^ (uint64_t)time(NULL) ^ (uint64_t)clock();
        memcpy(bytes, &mix, sizeof bytes);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes)
    {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Writes the journal through a fresh temporary file of this update's own
// name, synced before it is renamed over the journal: the journal at its
// name is always one whole version. Everything happens in the locked folder
// (locked, an open folder): when the folder at its name was removed and
// made again, the journal is not written at all rather than into a folder
// whose lock nobody holds (where another launch would take it for a dead
// update's).
bool writeJournal(const std::string& folder, int locked, const Plan& plan)
{
    const std::string text = serialize(plan);
    const std::string temporaryName = temporaryNameOf(plan);
    const std::string journalName = plan.token + ".journal";
    const std::string temporary = folder + "/" + temporaryName;
    step();
    if (engine2d::ccRetryInterrupted([&] { return ::unlinkat(locked, temporaryName.c_str(), 0); }) != 0 &&
        errno != ENOENT)
    {
        CCLog("can not write the update journal %s:%s", temporary.c_str(), strerror(errno));
        return false;
    }
    int fd = engine2d::ccOpenPathAt(locked, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    0600);
    if (fd < 0)
    {
        CCLog("can not write the update journal %s:%s", temporary.c_str(), strerror(errno));
        return false;
    }
    bool ok = engine2d::ccWriteAll(fd, text.data(), text.size()) == 0 && engine2d::ccSyncFile(fd) == 0;
    int fault = ok ? 0 : errno;
    // Synced (or discarded): Linux lets go of the descriptor whatever the
    // close returns.
    close(fd);
    if (ok)
    {
        step();
        ok = engine2d::ccRetryInterrupted(
                 [&] { return ::renameat(locked, temporaryName.c_str(), locked, journalName.c_str()); }) == 0 &&
             engine2d::ccSyncFile(locked) == 0;
        fault = ok ? 0 : errno;
    }
    if (!ok)
    {
        CCLog("can not write the update journal %s:%s", journalPath(folder, plan.token).c_str(), strerror(fault));
        // A temporary left (the unlink failing too) is removed by the next
        // repair, which takes every temporary journal of a launch that has
        // ended for one cut short.
        engine2d::ccRetryInterrupted([&] { return ::unlinkat(locked, temporaryName.c_str(), 0); });
    }
    return ok;
}

// The end of an update, whichever way it went: the staging and set-aside
// folders go, then the journal (last: while it is there, a cut here is
// finished by the next repair).
// False (logged) when something stays: then so does the journal, and the
// next repair clears what is left.
bool finish(int locked, const Plan& plan, const Paths& paths)
{
    step();
    bool ok = removeTree(paths.staging);
    step();
    ok = removeTree(paths.backup) && ok;
    if (!ok)
    {
        CCLog("update of %s: its journal stays until the next repair clears %s and %s", paths.target.c_str(),
              paths.staging.c_str(), paths.backup.c_str());
        return false;
    }
    step();
    const std::string temporaryName = temporaryNameOf(plan);
    const std::string journalName = plan.token + ".journal";
    if (engine2d::ccRetryInterrupted([&] { return ::unlinkat(locked, temporaryName.c_str(), 0); }) != 0 &&
        errno != ENOENT)
    {
        CCLog("can not remove the update journal %s:%s", temporaryNameOf(plan).c_str(), strerror(errno));
        return false;
    }
    if (engine2d::ccRetryInterrupted([&] { return ::unlinkat(locked, journalName.c_str(), 0); }) != 0 &&
        errno != ENOENT)
    {
        CCLog("can not remove the update journal %s.journal:%s", plan.token.c_str(), strerror(errno));
        return false;
    }
    // A journal that comes back after a power cut only repeats the clean-up.
    if (engine2d::ccSyncFile(locked) != 0)
    {
        CCLog("can not sync the update journals after removing %s.journal:%s", plan.token.c_str(),
              strerror(errno));
    }
    return true;
}

std::atomic<bool> s_locksUnsupported(false);

// The journals' folder, opened and locked for this process; -1 when it
// cannot be (logged), or, with wait unset, when another process holds it.
// On a file system that keeps no locks (ccLocksUnsupported) the folder is
// used unlocked and *exclusive is false: each journal then names the
// process that writes it, and a repair leaves the journals of processes
// still running alone (see repairLocked), as the sweep of unique temporary
// files leaves theirs.
int lockJournals(const std::string& folder, bool wait, const std::atomic<bool>* abort, bool* busy,
                 bool* exclusive)
{
    *busy = false;
    *exclusive = true;
    if (!CUpdateArchive::makeFolders(folder))
    {
        CCLog("can not make or look at the update journals %s:%s", folder.c_str(), strerror(errno));
        return -1;
    }
    int fd = engine2d::ccOpenPath(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        CCLog("can not open the update journals %s:%s", folder.c_str(), strerror(errno));
        return -1;
    }
    // A signal's EINTR and a folder made anew while this process looked are
    // each met at most kCCInterruptedRetries times in a row; then the lock
    // fails with its line.
    int interrupted = 0;
    int remade = 0;
    while (true)
    {
        const bool locked = !s_locksUnsupported.load() && flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int fault = locked ? 0 : s_locksUnsupported.load() ? ENOLCK : errno;
        if (!locked && engine2d::ccLocksUnsupported(fault))
        {
            static std::atomic<bool> s_reported(false);
            if (!s_reported.exchange(true))
            {
                CCLog("update journals %s: the file system keeps no locks; updates and repairs go on without "
                      "one, and leave the journals of running launches alone",
                      folder.c_str());
            }
            *exclusive = false;
        }
        if (locked || !*exclusive)
        {
            // The folder may have been removed and made again while this
            // process waited: the lock counts only on the one at the name.
            struct stat held, named;
            const bool heldSeen = engine2d::ccStatFd(fd, &held) == 0;
            const engine2d::CCPathState there =
                heldSeen ? engine2d::ccPathState(folder.c_str(), false, &named) : engine2d::kCCPathUnknown;
            if (there == engine2d::kCCPathUnknown)
            {
                // Nothing known of the folder: it is not used on a guess.
                CCLog("can not look at the update journals %s:%s", folder.c_str(), strerror(errno));
                close(fd);
                return -1;
            }
            if (there == engine2d::kCCPathPresent && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            {
                break;
            }
            close(fd);
            if (++remade > engine2d::kCCInterruptedRetries)
            {
                CCLog("can not lock the update journals %s:%s", folder.c_str(), strerror(ESTALE));
                return -1;
            }
            if (!CUpdateArchive::makeFolders(folder) ||
                (fd = engine2d::ccOpenPath(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)
            {
                CCLog("can not open the update journals %s:%s", folder.c_str(), strerror(errno));
                return -1;
            }
            continue;
        }
        if (engine2d::ccRetryAgain(fault, &interrupted))
        {
            continue;
        }
        if (fault != EWOULDBLOCK || !wait || (abort && abort->load()))
        {
            *busy = fault == EWOULDBLOCK;
            if (!*busy)
            {
                CCLog("can not lock the update journals %s:%s", folder.c_str(), strerror(fault));
            }
            close(fd);
            return -1;
        }
        // Another launch is updating below the same root: its turn ends
        // with its update.
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return fd;
}

void unlockJournals(int fd)
{
    flock(fd, LOCK_UN);
    close(fd);
}

// With the lock held: every journal in the folder is a dead process's.
// Removes a journal's file (a cut or damaged one); false (logged) when it
// stays.
bool removeJournalFile(const std::string& path)
{
    step();
    if (engine2d::ccUnlinkPath(path.c_str()) != 0 && errno != ENOENT)
    {
        CCLog("can not remove the update journal %s:%s", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// The worse of two results (unreadable over left over repaired).
CUpdateArchive::RepairResult worse(CUpdateArchive::RepairResult a, CUpdateArchive::RepairResult b)
{
    return a > b ? a : b;
}

CUpdateArchive::RepairResult repairLocked(const std::string& root, const std::string& folder, int locked,
                                          bool exclusive)
{
    std::vector<std::string> names;
    if (engine2d::ccListFolder(folder, &names) != 0)
    {
        CCLog("can not read the update journals %s:%s; they stay for the next repair", folder.c_str(),
              strerror(errno));
        return CUpdateArchive::kRepairUnreadable;
    }
    std::sort(names.begin(), names.end());
    CUpdateArchive::RepairResult result = CUpdateArchive::kRepaired;
    auto left = [&result](bool ok) {
        if (!ok)
        {
            result = worse(result, CUpdateArchive::kRepairLeft);
        }
    };
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        const size_t dot = name.find('.');
        const std::string stem = name.substr(0, dot);
        const std::string kind = dot == std::string::npos ? std::string() : name.substr(dot);
        std::string owner;
        if (isToken(stem) && isTemporaryKind(kind, &owner))
        {
            // A journal cut while it was written: its version never
            // replaced the one at the journal's name. Without locks it may
            // be a running launch's, which its name tells.
            const OwnerState owned = exclusive ? kOwnerEnded : ownerState(owner, path);
            if (owned == kOwnerEnded)
            {
                left(removeJournalFile(path));
            }
            else if (owned == kOwnerUnknown)
            {
                // Nothing of the update's files hangs on a temporary copy.
                left(false);
            }
            continue;
        }
        if (!isToken(stem) || kind != ".journal")
        {
            continue;
        }
        std::string text;
        Plan plan;
        const JournalText read = readJournalText(path, maxJournalBytes(), &text);
        if (read == kTextGone)
        {
            continue;
        }
        if (read == kTextUnreadable)
        {
            CCLog("can not read the update journal %s:%s; it stays, and so does what it describes, for the next "
                  "repair",
                  path.c_str(), strerror(errno));
            result = CUpdateArchive::kRepairUnreadable;
            continue;
        }
        if (read == kTextDamaged || !parse(text, &plan) || plan.token != stem)
        {
            CCLog("removing the damaged update journal %s: it is no journal of a whole update, or names a path "
                  "outside its folder",
                  path.c_str());
            left(removeJournalFile(path));
            continue;
        }
        const OwnerState owned = exclusive ? kOwnerEnded : ownerState(plan.owner, path);
        if (owned == kOwnerRuns)
        {
            // Where no lock keeps launches apart, the launch that wrote it
            // is still updating: it finishes its own journal.
            CCLog("update journal %s: its launch (%s) is still running; it is left to it", path.c_str(),
                  describeOwner(plan.owner).c_str());
            left(false);
            continue;
        }
        if (owned == kOwnerUnknown)
        {
            CCLog("update journal %s: can not tell whether its launch (%s) still runs:%s; it stays for the next "
                  "repair",
                  path.c_str(), describeOwner(plan.owner).c_str(), strerror(errno));
            result = CUpdateArchive::kRepairUnreadable;
            continue;
        }
        const Paths paths = pathsOf(root, plan);
        const Leads leads = leadsOf(root, plan, paths);
        if (leads == kLeadsUnknown)
        {
            CCLog("can not look at the folders the update journal %s names:%s; it stays for the next repair",
                  path.c_str(), strerror(errno));
            result = CUpdateArchive::kRepairUnreadable;
            continue;
        }
        if (leads == kLeadsOut)
        {
            CCLog("removing the damaged update journal %s: a folder it names leads out of %s through a link",
                  path.c_str(), root.empty() ? "/" : root.c_str());
            left(removeJournalFile(path));
            continue;
        }
        if (plan.phase == Plan::kMoving)
        {
            CCLog("update of %s was cut short: putting its old files back", paths.target.c_str());
            bool unsure = false;
            if (!undo(plan, paths, plan.files.size(), &unsure))
            {
                CCLog("update of %s: not every old file could be put back; they stay in %s with the journal %s "
                      "for the next repair",
                      paths.target.c_str(), paths.backup.c_str(), path.c_str());
                result = worse(result, unsure ? CUpdateArchive::kRepairUnreadable : CUpdateArchive::kRepairLeft);
                continue;
            }
        }
        else if (plan.phase == Plan::kMoved)
        {
            CCLog("update of %s was cut short after its last move: keeping its new files", paths.target.c_str());
        }
        left(finish(locked, plan, paths));
    }
    return result;
}

} // namespace update_archive

CUpdateArchive::RepairResult CUpdateArchive::repairJournals(const std::string& rootIn)
{
    std::string root = rootIn;
    while (root.size() > 1 && root[root.size() - 1] == '/')
    {
        root.erase(root.size() - 1);
    }
    const std::string base = root == "/" ? std::string() : root;
    const std::string journals = base + "/" + update_archive::kJournalFolder;
    // Only "no such folder" means no journals: one that cannot be looked at
    // is opened below, and says why it cannot be. Something else at its
    // name (a file, a link) holds none: journals are written only into a
    // folder of their own.
    struct stat st;
    const engine2d::CCPathState there = engine2d::ccPathState(journals.c_str(), false, &st);
    if (there == engine2d::kCCPathAbsent)
    {
        return kRepaired;
    }
    if (there == engine2d::kCCPathPresent && !S_ISDIR(st.st_mode))
    {
        CCLog("update journals %s: it is no folder, so it holds no journals (and no update can be made below %s "
              "while it is there)",
              journals.c_str(), root.c_str());
        return kRepaired;
    }
    bool busy = false;
    bool exclusive = true;
    int lock = update_archive::lockJournals(journals, false, NULL, &busy, &exclusive);
    if (lock < 0)
    {
        if (busy)
        {
            CCLog("update journals %s: another launch is updating below %s; it finishes them", journals.c_str(),
                  root.c_str());
            return kRepairLeft;
        }
        return kRepairUnreadable;
    }
    const RepairResult result = update_archive::repairLocked(base, journals, lock, exclusive);
    update_archive::unlockJournals(lock);
    return result;
}

bool CUpdateArchive::repair(const std::string& root)
{
    return repairJournals(root) == kRepaired;
}
