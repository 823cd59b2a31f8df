// Reading and checking an update archive: the end record, the listing of
// its entries and their names, and the unpacking of each into the staging
// folder.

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

const size_t kChunk = 65536;

bool archiveRead(int rc, const std::string& zipPath, const char* what);

// Unix file type bits of an entry made on a Unix host (version made by,
// high byte 3), in the high half of the external attributes.
bool isSymbolicLink(const unz_file_info64& info)
{
    if ((info.version >> 8) != 3)
    {
        return false;
    }
    unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
    return (mode & S_IFMT) == S_IFLNK;
}

// Refuses an archive whose central directory goes on past the entries its
// end record counts. The reader stops at that count, so the entries beyond it
// would silently be left out of the update, while other readers (those that
// walk the directory by its size) see them all; an archive read two ways is
// damaged. last is the information of the last counted entry (count > 0).
bool checkNothingFollows(unzFile zip, const std::string& zipPath, uint64_t count, const unz_file_info64& last)
{
    int found;
    if (count == 0)
    {
        found = unzGoToFirstFile(zip);
    }
    else
    {
        // The central header of the last entry: 46 fixed bytes, then its
        // name, extra field and comment.
        ZPOS64_T next = unzGetOffset64(zip) + 46 + last.size_filename + last.size_file_extra +
                        last.size_file_comment;
        found = unzSetOffset64(zip, next);
    }
    if (found == UNZ_ERRNO)
    {
        return archiveRead(found, zipPath, "file info");
    }
    if (found == UNZ_OK)
    {
        CCLog("can not read file info of %s: its central directory holds more entries than its end record counts "
              "(%llu); the archive is damaged",
              zipPath.c_str(), (unsigned long long)count);
        return false;
    }
    return true;
}

uint32_t little32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The fields of the end record (the last one in the file, as the reader
// takes it) that tell a 16-bit count too small for the entries: false when
// there is none to read.
struct EndRecord
{
    uint32_t count;      // entries, 0xFFFF when they do not fit the field
    uint32_t size;       // of the central directory
    uint32_t offset;     // of the central directory
    bool zip64;          // a zip64 locator precedes it: the counts are in zip64 fields
};

// 1 with the record, 0 when there is none, -1 (errno set) when the file
// could not be read.
int readEndRecord(const std::string& zipPath, EndRecord* out)
{
    const int fd = engine2d::ccOpenRegularFile(zipPath.c_str());
    if (fd < 0)
    {
        return -1;
    }
    // The record (22 bytes) and a comment of at most 65535 bytes, and the
    // 20 bytes of a zip64 locator before them.
    std::vector<unsigned char> tail;
    struct stat st;
    bool ok = engine2d::ccStatFd(fd, &st) == 0;
    const off_t length = ok ? st.st_size : 0;
    if (ok && length >= 22)
    {
        const off_t start = length > 22 + 65535 + 20 ? length - (22 + 65535 + 20) : 0;
        tail.resize((size_t)(length - start));
        size_t done = 0;
        while (ok && done < tail.size())
        {
            const ssize_t n = engine2d::ccPreadSome(fd, tail.data() + done, tail.size() - done, start + (off_t)done);
            if (n <= 0)
            {
                // A file cut while it is read is one the disk did not give.
                ok = false;
                if (n == 0)
                {
                    errno = EIO;
                }
                break;
            }
            done += (size_t)n;
        }
    }
    const int fault = errno;
    close(fd);
    if (!ok)
    {
        errno = fault != 0 ? fault : EIO;
        return -1;
    }
    if (length < 22)
    {
        return 0;
    }
    for (size_t i = tail.size() - 22 + 1; i-- > 0;)
    {
        const unsigned char* p = tail.data() + i;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6)
        {
            out->count = (uint32_t)p[10] | (uint32_t)p[11] << 8;
            out->size = little32(p + 12);
            out->offset = little32(p + 16);
            const unsigned char* locator = i >= 20 ? p - 20 : NULL;
            out->zip64 = locator && locator[0] == 'P' && locator[1] == 'K' && locator[2] == 6 && locator[3] == 7;
            return 1;
        }
    }
    return 0;
}

// A read error of an entry: bad compressed data or checksum mean a damaged
// archive; UNZ_ERRNO is the file system's own error, which says nothing of
// the archive (noted: the archive stays for a later try).
// Whether a code of the zip reader says that memory ran short: zlib's own
// (an entry's inflate), or the reader's internal error, which its entry
// open gives for a failed allocation or inflate set-up.
bool zipOutOfMemory(int code)
{
    return code == Z_MEM_ERROR || code == UNZ_INTERNALERROR;
}

