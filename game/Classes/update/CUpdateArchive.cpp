#include "CUpdateArchive.h"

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
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CLimits.h"
#include "SiblingPath.h"

using engine2d::CCLog;

namespace {

const size_t kChunk = 65536;

struct Entry
{
    std::string relative;
    bool isFolder;
    uint64_t size;   // unpacked size the archive declares
    uint32_t crc;    // CRC-32 of the unpacked bytes, as declared
};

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

std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void removeTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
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

bool readEndRecord(const std::string& zipPath, EndRecord* out)
{
    FILE* in = engine2d::ccOpenRegularFileStream(zipPath.c_str());
    if (!in)
    {
        return false;
    }
    // The record (22 bytes) and a comment of at most 65535 bytes, and the
    // 20 bytes of a zip64 locator before them.
    std::vector<unsigned char> tail;
    bool ok = fseeko(in, 0, SEEK_END) == 0;
    off_t length = ok ? ftello(in) : -1;
    if (length >= 22)
    {
        off_t start = length > 22 + 65535 + 20 ? length - (22 + 65535 + 20) : 0;
        tail.resize((size_t)(length - start));
        ok = fseeko(in, start, SEEK_SET) == 0 && fread(tail.data(), 1, tail.size(), in) == tail.size();
    }
    else
    {
        ok = false;
    }
    fclose(in);
    if (!ok)
    {
        return false;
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
            return true;
        }
    }
    return false;
}

