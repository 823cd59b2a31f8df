#ifndef GAME_UPDATE_CUPDATEARCHIVEPARTS_H
#define GAME_UPDATE_CUPDATEARCHIVEPARTS_H

// What the files of CUpdateArchive share: the entries read from the zip
// (CUpdateArchiveZip.cpp), the journal and its repair
// (CUpdateArchiveJournal.cpp), the moves into place and their undoing
// (CUpdateArchiveMoves.cpp); CUpdateArchive.cpp puts them in order. Not for
// use outside the class.

#include <unzip.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CUpdateArchive.h"

namespace update_archive {

struct Entry
{
    std::string relative;
    bool isFolder;
    uint64_t size;   // unpacked size the archive declares
    uint32_t crc;    // CRC-32 of the unpacked bytes, as declared
};

std::string parentOf(const std::string& path);
// False (logged) when something of it stays.
bool removeTree(const std::string& path);
// Before each step that changes the disk while a journal exists.
void step();
// What an lstat tells of a path: only "no such file" means absent; any
// other fault knows nothing (a step that must not act on a guess stops).
enum Presence { kPresent, kAbsent, kUnknown };
Presence look(const std::string& path);
// Present, or perhaps present (kUnknown): never taken for gone.
bool exists(const std::string& path);

const char kJournalFolder[] = ".tarvex-update";

// What an update does to its target, as its journal records it.
struct Plan
{
    enum Phase { kUnpacking, kMoving, kMoved };
    Phase phase = kUnpacking;
    std::string token;                 // kTokenLength hex digits
    // The launch that writes the journal (see CUpdateArchiveOwner.cpp);
    // "PID START" in journals of earlier versions, "" in older ones still.
    // Read only where the file system keeps no locks.
    std::string owner;
    std::string target;                // relative to the root
    bool madeTarget = false;           // the target folder is the update's
    // Folders the moves make, as chains: a folder and how many levels of it
    // (itself and the ones above it) are the update's. A chain of folders
    // takes one line, so the journal grows with the names, not with the
    // square of their depth. Outermost chains first.
    std::vector<std::pair<std::string, size_t>> made;
    std::vector<std::string> files;    // the file entries, in the order of the moves
    std::vector<bool> replaces;        // per file: an old file is set aside
};

struct Paths
{
    std::string target;
    std::string staging;
    std::string backup;
};

Paths pathsOf(const std::string& root, const Plan& plan);

// ---- the zip (CUpdateArchiveZip.cpp) ----

// Opens the archive for the zip reader through retried calls of our own
// (CUpdateArchiveZipFile.cpp); NULL as unzOpen64 gives it.
unzFile openArchiveFile(const std::string& path);
// Notes that the file system failed a read of the archive (not its content):
// the unpack that meets it says so to its caller, who keeps the archive.
void noteArchiveUnreadable();

// The number of entries when the end record counts 0xFFFF (see there).
bool countEntries(unzFile zip, const std::string& zipPath, uint64_t* count);
// Reads every entry's name and refuses the archive when one is unsafe.
bool listEntries(unzFile zip, const std::string& zipPath, uint64_t count, std::vector<Entry>* out);
// Refuses an archive whose entries could not all be applied as listed.
bool checkArchive(const std::vector<Entry>& entries, const std::string& zipPath, const std::string& targetDir);
// Unpacks every entry below staging, each checked against its size and CRC.
bool unpackAll(unzFile zip, const std::string& zipPath, const std::vector<Entry>& entries,
               const std::string& staging, const std::function<void(int, int)>& progress,
               const std::atomic<bool>* abort);

// ---- the journal (CUpdateArchiveJournal.cpp) ----

std::string newToken();
bool writeJournal(const std::string& folder, int locked, const Plan& plan);
bool finish(int locked, const Plan& plan, const Paths& paths);
// Tests: locks taken as unsupported (CUpdateArchive::setLocksUnsupported).
extern std::atomic<bool> s_locksUnsupported;
// The journals' folder, opened and locked (see there); *exclusive false
// when its file system keeps no locks.
int lockJournals(const std::string& folder, bool wait, const std::atomic<bool>* abort, bool* busy,
                 bool* exclusive);
void unlockJournals(int fd);
CUpdateArchive::RepairResult repairLocked(const std::string& root, const std::string& folder, int locked,
                                          bool exclusive);

// ---- the journals' owners (CUpdateArchiveOwner.cpp) ----

// This launch as a journal's owner (see Plan::owner).
std::string thisOwner();
// Whether the text has the shape of an owner, of this version or an earlier.
bool isOwner(const std::string& owner);
enum OwnerState { kOwnerEnded, kOwnerRuns, kOwnerUnknown };
// Whether the owner's launch still runs; path is its journal (or the
// journal's temporary copy), whose time tells where the launch cannot be
// looked up. kOwnerUnknown when a look-up the answer needs failed.
OwnerState ownerState(const std::string& owner, const std::string& path);
// The owner for a log line.
std::string describeOwner(const std::string& owner);

// While it lives, keeps the journal at the path young (touched every few
// seconds), which tells launches that cannot look this one up that its
// update still runs. For file systems without locks only.
class OwnerHeartbeat
{
public:
    explicit OwnerHeartbeat(const std::string& journal);
    ~OwnerHeartbeat();
    OwnerHeartbeat(const OwnerHeartbeat&) = delete;
    OwnerHeartbeat& operator=(const OwnerHeartbeat&) = delete;

private:
    struct Beat;
    Beat* m_beat;
};

// ---- the moves (CUpdateArchiveMoves.cpp) ----

bool planMoves(const std::vector<Entry>& entries, const std::string& targetDir, Plan* plan);
bool moveIntoPlace(const Plan& plan, const Paths& paths, const std::atomic<bool>* abort, size_t* moved);
// *unsure (when given) tells whether a look at the disk failed on the way.
bool undo(const Plan& plan, const Paths& paths, size_t from, bool* unsure = nullptr);
bool syncStaged(const std::string& staging);

} // namespace update_archive

#endif