void logReadError(const std::string& zipPath, const char* name, int code)
{
    if (zipOutOfMemory(code))
    {
        CCLog("can not read zip file %s: not enough memory", name);
        noteArchiveUnreadable();
        return;
    }
    if (code == UNZ_ERRNO)
    {
        CCLog("can not read zip file %s, error code is %d: %s", name, code, strerror(errno));
        noteArchiveUnreadable();
        return;
    }
    CCLog("can not read zip file %s, error code is %d: the archive %s is damaged", name, code, zipPath.c_str());
}

// Whether a call of the zip reader (rc its result) worked; when not, logs
// what could not be read: damage, or the file system's own error (noted).
bool archiveRead(int rc, const std::string& zipPath, const char* what)
{
    if (rc == UNZ_OK)
    {
        return true;
    }
    if (rc == UNZ_ERRNO)
    {
        CCLog("can not read %s of %s:%s", what, zipPath.c_str(), strerror(errno));
        noteArchiveUnreadable();
        return false;
    }
    if (zipOutOfMemory(rc))
    {
        CCLog("can not read %s of %s: not enough memory", what, zipPath.c_str());
        noteArchiveUnreadable();
        return false;
    }
    CCLog("can not read %s of %s: the archive is damaged", what, zipPath.c_str());
    return false;
}

bool unpackFile(unzFile zip, const std::string& zipPath, const Entry& entry, const std::string& target,
                const std::atomic<bool>* abort)
{
    const char* name = entry.relative.c_str();
    if (!archiveRead(unzOpenCurrentFile(zip), zipPath, name))
    {
        return false;
    }
    // The staging folder is new; the file is made anew all the same, so that
    // nothing is ever written through a link.
    const int out = engine2d::ccCreateFreshFile(target.c_str(), 0666);
    if (out < 0)
    {
        CCLog("can not open destination file %s:%s", target.c_str(), strerror(errno));
        unzCloseCurrentFile(zip);
        return false;
    }
    std::vector<char> buffer(kChunk);
    bool ok = true;
    uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (true)
    {
        if (abort && abort->load())
        {
            ok = false;
            break;
        }
        int n = unzReadCurrentFile(zip, buffer.data(), (unsigned)buffer.size());
        if (n < 0)
        {
            logReadError(zipPath, name, n);
            ok = false;
            break;
        }
        if (n == 0)
        {
            break;
        }
        written += (uint64_t)n;
        if (written > entry.size)
        {
            // Never more than the archive declared (and the limits allowed).
            CCLog("can not read zip file %s: it inflates past its declared %llu bytes; the archive %s is damaged",
                  name, (unsigned long long)entry.size, zipPath.c_str());
            ok = false;
            break;
        }
        crc = crc32(crc, (const Bytef*)buffer.data(), (uInt)n);
        if (engine2d::ccWriteAll(out, buffer.data(), (size_t)n) != 0)
        {
            CCLog("can not write destination file %s:%s", target.c_str(), strerror(errno));
            ok = false;
            break;
        }
    }
    // The reader ends an entry where its data ends, and checks the CRC only
    // when that is at the declared size: an entry is whole only when both
    // its size and its CRC are as declared.
    if (ok && written != entry.size)
    {
        CCLog("can not read zip file %s: it holds %llu of its declared %llu bytes; the archive %s is damaged", name,
              (unsigned long long)written, (unsigned long long)entry.size, zipPath.c_str());
        ok = false;
    }
    if (ok && (uint32_t)crc != entry.crc)
    {
        CCLog("can not read zip file %s: its data fails its CRC; the archive %s is damaged", name, zipPath.c_str());
        ok = false;
    }
    // A network file system may report a failed write only at the close
    // (EINTR excepted: Linux has let go of the descriptor, and the syncfs
    // before the moves checks the bytes).
    if (close(out) != 0 && errno != EINTR)
    {
        CCLog("can not write destination file %s:%s", target.c_str(), strerror(errno));
        ok = false;
    }
    // Closing the entry checks its CRC once it has been read to the end.
    int closed = unzCloseCurrentFile(zip);
    if (ok && closed != UNZ_OK)
    {
        logReadError(zipPath, name, closed);
        ok = false;
    }
    return ok;
}

} // namespace

