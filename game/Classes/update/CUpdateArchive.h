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
//   the ones before it, so a failed update leaves the target as it was.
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
    static bool unpack(const std::string& zipPath, const std::string& targetDir,
                       const std::function<void(int done, int count)>& progress,
                       const std::atomic<bool>* abort);

    // Creates the folder and every missing folder above it (mode 0777), by
    // full paths: the working directory is never changed. True when the
    // folder exists afterwards.
    static bool makeFolders(const std::string& path);
};

#endif
