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
#include <memory>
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

// Creates the folder and the missing ones above it, noting each one made
// (outermost first) when made is given.
bool makeFoldersNoted(const std::string& path, std::vector<std::string>* made)
{
    size_t pos = 0;
    while (pos != std::string::npos)
    {
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix[prefix.size() - 1] == '/')
        {
            continue;
        }
        if (engine2d::ccMakeFolder(prefix.c_str(), 0777) == 0)
        {
            if (made)
            {
                made->push_back(prefix);
            }
        }
        else if (errno != EEXIST)
        {
            return false;
        }
    }
    struct stat st;
    if (engine2d::ccStatPath(path.c_str(), &st) != 0)
    {
        return false;
    }
    if (!S_ISDIR(st.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool removeTree(const std::string& path)
{
    if (engine2d::ccRemoveTree(path) != 0)
    {
        CCLog("can not remove %s:%s", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

namespace {

void (*s_stepHook)(int) = NULL;
int s_steps = 0;
// Set while an unpack runs on this thread when a read of its archive failed.
thread_local bool t_archiveUnreadable = false;

} // namespace

void noteArchiveUnreadable()
{
    t_archiveUnreadable = true;
}

// Before each step that changes the disk while a journal exists.
void step()
{
    if (s_stepHook)
    {
        s_stepHook(++s_steps);
    }
}

Presence look(const std::string& path)
{
    switch (engine2d::ccPathState(path.c_str(), false))
    {
    case engine2d::kCCPathPresent:
        return kPresent;
    case engine2d::kCCPathAbsent:
        return kAbsent;
    default:
        return kUnknown;
    }
}

bool exists(const std::string& path)
{
    return look(path) != kAbsent;
}

Paths pathsOf(const std::string& root, const Plan& plan)
{
    Paths paths;
    paths.target = root + "/" + plan.target;
    paths.staging = siblingPath(paths.target, ".unpacking-" + plan.token);
    paths.backup = siblingPath(paths.target, ".previous-" + plan.token);
    return paths;
}

} // namespace update_archive

bool CUpdateArchive::unpack(const std::string& zipPath, const std::string& targetDirIn,
                            const std::function<void(int, int)>& progress,
                            const std::atomic<bool>* abort)
{
    std::string targetDir = targetDirIn;
    while (targetDir.size() > 1 && targetDir[targetDir.size() - 1] == '/')
    {
        targetDir.erase(targetDir.size() - 1);
    }
    size_t slash = targetDir.rfind('/');
    std::string root = slash == std::string::npos ? std::string(".") : targetDir.substr(0, slash);
    std::string dir = slash == std::string::npos ? targetDir : targetDir.substr(slash + 1);
    if (root.empty())
    {
        root = "/";
    }
    return unpack(zipPath, root, dir, progress, abort);
}

bool CUpdateArchive::unpack(const std::string& zipPath, const std::string& root, const std::string& dir,
                            const std::function<void(int, int)>& progress, const std::atomic<bool>* abort)
{
    return unpack(zipPath, root, dir, progress, abort, NULL);
}

bool CUpdateArchive::unpack(const std::string& zipPath, const std::string& root, const std::string& dir,
                            const std::function<void(int, int)>& progress, const std::atomic<bool>* abort,
                            bool* unreadable)
{
    update_archive::t_archiveUnreadable = false;
    const bool ok = unpackArchive(zipPath, root, dir, progress, abort);
    if (unreadable)
    {
        *unreadable = !ok && update_archive::t_archiveUnreadable;
    }
    return ok;
}

bool CUpdateArchive::unpackArchive(const std::string& zipPath, const std::string& rootIn, const std::string& dirIn,
                                   const std::function<void(int, int)>& progress,
                                   const std::atomic<bool>* abort)
{
    using namespace update_archive;
    std::string root = rootIn;
    while (root.size() > 1 && root[root.size() - 1] == '/')
    {
        root.erase(root.size() - 1);
    }
    std::string dir;
    bool folder = false;
    if (!checkEntryName(dirIn, &dir, &folder))
    {
        CCLog("can not unpack %s: the target folder \"%s\" is no safe name", zipPath.c_str(), dirIn.c_str());
        return false;
    }
    const std::string targetDir = (root == "/" ? std::string() : root) + "/" + dir;
    // The reader opens the path as it is: what is no regular file (a named
    // pipe would wait for a writer) is refused first, and a file that cannot
    // be opened is no damaged archive.
    const int probe = engine2d::ccOpenRegularFile(zipPath.c_str());
    if (probe < 0)
    {
        if (errno == EINVAL || errno == EISDIR)
        {
            CCLog("can not open downloaded zip file %s: it is no regular file", zipPath.c_str());
            return false;
        }
        CCLog("can not open downloaded zip file %s:%s", zipPath.c_str(), strerror(errno));
        noteArchiveUnreadable();
        return false;
    }
    close(probe);
    errno = 0;
    unzFile zip = openArchiveFile(zipPath);
    if (!zip && !engine2d::ccIsAbsence(errno) && errno != EINVAL && errno != EISDIR && errno != 0)
    {
        // Opened a moment ago: what fails now is the disk, not the archive.
        CCLog("can not open downloaded zip file %s:%s", zipPath.c_str(), strerror(errno));
        noteArchiveUnreadable();
        return false;
    }
    if (!zip)
    {
        CCLog("can not open downloaded zip file %s: it is no zip archive, or the archive is damaged", zipPath.c_str());
        return false;
    }
    unz_global_info64 global;
    const int globalRead = unzGetGlobalInfo64(zip, &global);
    if (globalRead != UNZ_OK)
    {
        if (globalRead == UNZ_ERRNO)
        {
            CCLog("can not read file global info of %s:%s", zipPath.c_str(), strerror(errno));
            noteArchiveUnreadable();
        }
        else
        {
            CCLog("can not read file global info of %s: the archive is damaged", zipPath.c_str());
        }
        unzClose(zip);
        return false;
    }
    std::vector<Entry> entries;
    uint64_t count = global.number_entry;
    if (!countEntries(zip, zipPath, &count))
    {
        unzClose(zip);
        return false;
    }
    if (count > CLimits::updateMaxEntries())
    {
        CCLog("refusing the update archive %s: %llu entries, more than the %llu allowed", zipPath.c_str(),
              (unsigned long long)count, (unsigned long long)CLimits::updateMaxEntries());
        unzClose(zip);
        return false;
    }
    if (!listEntries(zip, zipPath, count, &entries) || !checkArchive(entries, zipPath, targetDir))
    {
        unzClose(zip);
        return false;
    }

    // One update (or repair) at a time below a root; what a process that
    // died left is finished first.
    const std::string journals = (root == "/" ? std::string() : root) + "/" + kJournalFolder;
    bool busy = false;
    bool exclusive = true;
    int lock = lockJournals(journals, true, abort, &busy, &exclusive);
    if (lock < 0)
    {
        unzClose(zip);
        return false;
    }
    if (repairLocked(root == "/" ? std::string() : root, journals, lock, exclusive) ==
        kRepairUnreadable)
    {
        // An earlier update that could not be read may have set aside the
        // very files this one would replace: its repair comes first.
        CCLog("can not unpack %s: the journals of an earlier update below %s could not be read", zipPath.c_str(),
              root.c_str());
        unlockJournals(lock);
        unzClose(zip);
        return false;
    }

    Plan plan;
    plan.token = newToken();
    plan.owner = thisOwner();
    plan.target = dir;
    const Paths paths = pathsOf(root == "/" ? std::string() : root, plan);
    // Without locks, launches that cannot look this one up tell from the
    // journal's age that it still runs.
    std::unique_ptr<OwnerHeartbeat> heartbeat;
    if (!exclusive)
    {
        heartbeat.reset(new OwnerHeartbeat(journals + "/" + plan.token + ".journal"));
    }
    // Staging and set-aside folders are siblings of the target on the same
    // file system, so that the moves are renames, and carry this update's
    // own name (shortened when it would pass the folder's name limit).
    bool ok = writeJournal(journals, lock, plan);
    const bool journaled = ok;
    if (ok && !makeFolders(paths.staging))
    {
        CCLog("can not create directory %s", paths.staging.c_str());
        ok = false;
    }
    ok = ok && unpackAll(zip, zipPath, entries, paths.staging, progress, abort);
    unzClose(zip);
    ok = ok && planMoves(entries, targetDir, &plan);
    if (ok && !syncStaged(paths.staging))
    {
        ok = false;
    }
    if (ok)
    {
        plan.phase = Plan::kMoving;
        ok = writeJournal(journals, lock, plan);
    }
    if (ok)
    {
        size_t moved = 0;
        ok = moveIntoPlace(plan, paths, abort, &moved);
        if (ok)
        {
            plan.phase = Plan::kMoved;
            ok = writeJournal(journals, lock, plan);
            moved = plan.files.size();
        }
        if (!ok && !undo(plan, paths, moved))
        {
            // The old files that could not return stay set aside, with the
            // journal that tells the next repair where they belong.
            CCLog("update of %s: not every old file could be put back; they stay in %s for the next repair",
                  paths.target.c_str(), paths.backup.c_str());
            unlockJournals(lock);
            return false;
        }
    }
    if (!ok && journaled && abort && abort->load())
    {
        // A stop: the old files are back. Clearing the staging and set-aside
        // folders (as long as the whole archive) is left to the next launch's
        // repair, which the journal asks for, so that the stop costs only the
        // moves it takes back.
        CCLog("update of %s stopped: its old files are back; the next launch clears what it staged",
              paths.target.c_str());
        unlockJournals(lock);
        return false;
    }
    // A journal that never got written leaves nothing the steps below need.
    // A clean-up that leaves something keeps the journal, and the next
    // repair finishes it; the update itself is whole (or undone) either way.
    finish(lock, plan, paths);
    unlockJournals(lock);
    if (ok && progress)
    {
        progress((int)entries.size(), (int)entries.size());
    }
    return ok;
}

void CUpdateArchive::setLocksUnsupported(bool unsupported)
{
    update_archive::s_locksUnsupported.store(unsupported);
}

void CUpdateArchive::setStepHook(void (*hook)(int step))
{
    update_archive::s_stepHook = hook;
    update_archive::s_steps = 0;
}

bool CUpdateArchive::makeFolders(const std::string& path)
{
    return path.empty() || update_archive::makeFoldersNoted(path, NULL);
}