// The number of entries of an archive whose end record counts 0xFFFF: writers
// put that when the entries do not fit the 16-bit field and no zip64 record
// is written (the count then means "65535 or more"). The central directory
// is walked, at most one past the entry limit, and must end where the end
// record says it does; otherwise the archive is damaged. An archive with
// zip64 fields keeps its count, exact there.
bool countEntries(unzFile zip, const std::string& zipPath, uint64_t* count)
{
    EndRecord end;
    if (*count != 0xFFFF)
    {
        return true;
    }
    const int record = readEndRecord(zipPath, &end);
    if (record < 0)
    {
        CCLog("can not read the end record of %s:%s", zipPath.c_str(), strerror(errno));
        noteArchiveUnreadable();
        return false;
    }
    if (record == 0 || end.count != 0xFFFF || end.zip64 || end.size == 0xFFFFFFFFu || end.offset == 0xFFFFFFFFu)
    {
        return true;
    }
    const uint64_t limit = CLimits::updateMaxEntries();
    if (!archiveRead(unzGoToFirstFile(zip), zipPath, "file info"))
    {
        return false;
    }
    uint64_t found = 0;
    uint64_t endOfLast = 0;
    while (true)
    {
        unz_file_info64 info;
        if (!archiveRead(unzGetCurrentFileInfo64(zip, &info, NULL, 0, NULL, 0, NULL, 0), zipPath, "file info"))
        {
            return false;
        }
        ++found;
        endOfLast = unzGetOffset64(zip) + 46 + info.size_filename + info.size_file_extra + info.size_file_comment;
        // The reader walks on past 0xFFFF entries when that is the count.
        if (found > limit)
        {
            break;
        }
        // It ends at whatever does not read as a header past the last one:
        // the walk's end is checked against the end record below. Only the
        // file system's own error is none of that.
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_ERRNO)
        {
            return archiveRead(next, zipPath, "next file");
        }
        if (next != UNZ_OK)
        {
            break;
        }
    }
    if (found > limit)
    {
        *count = found;   // refused by the entry limit
        return true;
    }
    if (found < 0xFFFF || endOfLast != (uint64_t)end.offset + end.size)
    {
        CCLog("can not read file info of %s: its central directory does not end where its end record says (%llu "
              "entries read); the archive is damaged",
              zipPath.c_str(), (unsigned long long)found);
        return false;
    }
    *count = found;
    return true;
}

// Reads every entry's name and refuses the archive when one is unsafe.
bool listEntries(unzFile zip, const std::string& zipPath, uint64_t count, std::vector<Entry>* out)
{
    if (count > 0 && !archiveRead(unzGoToFirstFile(zip), zipPath, "file info"))
    {
        return false;
    }
    unz_file_info64 info;
    for (uint64_t i = 0; i < count; ++i)
    {
        if (!archiveRead(unzGetCurrentFileInfo64(zip, &info, NULL, 0, NULL, 0, NULL, 0), zipPath, "file info"))
        {
            return false;
        }
        std::vector<char> name(info.size_filename + 1, '\0');
        if (!archiveRead(unzGetCurrentFileInfo64(zip, &info, name.data(), (uLong)name.size(), NULL, 0, NULL, 0),
                         zipPath, "file info"))
        {
            return false;
        }
        std::string raw(name.data(), info.size_filename);
        Entry entry;
        if (!CUpdateArchive::checkEntryName(raw, &entry.relative, &entry.isFolder) || isSymbolicLink(info))
        {
            CCLog("refusing the update archive %s: unsafe entry \"%s\"", zipPath.c_str(),
                  std::string(raw.c_str()).c_str());
            return false;
        }
        entry.size = entry.isFolder ? 0 : (uint64_t)info.uncompressed_size;
        entry.crc = (uint32_t)info.crc;
        out->push_back(entry);
        if (i + 1 < count && !archiveRead(unzGoToNextFile(zip), zipPath, "next file"))
        {
            return false;
        }
    }
    return checkNothingFollows(zip, zipPath, count, info);
}

