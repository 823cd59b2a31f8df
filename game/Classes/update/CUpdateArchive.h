#ifndef GAME_UPDATE_CUPDATEARCHIVE_H
#define GAME_UPDATE_CUPDATEARCHIVE_H

#include <atomic>
#include <functional>
#include <string>

// Unpacking of a downloaded update archive (zip) into a target folder.
//
// An archive comes from the network and is unpacked where the game later
// loads scripts from, so it is handled as hostile input:
// - every entry name is checked before anything is written; one bad name
//   (absolute, "..", a drive or stream colon, a control byte, an empty part)
//   or a symbolic link refuses the whole archive, and so does a name given
//   twice or a file that another entry needs as a folder;
// - before anything is written, the entries' count and declared unpacked
//   size are held against the limits (CLimits) and the free disk space, and
//   no entry is unpacked past its declared size;
// - an entry counts as unpacked only when its bytes are exactly as many as
//   declared and match its declared CRC-32, and an archive whose central
//   directory holds more entries than its end record counts is damaged;
// - entries are unpacked into a staging folder beside the target and moved
//   into the target only when all of them unpacked; a move that fails undoes
//   the ones before it, so a failed update leaves the target as it was;
// - the update is whole or absent across any end of the process. Before the
//   staging folder is made, and again before the first move, a journal
//   naming the target, its staging and set-aside folders (by a name unique
//   to this update) and every planned step is written to a fresh temporary
//   file, synced and renamed into the root's ".tarvex-update" folder. A stop
//   (the abort flag) during the moves undoes them at once; a process killed
//   on the way leaves the journal, and repair() (at the next launch, and
//   before any later update below the same root) puts the old files back,
//   or, when the journal says every move was made, keeps the new ones, and
//   removes the journal, staging and set-aside folders. A lock on the
//   journals' folder lets one process at a time update or repair below one
//   root.
class CUpdateArchive
{
public:
    // Longest entry name accepted, and longest part of one.
    static const size_t kMaxNameLength = 1024;
    static const size_t kMaxPartLength = 255;

    // Checks one entry name as the archive stores it ("\" counts as "/").
    // When it is safe, *relative becomes the name with "/" separators and
    // without a folder's trailing "/", and *isFolder tells whether the entry
    // is a folder. Either output may be NULL.
    static bool checkEntryName(const std::string& name, std::string* relative, bool* isFolder);

    // Unpacks every entry of the archive at zipPath below targetDir (a
    // folder path; created when missing). progress(done, count) is called
    // after each entry is unpacked; the call with done == count comes only
    // once every entry is in place. abort, when set and true, stops the work.
    // False with a log line on any failure, after which the target holds
    // nothing of the archive and the staging folder is gone.
    // The journals live below the target's parent folder.
    static bool unpack(const std::string& zipPath, const std::string& targetDir,
                       const std::function<void(int done, int count)>& progress,
                       const std::atomic<bool>* abort);

    // The same for the target root/dir (dir a safe relative name, see
    // checkEntryName), with the journals below root, where repair(root)
    // finds them.
    static bool unpack(const std::string& zipPath, const std::string& root, const std::string& dir,
                       const std::function<void(int done, int count)>& progress,
                       const std::atomic<bool>* abort);
    // The same; *unreadable tells a failure that came of the file system
    // failing a read of the archive (an I/O error, no descriptor left): the
    // archive may be whole, and is worth keeping for another try.
    static bool unpack(const std::string& zipPath, const std::string& root, const std::string& dir,
                       const std::function<void(int done, int count)>& progress,
                       const std::atomic<bool>* abort, bool* unreadable);

    // Finishes what updates below root left when their process ended on the
    // way (see above). A journal is trusted for nothing: one that does not
    // read whole, is longer than any update writes, names a target or an
    // entry that checkEntryName refuses, or leads out of root through a
    // symbolic link, is logged and removed, and nothing else is touched for
    // it. An old file that cannot be put back stays set aside with its
    // journal (the call returns false) for the next repair. When another
    // process holds the lock (it is updating, and repairs first itself), the
    // call logs and returns false; also false when a journal could not be
    // acted on. Safe to repeat, also after it was cut short.
    static bool repair(const std::string& root);

    // What a repair leaves.
    enum RepairResult
    {
        // No journal of an ended launch is left.
        kRepaired,
        // Something stays for a later repair, known for what it is: the
        // journal of a launch still running (or another launch holds the
        // lock and repairs first itself), an old file that could not be put
        // back, a folder or a journal that could not be removed.
        kRepairLeft,
        // The journals could not all be read (their folder could not be
        // looked at, opened, locked or listed, a journal or the disk's
        // state of a file it names could not be read, or whether its launch
        // still runs could not be told): what they describe may be half
        // done, and stays so, with its journal, for a later repair.
        kRepairUnreadable
    };
    // The same as repair(), true there only for kRepaired.
    static RepairResult repairJournals(const std::string& root);

    // Tests: called with a running count before each step that changes the
    // disk while the update's journal exists (moves, their undoing, the
    // repair, the removal of the journal and the folders). NULL: none.
    static void setStepHook(void (*hook)(int step));

    // Tests: every lock on the journals' folder answers as on a file system
    // that keeps no locks (ENOLCK), so that updates and repairs go on
    // without one, as they do there.
    static void setLocksUnsupported(bool unsupported);

    // Creates the folder and every missing folder above it (mode 0777), by
    // full paths: the working directory is never changed. True when the
    // folder exists afterwards.
    static bool makeFolders(const std::string& path);

private:
    static bool unpackArchive(const std::string& zipPath, const std::string& root, const std::string& dir,
                              const std::function<void(int done, int count)>& progress,
                              const std::atomic<bool>* abort);
};

#endif
