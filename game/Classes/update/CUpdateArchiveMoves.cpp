// The moves of an update into its target, each replaced file set aside
// first, and their undoing.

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

// Puts back what the moves of a plan changed, from what the disk holds:
// an old file still set aside returns to its place (over the new one, if
// that was moved), a new file that left the staging folder is removed, and
// the folders the moves made go when empty. Files from index `from` on were
// never touched. Each step looks before it acts, so the undoing can be cut
// and run again. False (logged) when an old file could not be put back or a
// new one could not be removed: the set-aside folder and the journal must
// then stay for a later repair, since they hold the only old copy.
namespace {

// Removes a folder an update made, when it is empty: one that holds other
// files (made since) stays, as does one that cannot be removed (logged);
// an empty folder left harms nothing.
void removeMadeFolder(const std::string& folder)
{
    if (engine2d::ccRemoveFolder(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
    {
        CCLog("can not remove the folder %s:%s", folder.c_str(), strerror(errno));
    }
}

} // namespace

bool undo(const Plan& plan, const Paths& paths, size_t from, bool* unsure)
{
    bool ok = true;
    bool lookFailed = false;
    for (size_t i = from; i-- > 0;)
    {
        const std::string to = paths.target + "/" + plan.files[i];
        if (plan.replaces[i])
        {
            const std::string aside = paths.backup + "/" + plan.files[i];
            // A look that fails tries the move all the same: the old file
            // is never taken for gone on a guess.
            if (look(aside) != kAbsent)
            {
                step();
                if (engine2d::ccRenamePath(aside.c_str(), to.c_str()) != 0)
                {
                    const int fault = errno;
                    const Presence still = fault == ENOENT ? look(aside) : kPresent;
                    if (still != kAbsent)
                    {
                        // Something standing at the place is what it is; an
                        // I/O error, or a look that failed, says nothing yet.
                        lookFailed = lookFailed || fault == EIO || still == kUnknown;
                        CCLog("can not restore %s:%s", to.c_str(), strerror(fault));
                        ok = false;
                    }
                }
            }
            continue;
        }
        const Presence staged = look(paths.staging + "/" + plan.files[i]);
        const Presence placed = staged == kAbsent ? look(to) : kAbsent;
        if (staged == kUnknown || placed == kUnknown)
        {
            CCLog("can not tell whether %s was moved into place:%s", to.c_str(), strerror(errno));
            ok = false;
            lookFailed = true;
        }
        else if (placed == kPresent)
        {
            step();
            if (engine2d::ccUnlinkPath(to.c_str()) != 0 && errno != ENOENT)
            {
                CCLog("can not remove %s:%s", to.c_str(), strerror(errno));
                ok = false;
            }
        }
    }
    for (size_t i = plan.made.size(); i-- > 0;)
    {
        std::string folder = paths.target + "/" + plan.made[i].first;
        for (size_t level = 0; level < plan.made[i].second; ++level, folder = parentOf(folder))
        {
            if (exists(folder))
            {
                step();
                removeMadeFolder(folder);
            }
        }
    }
    if (plan.madeTarget && exists(paths.target))
    {
        step();
        removeMadeFolder(paths.target);
    }
    if (unsure)
    {
        *unsure = lookFailed;
    }
    return ok;
}

// Plans the moves: which folders they make, which files they replace.
// False (logged) when a folder is where a file goes or a file is where a
// folder goes.
bool planMoves(const std::vector<Entry>& entries, const std::string& targetDir, Plan* plan)
{
    // A look that fails (anything but "no such file") stops the plan: a
    // file taken for absent would be replaced without being set aside.
    struct stat st;
    if (engine2d::ccStatPath(targetDir.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
        {
            CCLog("can not look at %s:%s", targetDir.c_str(), strerror(errno));
            return false;
        }
        plan->madeTarget = true;
    }
    else if (!S_ISDIR(st.st_mode))
    {
        CCLog("can not create directory %s", targetDir.c_str());
        return false;
    }
    // Folders that are there, or will be: views into the entries' names,
    // which outlive the plan's making.
    std::unordered_set<std::string_view> known;
    // Plans the folder of the given length at the start of name: from the
    // deepest level up to the first one known or found on the disk, every
    // level is made by the update (one chain).
    auto needFolder = [&](const std::string& name, size_t length) {
        size_t levels = 0;
        for (size_t end = length;;)
        {
            const std::string_view prefix(name.data(), end);
            if (known.count(prefix))
            {
                break;
            }
            known.insert(prefix);
            const std::string path = targetDir + "/" + std::string(prefix);
            const Presence there = plan->madeTarget ? kAbsent : look(path);
            if (there == kUnknown)
            {
                CCLog("can not look at %s:%s", path.c_str(), strerror(errno));
                return false;
            }
            if (there == kPresent)
            {
                // There already (through a link, too); a file or a
                // dangling link is in the way.
                if (engine2d::ccStatPath(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                {
                    CCLog("can not create directory %s", path.c_str());
                    return false;
                }
                break;
            }
            ++levels;
            // Parts are never empty: the part before ends before end - 1.
            const size_t slash = name.rfind('/', end - 1);
            if (slash == std::string::npos)
            {
                break;
            }
            end = slash;
        }
        if (levels > 0)
        {
            plan->made.push_back(std::make_pair(name.substr(0, length), levels));
        }
        return true;
    };
    for (const Entry& entry : entries)
    {
        if (entry.isFolder)
        {
            if (!needFolder(entry.relative, entry.relative.size()))
            {
                return false;
            }
            continue;
        }
        const size_t slash = entry.relative.rfind('/');
        if (slash != std::string::npos && !needFolder(entry.relative, slash))
        {
            return false;
        }
        const std::string to = targetDir + "/" + entry.relative;
        bool old = false;
        if (!plan->madeTarget)
        {
            old = engine2d::ccLstatPath(to.c_str(), &st) == 0;
            if (!old && !engine2d::ccIsAbsence(errno))
            {
                CCLog("can not look at %s:%s", to.c_str(), strerror(errno));
                return false;
            }
        }
        if (old && S_ISDIR(st.st_mode))
        {
            CCLog("can not move %s to %s: a folder is in the way", entry.relative.c_str(), to.c_str());
            return false;
        }
        plan->files.push_back(entry.relative);
        plan->replaces.push_back(old);
    }
    return true;
}

// Makes the planned moves, each replaced file set aside first. False when
// one fails or the abort flag is set; *moved tells how far it got (the
// files before it were moved, the one at it may be half-way).
bool moveIntoPlace(const Plan& plan, const Paths& paths, const std::atomic<bool>* abort, size_t* moved)
{
    *moved = 0;
    if (plan.madeTarget)
    {
        step();
        if (engine2d::ccMakeFolder(paths.target.c_str(), 0777) != 0)
        {
            CCLog("can not create directory %s:%s", paths.target.c_str(), strerror(errno));
            return false;
        }
    }
    for (const auto& chain : plan.made)
    {
        // The chain's levels, outermost first.
        std::vector<std::string> folders;
        std::string folder = paths.target + "/" + chain.first;
        for (size_t level = 0; level < chain.second; ++level, folder = parentOf(folder))
        {
            folders.push_back(folder);
        }
        for (size_t i = folders.size(); i-- > 0;)
        {
            step();
            if (engine2d::ccMakeFolder(folders[i].c_str(), 0777) != 0 && errno != EEXIST)
            {
                CCLog("can not create directory %s:%s", folders[i].c_str(), strerror(errno));
                return false;
            }
        }
    }
    std::unordered_set<std::string> asideFolders;
    for (size_t i = 0; i < plan.files.size(); ++i)
    {
        if (abort && abort->load())
        {
            CCLog("update of %s stopped: putting its old files back", paths.target.c_str());
            return false;
        }
        *moved = i + 1;
        const std::string& relative = plan.files[i];
        const std::string from = paths.staging + "/" + relative;
        const std::string to = paths.target + "/" + relative;
        if (plan.replaces[i])
        {
            const std::string aside = paths.backup + "/" + relative;
            const std::string parent = parentOf(aside);
            if (!asideFolders.count(parent))
            {
                step();
                if (!CUpdateArchive::makeFolders(parent))
                {
                    CCLog("can not set aside %s:%s", to.c_str(), strerror(errno));
                    return false;
                }
                asideFolders.insert(parent);
            }
            step();
            if (engine2d::ccRenamePath(to.c_str(), aside.c_str()) != 0)
            {
                CCLog("can not set aside %s:%s", to.c_str(), strerror(errno));
                return false;
            }
        }
        step();
        if (engine2d::ccRenamePath(from.c_str(), to.c_str()) != 0)
        {
            CCLog("can not move %s to %s:%s", from.c_str(), to.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

// Syncs the file system holding the staged files, so that a power cut after
// the moves cannot leave them empty.
// False (logged) when it cannot: the update then stops before its first
// move, since a sync that failed may have lost staged bytes.
bool syncStaged(const std::string& staging)
{
    int fd = engine2d::ccOpenPath(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || engine2d::ccSyncFileSystem(fd) != 0)
    {
        CCLog("can not sync the staged files in %s:%s", staging.c_str(), strerror(errno));
        if (fd >= 0)
        {
            close(fd);
        }
        return false;
    }
    close(fd);
    return true;
}

} // namespace update_archive