// Refuses an archive whose entries could not all be applied as listed: a
// name given twice (the second copy would silently win, or fail half-way), a
// file that another entry needs as a folder, more entries or more unpacked
// bytes than the limits allow or than the disk below targetDir can take.
bool checkArchive(const std::vector<Entry>& entries, const std::string& zipPath, const std::string& targetDir)
{
    const uint64_t maxEntries = CLimits::updateMaxEntries();
    if (entries.size() > maxEntries)
    {
        CCLog("refusing the update archive %s: %zu entries, more than the %llu allowed", zipPath.c_str(),
              entries.size(), (unsigned long long)maxEntries);
        return false;
    }
    std::set<std::string> names;
    std::set<std::string> files;
    uint64_t total = 0;
    for (const Entry& entry : entries)
    {
        if (!names.insert(entry.relative).second)
        {
            CCLog("refusing the update archive %s: entry \"%s\" is named twice", zipPath.c_str(),
                  entry.relative.c_str());
            return false;
        }
        if (!entry.isFolder)
        {
            files.insert(entry.relative);
        }
        total += entry.size;
        if (total < entry.size)
        {
            total = UINT64_MAX;
        }
    }
    for (const Entry& entry : entries)
    {
        for (size_t slash = entry.relative.find('/'); slash != std::string::npos;
             slash = entry.relative.find('/', slash + 1))
        {
            if (files.count(entry.relative.substr(0, slash)))
            {
                CCLog("refusing the update archive %s: \"%s\" is a file and a folder", zipPath.c_str(),
                      entry.relative.substr(0, slash).c_str());
                return false;
            }
        }
    }
    const uint64_t maxBytes = CLimits::updateMaxBytes();
    if (total > maxBytes)
    {
        CCLog("refusing the update archive %s: it unpacks to %llu bytes, more than the %llu allowed",
              zipPath.c_str(), (unsigned long long)total, (unsigned long long)maxBytes);
        return false;
    }
    // The entries are written twice over at most (staging, then renamed).
    const uint64_t free = CLimits::freeBytesAt(targetDir.c_str());
    if (total > free)
    {
        CCLog("refusing the update archive %s: it unpacks to %llu bytes, the disk has %llu free",
              zipPath.c_str(), (unsigned long long)total, (unsigned long long)free);
        return false;
    }
    return true;
}

bool unpackAll(unzFile zip, const std::string& zipPath, const std::vector<Entry>& entries,
               const std::string& staging, const std::function<void(int, int)>& progress,
               const std::atomic<bool>* abort)
{
    int count = (int)entries.size();
    if (count > 0 && !archiveRead(unzGoToFirstFile(zip), zipPath, "file info"))
    {
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        const Entry& entry = entries[i];
        std::string target = staging + "/" + entry.relative;
        if (entry.isFolder)
        {
            if (!CUpdateArchive::makeFolders(target))
            {
                CCLog("can not create directory %s", entry.relative.c_str());
                return false;
            }
        }
        else
        {
            // Archives need not list a file's folders before the file.
            if (!CUpdateArchive::makeFolders(parentOf(target)))
            {
                CCLog("can not create directory %s", parentOf(entry.relative).c_str());
                return false;
            }
            if (!unpackFile(zip, zipPath, entry, target, abort))
            {
                return false;
            }
        }
        if (i + 1 < count)
        {
            if (!archiveRead(unzGoToNextFile(zip), zipPath, "next file"))
            {
                return false;
            }
            if (progress)
            {
                progress(i + 1, count);
            }
        }
    }
    return true;
}

} // namespace update_archive

bool CUpdateArchive::checkEntryName(const std::string& name, std::string* relative, bool* isFolder)
{
    if (name.empty() || name.size() > kMaxNameLength)
    {
        return false;
    }
    std::string path = name;
    for (size_t i = 0; i < path.size(); ++i)
    {
        unsigned char c = (unsigned char)path[i];
        // Control bytes (NUL among them) and ":" (a drive or a stream name
        // elsewhere) have no place in a game file's name.
        if (c < 0x20 || c == 0x7F || c == ':')
        {
            return false;
        }
        if (c == '\\')
        {
            path[i] = '/';
        }
    }
    bool folder = path[path.size() - 1] == '/';
    if (folder)
    {
        path.erase(path.size() - 1);
    }
    if (path.empty() || path[0] == '/')
    {
        return false;
    }
    size_t start = 0;
    while (true)
    {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        size_t length = end - start;
        if (length == 0 || length > kMaxPartLength)
        {
            return false;
        }
        if (path.compare(start, length, ".") == 0 || path.compare(start, length, "..") == 0)
        {
            return false;
        }
        if (slash == std::string::npos)
        {
            break;
        }
        start = slash + 1;
    }
    if (relative)
    {
        *relative = path;
    }
    if (isFolder)
    {
        *isFolder = folder;
    }
    return true;
}
