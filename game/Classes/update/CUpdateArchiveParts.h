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
    // The process that writes the journal, "PID START" (its start time in
    // clock ticks after boot); "" in journals of earlier versions. Read
    // only where the file system keeps no locks.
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
// This process as a journal's owner (see Plan::owner).
std::string thisOwner();
bool writeJournal(const std::string& folder, int locked, const Plan& plan);
bool finish(int locked, const Plan& plan, const Paths& paths);
// The journals' folder, opened and locked (see there); *exclusive false
// when its file system keeps no locks.
int lockJournals(const std::string& folder, bool wait, const std::atomic<bool>* abort, bool* busy,
                 bool* exclusive);
void unlockJournals(int fd);
bool repairLocked(const std::string& root, const std::string& folder, int locked, bool exclusive);

// ---- the moves (CUpdateArchiveMoves.cpp) ----

bool planMoves(const std::vector<Entry>& entries, const std::string& targetDir, Plan* plan);
bool moveIntoPlace(const Plan& plan, const Paths& paths, const std::atomic<bool>* abort, size_t* moved);
bool undo(const Plan& plan, const Paths& paths, size_t from);
bool syncStaged(const std::string& staging);

} // namespace update_archive

#endif