// The number of entries of an archive whose end record counts 0xFFFF: writers
// put that when the entries do not fit the 16-bit field and no zip64 record
// is written (the count then means "65535 or more"). The central directory
// is walked, at most one past the entry limit, and must end where the end
// record says it does; otherwise the archive is damaged. An archive with
// zip64 fields keeps its count, exact there.
bool countEntries(unzFile zip, const std::string& zipPath, uint64_t* count)
{
    EndRecord end;
    if (*count != 0xFFFF || !readEndRecord(zipPath, &end) || end.count != 0xFFFF || end.zip64 ||
        end.size == 0xFFFFFFFFu || end.offset == 0xFFFFFFFFu)
    {
        return true;
    }
    const uint64_t limit = CLimits::updateMaxEntries();
    if (unzGoToFirstFile(zip) != UNZ_OK)
    {
        CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
        return false;
    }
    uint64_t found = 0;
    uint64_t endOfLast = 0;
    while (true)
    {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, NULL, 0, NULL, 0, NULL, 0) != UNZ_OK)
        {
            CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
            return false;
        }
        ++found;
        endOfLast = unzGetOffset64(zip) + 46 + info.size_filename + info.size_file_extra + info.size_file_comment;
        // The reader walks on past 0xFFFF entries when that is the count.
        if (found > limit || unzGoToNextFile(zip) != UNZ_OK)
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
    if (count > 0 && unzGoToFirstFile(zip) != UNZ_OK)
    {
        CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
        return false;
    }
    unz_file_info64 info;
    for (uint64_t i = 0; i < count; ++i)
    {
        if (unzGetCurrentFileInfo64(zip, &info, NULL, 0, NULL, 0, NULL, 0) != UNZ_OK)
        {
            CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
            return false;
        }
        std::vector<char> name(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), (uLong)name.size(), NULL, 0, NULL, 0) != UNZ_OK)
        {
            CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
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
        if (i + 1 < count && unzGoToNextFile(zip) != UNZ_OK)
        {
            CCLog("can not read next file of %s: the archive is damaged", zipPath.c_str());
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

// A read error of an entry: bad compressed data or checksum mean a damaged
// archive; UNZ_ERRNO is the file system's own error.
void logReadError(const std::string& zipPath, const char* name, int code)
{
    if (code == UNZ_ERRNO)
    {
        CCLog("can not read zip file %s, error code is %d: %s", name, code, strerror(errno));
        return;
    }
    CCLog("can not read zip file %s, error code is %d: the archive %s is damaged", name, code, zipPath.c_str());
}

bool unpackFile(unzFile zip, const std::string& zipPath, const Entry& entry, const std::string& target,
                const std::atomic<bool>* abort)
{
    const char* name = entry.relative.c_str();
    if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        CCLog("can not open file %s of %s: the archive is damaged", name, zipPath.c_str());
        return false;
    }
    // The staging folder is new; the file is made anew all the same, so that
    // nothing is ever written through a link.
    FILE* out = engine2d::ccCreateFreshFileStream(target.c_str(), 0666);
    if (!out)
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
        if (fwrite(buffer.data(), 1, (size_t)n, out) != (size_t)n)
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
    // The last bytes reach the disk at the close: a full disk can fail it.
    if (fclose(out) != 0)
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

bool unpackAll(unzFile zip, const std::string& zipPath, const std::vector<Entry>& entries,
               const std::string& staging, const std::function<void(int, int)>& progress,
               const std::atomic<bool>* abort)
{
    int count = (int)entries.size();
    if (count > 0 && unzGoToFirstFile(zip) != UNZ_OK)
    {
        CCLog("can not read file info of %s: the archive is damaged", zipPath.c_str());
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
            if (unzGoToNextFile(zip) != UNZ_OK)
            {
                CCLog("can not read next file of %s: the archive is damaged", zipPath.c_str());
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
        if (mkdir(prefix.c_str(), 0777) == 0)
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
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void (*s_stepHook)(int) = NULL;
int s_steps = 0;

// Before each step that changes the disk while a journal exists.
void step()
{
    if (s_stepHook)
    {
        s_stepHook(++s_steps);
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

const char kJournalFolder[] = ".tarvex-update";
const char kJournalHeader[] = "tarvex update journal 1";
const size_t kTokenLength = 16;

// What an update does to its target, as its journal records it.
struct Plan
{
    enum Phase { kUnpacking, kMoving, kMoved };
    Phase phase = kUnpacking;
    std::string token;                 // kTokenLength hex digits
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

Paths pathsOf(const std::string& root, const Plan& plan)
{
    Paths paths;
    paths.target = root + "/" + plan.target;
    paths.staging = siblingPath(paths.target, ".unpacking-" + plan.token);
    paths.backup = siblingPath(paths.target, ".previous-" + plan.token);
    return paths;
}

std::string journalPath(const std::string& folder, const std::string& token)
{
    return folder + "/" + token + ".journal";
}

std::string newToken()
{
    unsigned char bytes[kTokenLength / 2] = {0};
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool got = fd >= 0 && read(fd, bytes, sizeof bytes) == (ssize_t)sizeof bytes;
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

std::string serialize(const Plan& plan)
{
    std::string text = std::string(kJournalHeader) + "\n";
    text += "token " + plan.token + "\n";
    text += "target " + plan.target + "\n";
    text += std::string("phase ") +
            (plan.phase == Plan::kUnpacking ? "unpacking" : plan.phase == Plan::kMoving ? "moving" : "moved") + "\n";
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
    for (size_t i = 4; i + 1 < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        std::string name;
        if (line == "made-target" && i == 4)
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
    const std::string temporaryName = plan.token + ".tmp";
    const std::string journalName = plan.token + ".journal";
    const std::string temporary = folder + "/" + temporaryName;
    step();
    ::unlinkat(locked, temporaryName.c_str(), 0);
    int fd = openat(locked, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        CCLog("can not write the update journal %s:%s", temporary.c_str(), strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        done += (size_t)n;
    }
    bool ok = done == text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    step();
    ok = ok && ::renameat(locked, temporaryName.c_str(), locked, journalName.c_str()) == 0;
    ok = ok && fsync(locked) == 0;
    if (!ok)
    {
        CCLog("can not write the update journal %s:%s", journalPath(folder, plan.token).c_str(), strerror(errno));
        ::unlinkat(locked, temporaryName.c_str(), 0);
    }
    return ok;
}

// Puts back what the moves of a plan changed, from what the disk holds:
// an old file still set aside returns to its place (over the new one, if
// that was moved), a new file that left the staging folder is removed, and
// the folders the moves made go when empty. Files from index `from` on were
// never touched. Each step looks before it acts, so the undoing can be cut
// and run again. False (logged) when an old file could not be put back or a
// new one could not be removed: the set-aside folder and the journal must
// then stay for a later repair, since they hold the only old copy.
bool undo(const Plan& plan, const Paths& paths, size_t from)
{
    bool ok = true;
    for (size_t i = from; i-- > 0;)
    {
        const std::string to = paths.target + "/" + plan.files[i];
        if (plan.replaces[i])
        {
            const std::string aside = paths.backup + "/" + plan.files[i];
            if (exists(aside))
            {
                step();
                if (::rename(aside.c_str(), to.c_str()) != 0)
                {
                    CCLog("can not restore %s:%s", to.c_str(), strerror(errno));
                    ok = false;
                }
            }
        }
        else if (!exists(paths.staging + "/" + plan.files[i]) && exists(to))
        {
            step();
            if (::unlink(to.c_str()) != 0 && errno != ENOENT)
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
                ::rmdir(folder.c_str());
            }
        }
    }
    if (plan.madeTarget && exists(paths.target))
    {
        step();
        ::rmdir(paths.target.c_str());
    }
    return ok;
}

// The end of an update, whichever way it went: the staging and set-aside
// folders go, then the journal (last: while it is there, a cut here is
// finished by the next repair).
void finish(int locked, const Plan& plan, const Paths& paths)
{
    step();
    removeTree(paths.staging);
    step();
    removeTree(paths.backup);
    step();
    ::unlinkat(locked, (plan.token + ".journal").c_str(), 0);
    fsync(locked);
}

// The journals' folder, opened and locked for this process; -1 when it
// cannot be (logged), or, with wait unset, when another process holds it.
int lockJournals(const std::string& folder, bool wait, const std::atomic<bool>* abort, bool* busy)
{
    *busy = false;
    if (!CUpdateArchive::makeFolders(folder))
    {
        CCLog("can not create directory %s", folder.c_str());
        return -1;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        CCLog("can not open the update journals %s:%s", folder.c_str(), strerror(errno));
        return -1;
    }
    while (true)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            // The folder may have been removed and made again while this
            // process waited: the lock counts only on the one at the name.
            struct stat held, named;
            if (fstat(fd, &held) == 0 && lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
            {
                break;
            }
            close(fd);
            if (!CUpdateArchive::makeFolders(folder) ||
                (fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)
            {
                CCLog("can not open the update journals %s:%s", folder.c_str(), strerror(errno));
                return -1;
            }
            continue;
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno != EWOULDBLOCK || !wait || (abort && abort->load()))
        {
            *busy = errno == EWOULDBLOCK;
            if (!*busy)
            {
                CCLog("can not lock the update journals %s:%s", folder.c_str(), strerror(errno));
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

// The longest journal a plan can make: its head, and per entry one line of
// a file and at most one of a chain of folders, each a name and a keyword.
uint64_t maxJournalBytes()
{
    return 4096 + 2 * CLimits::updateMaxEntries() * (CUpdateArchive::kMaxNameLength + 32);
}

// Reads a whole file of at most max bytes; false for a longer one, which is
// never read into memory.
bool readAll(const std::string& path, uint64_t max, std::string* out)
{
    int fd = engine2d::ccOpenRegularFile(path.c_str());
    if (fd < 0)
    {
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || (uint64_t)st.st_size > max)
    {
        close(fd);
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && out->size() <= max)
    {
        out->append(buffer, (size_t)n);
    }
    close(fd);
    return n == 0 && out->size() <= max;
}

// True when the folder holding path resolves to root or below it (or does
// not exist: nothing can be done there).
bool resolvesBelow(const std::string& rootReal, const std::string& path)
{
    char* real = realpath(parentOf(path).c_str(), NULL);
    if (!real)
    {
        return errno == ENOENT || errno == ENOTDIR;
    }
    const std::string resolved(real);
    free(real);
    return rootReal == "/" || resolved == rootReal ||
           (resolved.size() > rootReal.size() && resolved.compare(0, rootReal.size(), rootReal) == 0 &&
            resolved[rootReal.size()] == '/');
}

// A journal is followed through no link that leads out of the root: every
// place the repair would remove, move or make things in resolves below it.
bool staysBelow(const std::string& root, const Plan& plan, const Paths& paths)
{
    char* real = realpath(root.empty() ? "/" : root.c_str(), NULL);
    if (!real)
    {
        return false;
    }
    const std::string rootReal(real);
    free(real);
    if (!resolvesBelow(rootReal, paths.target) || !resolvesBelow(rootReal, paths.staging + "/x") ||
        !resolvesBelow(rootReal, paths.backup + "/x") || !resolvesBelow(rootReal, paths.target + "/x"))
    {
        return false;
    }
    for (const auto& chain : plan.made)
    {
        std::string folder = paths.target + "/" + chain.first;
        for (size_t level = 0; level < chain.second; ++level, folder = parentOf(folder))
        {
            if (!resolvesBelow(rootReal, folder))
            {
                return false;
            }
        }
    }
    for (size_t i = 0; i < plan.files.size(); ++i)
    {
        if (!resolvesBelow(rootReal, paths.target + "/" + plan.files[i]) ||
            (plan.replaces[i] && !resolvesBelow(rootReal, paths.backup + "/" + plan.files[i])))
        {
            return false;
        }
    }
    return true;
}

// With the lock held: every journal in the folder is a dead process's.
bool repairLocked(const std::string& root, const std::string& folder, int locked)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        names.push_back(it->path().filename().string());
    }
    if (ec)
    {
        CCLog("can not read the update journals %s:%s", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        const size_t dot = name.find('.');
        const std::string stem = name.substr(0, dot);
        const std::string kind = dot == std::string::npos ? std::string() : name.substr(dot);
        if (isToken(stem) && kind == ".tmp")
        {
            // A journal cut while it was written: its version never
            // replaced the one at the journal's name.
            step();
            ::unlink(path.c_str());
            continue;
        }
        if (!isToken(stem) || kind != ".journal")
        {
            continue;
        }
        std::string text;
        Plan plan;
        if (!readAll(path, maxJournalBytes(), &text) || !parse(text, &plan) || plan.token != stem)
        {
            CCLog("removing the damaged update journal %s: it does not read whole, or names a path outside its "
                  "folder",
                  path.c_str());
            step();
            ::unlink(path.c_str());
            continue;
        }
        const Paths paths = pathsOf(root, plan);
        if (!staysBelow(root, plan, paths))
        {
            CCLog("removing the damaged update journal %s: a folder it names leads out of %s through a link",
                  path.c_str(), root.empty() ? "/" : root.c_str());
            step();
            ::unlink(path.c_str());
            continue;
        }
        if (plan.phase == Plan::kMoving)
        {
            CCLog("update of %s was cut short: putting its old files back", paths.target.c_str());
            if (!undo(plan, paths, plan.files.size()))
            {
                CCLog("update of %s: not every old file could be put back; they stay in %s with the journal %s "
                      "for the next repair",
                      paths.target.c_str(), paths.backup.c_str(), path.c_str());
                ok = false;
                continue;
            }
        }
        else if (plan.phase == Plan::kMoved)
        {
            CCLog("update of %s was cut short after its last move: keeping its new files", paths.target.c_str());
        }
        finish(locked, plan, paths);
        if (exists(path))
        {
            ok = false;
        }
    }
    return ok;
}

// Plans the moves: which folders they make, which files they replace.
// False (logged) when a folder is where a file goes or a file is where a
// folder goes.
bool planMoves(const std::vector<Entry>& entries, const std::string& targetDir, Plan* plan)
{
    struct stat st;
    if (stat(targetDir.c_str(), &st) != 0)
    {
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
            if (!plan->madeTarget && lstat(path.c_str(), &st) == 0)
            {
                // There already (through a link, too); a file or a
                // dangling link is in the way.
                if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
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
        bool old = !plan->madeTarget && lstat(to.c_str(), &st) == 0;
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
        if (mkdir(paths.target.c_str(), 0777) != 0)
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
            if (mkdir(folders[i].c_str(), 0777) != 0 && errno != EEXIST)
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
            if (::rename(to.c_str(), aside.c_str()) != 0)
            {
                CCLog("can not set aside %s:%s", to.c_str(), strerror(errno));
                return false;
            }
        }
        step();
        if (::rename(from.c_str(), to.c_str()) != 0)
        {
            CCLog("can not move %s to %s:%s", from.c_str(), to.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

// Syncs the file system holding the staged files, so that a power cut after
// the moves cannot leave them empty.
void syncStaged(const std::string& staging)
{
    int fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        syncfs(fd);
        close(fd);
    }
}

} // namespace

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

bool CUpdateArchive::unpack(const std::string& zipPath, const std::string& rootIn, const std::string& dirIn,
                            const std::function<void(int, int)>& progress,
                            const std::atomic<bool>* abort)
{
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
    // pipe would wait for a writer) is refused first.
    if (engine2d::ccIsNonRegularFile(zipPath.c_str()))
    {
        CCLog("can not open downloaded zip file %s: it is no regular file", zipPath.c_str());
        return false;
    }
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip)
    {
        CCLog("can not open downloaded zip file %s: it is no zip archive, or the archive is damaged", zipPath.c_str());
        return false;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
    {
        CCLog("can not read file global info of %s: the archive is damaged", zipPath.c_str());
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
    int lock = lockJournals(journals, true, abort, &busy);
    if (lock < 0)
    {
        unzClose(zip);
        return false;
    }
    repairLocked(root == "/" ? std::string() : root, journals, lock);

    Plan plan;
    plan.token = newToken();
    plan.target = dir;
    const Paths paths = pathsOf(root == "/" ? std::string() : root, plan);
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
    if (ok)
    {
        syncStaged(paths.staging);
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
    finish(lock, plan, paths);
    unlockJournals(lock);
    if (ok && progress)
    {
        progress((int)entries.size(), (int)entries.size());
    }
    return ok;
}

bool CUpdateArchive::repair(const std::string& rootIn)
{
    std::string root = rootIn;
    while (root.size() > 1 && root[root.size() - 1] == '/')
    {
        root.erase(root.size() - 1);
    }
    const std::string base = root == "/" ? std::string() : root;
    const std::string journals = base + "/" + kJournalFolder;
    if (!exists(journals))
    {
        return true;
    }
    bool busy = false;
    int lock = lockJournals(journals, false, NULL, &busy);
    if (lock < 0)
    {
        if (busy)
        {
            CCLog("update journals %s: another launch is updating below %s; it finishes them", journals.c_str(),
                  root.c_str());
        }
        return false;
    }
    bool ok = repairLocked(base, journals, lock);
    unlockJournals(lock);
    return ok;
}

void CUpdateArchive::setStepHook(void (*hook)(int step))
{
    s_stepHook = hook;
    s_steps = 0;
}

bool CUpdateArchive::makeFolders(const std::string& path)
{
    return path.empty() || makeFoldersNoted(path, NULL);
}
