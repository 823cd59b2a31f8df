#include "CCTextRenderer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include <unistd.h>

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

NS_CC_BEGIN

// A font file as FreeType reads it: through the client's own checked calls
// (an open of a regular file only, pread tried again on EINTR, within the
// common bound), so that a failed read is told from a damaged file. fault
// holds the errno of the last read that failed (0: none since it was
// cleared); FreeType itself only sees a short read.
struct CCTextFontStream
{
    FT_StreamRec rec;
    int fd = -1;
    int fault = 0;
};

// One opened font file (face) shared by every renderer. The size last set on
// the face is remembered so that switching between fonts stays cheap.
struct CCTextFont
{
    FT_Face face = nullptr;
    CCTextFontStream* stream = nullptr; // kept with the face (both for the process)
    std::string file;
    long long size = -1; // 26.6 pixels, -1 when none was set
};

namespace {

const float kDefaultFontSize = 12.0f;
// The unconstrained width, as the text measuring of the game's platform had it.
const long long kUnlimited = 2147483648LL;

struct FontFile
{
    std::string file;
    int index = 0;
};

// Candidate installed fonts for the names the game's platform always had.
struct Alias
{
    const char* name; // normalised
    const char* const* candidates;
};

const char* const kSans[] = {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans", nullptr};
const char* const kSansBold[] = {"Liberation Sans Bold", "Arimo Bold", "Nimbus Sans Bold",
                                 "DejaVu Sans Bold", "DejaVu Sans", nullptr};
const char* const kMarker[] = {"Comic Neue", "Comic Sans MS", "DejaVu Sans", nullptr};
const char* const kMono[] = {"Liberation Mono", "Cousine", "DejaVu Sans Mono", "DejaVu Sans",
                             nullptr};
const char* const kSerif[] = {"Liberation Serif", "Tinos", "DejaVu Serif", "DejaVu Sans", nullptr};

const Alias kAliases[] = {
    {"arial", kSans},
    {"arialmt", kSans},
    {"helvetica", kSans},
    {"helveticaneue", kSans},
    {"verdana", kSans},
    {"arialbold", kSansBold},
    {"arialboldmt", kSansBold},
    {"helveticabold", kSansBold},
    {"helveticaneuebold", kSansBold},
    {"markerfelt", kMarker},
    {"markerfeltwide", kMarker},
    {"markerfeltthin", kMarker},
    {"courier", kMono},
    {"couriernew", kMono},
    {"times", kSerif},
    {"timesnewroman", kSerif},
};

// Names compare without case, spaces, hyphens and underscores, so
// "MarkerFelt-Wide" and "Marker Felt Wide" are one name.
std::string normalise(const char* name)
{
    std::string out;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '-' || c == '_') {
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 'a');
        }
        out += c;
    }
    return out;
}

bool looksLikeFontFile(const std::string& name)
{
    static const char* const kSuffixes[] = {".ttf", ".otf", ".ttc"};
    if (name.size() < 4) {
        return false;
    }
    std::string tail = normalise(name.substr(name.size() - 4).c_str());
    for (const char* s : kSuffixes) {
        if (tail == s) {
            return true;
        }
    }
    return false;
}

// The process-wide font state: FreeType, the index of installed fonts by
// name, opened faces and the per-character fallback choices. Built on first
// use, guarded by its mutex, kept until the process ends.
struct FontRegistry
{
    std::mutex mutex;
    FT_Library library = nullptr;
    bool triedInit = false;
    std::map<std::string, FontFile> byName;        // normalised family/full/PostScript name
    std::map<std::string, CCTextFont*> resolved;   // normalised requested name; null: unknown
    std::map<std::pair<std::string, int>, CCTextFont*> opened;
    CCTextFont* systemFont = nullptr;
    bool systemResolved = false;
    std::vector<std::pair<FontFile, FcCharSet*>> fallbacks; // preference order
    bool fallbacksLoaded = false;
    std::unordered_map<char32_t, CCTextFont*> byChar;
    std::string indexFile; // see CCTextRenderer::setFontIndexFile
    // Opens that failed without saying anything of the file (a failed read,
    // no memory): a name resolved while this grew is not remembered.
    unsigned long unreadOpens = 0;
    bool fontconfigTried = false;
    bool fontconfigReady = false;
};

FontRegistry& registry()
{
    static FontRegistry* r = new FontRegistry();
    return *r;
}

bool fcString(FcPattern* p, const char* object, int n, std::string* out)
{
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || s == nullptr) {
        return false;
    }
    *out = reinterpret_cast<const char*>(s);
    return true;
}

// How far a face is from the plain upright regular face of its family.
int plainness(FcPattern* p)
{
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    return std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0)
           + 2 * std::abs(width - FC_WIDTH_NORMAL);
}

// False when fontconfig could not list the fonts.
bool buildIndex(FontRegistry& r)
{
    FcPattern* all = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE,
                                       FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, (char*)nullptr);
    FcFontSet* set = FcFontList(nullptr, all, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    if (set == nullptr) {
        return false;
    }
    std::map<std::string, int> familyScore;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FontFile f;
        if (!fcString(p, FC_FILE, 0, &f.file)) {
            continue;
        }
        FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
        std::string name;
        // Full and PostScript names name one face each.
        for (int n = 0; fcString(p, FC_FULLNAME, n, &name); ++n) {
            r.byName.emplace(normalise(name.c_str()), f);
        }
        if (fcString(p, FC_POSTSCRIPT_NAME, 0, &name)) {
            r.byName.emplace(normalise(name.c_str()), f);
        }
        // A family name stands for its plainest face.
        int score = plainness(p);
        for (int n = 0; fcString(p, FC_FAMILY, n, &name); ++n) {
            std::string key = normalise(name.c_str());
            auto it = familyScore.find(key);
            if (it == familyScore.end() || score < it->second) {
                familyScore[key] = score;
                r.byName[key] = f;
            }
        }
    }
    FcFontSetDestroy(set);
    return true;
}

// fontconfig loses a few bytes while it parses its configuration files; the
// leak checker of sanitizer builds is told to look away from that one call.
bool initFontconfig()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    bool ok = FcInit() == FcTrue;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return ok;
}

// Starts fontconfig once; false (said once) when it cannot start.
bool startFontconfig(FontRegistry& r)
{
    if (!r.fontconfigTried) {
        r.fontconfigTried = true;
        r.fontconfigReady = initFontconfig();
        if (!r.fontconfigReady) {
            CCLog("text: cannot start fontconfig");
        }
    }
    return r.fontconfigReady;
}

// ---- the index kept between runs
//
// A text file: a header line, then the environment values, the stamps and
// the index entries, each list after a line with its length. A string is
// "<bytes>:<bytes of the string>\n", so any name or path can be held.

const char kIndexHeader[] = "tarvex font index 1\n";
// Far more than the names and paths of every font a system holds take.
const size_t kIndexMaxBytes = 64 * 1024 * 1024;
// What places fontconfig's configuration and font folders.
const char* const kIndexEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                         "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

// What a path was: absent, or its identity and times of change.
struct PathStamp
{
    bool present = false;
    bool unknown = false; // the look failed
    long long inode = 0, size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const PathStamp& o) const
    {
        return !unknown && !o.unknown && present == o.present && inode == o.inode && size == o.size
               && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec
               && ctimeNsec == o.ctimeNsec;
    }
};

// A look interrupted by a signal is tried again (within the common bound);
// one that fails otherwise is not taken for a missing path: its stamp
// matches no other, so an index is neither believed from it nor written
// saying the path was not there.
PathStamp stampOf(const std::string& path)
{
    PathStamp s;
    struct stat st;
    const CCPathState state = ccPathState(path.c_str(), true, &st);
    s.unknown = state == kCCPathUnknown;
    if (state == kCCPathPresent) {
        s.present = true;
        s.inode = (long long)st.st_ino;
        s.size = (long long)st.st_size;
        s.mtimeSec = (long long)st.st_mtim.tv_sec;
        s.mtimeNsec = (long long)st.st_mtim.tv_nsec;
        s.ctimeSec = (long long)st.st_ctim.tv_sec;
        s.ctimeNsec = (long long)st.st_ctim.tv_nsec;
    }
    return s;
}

std::vector<std::string> environmentValues()
{
    std::vector<std::string> values;
    values.push_back(std::to_string(FcGetVersion()));
    for (const char* name : kIndexEnvironment) {
        const char* v = getenv(name);
        values.push_back(v ? std::string("=") + v : std::string("-"));
    }
    return values;
}

// The paths whose change may change what fontconfig lists: its
// configuration files and folders, its font folders (present or not), and
// the places of the user's own configuration, present or not.
std::vector<std::string> watchedPaths()
{
    std::set<std::string> paths;
    // A configuration file's folder too: a file added beside it.
    auto addList = [&](FcStrList* list, bool withFolder) {
        if (list == nullptr) {
            return;
        }
        while (FcChar8* p = FcStrListNext(list)) {
            std::string path(reinterpret_cast<const char*>(p));
            paths.insert(path);
            const size_t slash = path.rfind('/');
            if (withFolder && slash != std::string::npos && slash > 0) {
                paths.insert(path.substr(0, slash));
            }
        }
        FcStrListDone(list);
    };
    addList(FcConfigGetConfigFiles(nullptr), true);
    addList(FcConfigGetConfigDirs(nullptr), false);
    addList(FcConfigGetFontDirs(nullptr), false);
    const char* home = getenv("HOME");
    const char* xdgConfig = getenv("XDG_CONFIG_HOME");
    const std::string config = xdgConfig && *xdgConfig ? xdgConfig : (home ? std::string(home) + "/.config" : "");
    if (!config.empty()) {
        for (const char* tail : {"/fontconfig", "/fontconfig/conf.d", "/fontconfig/fonts.conf"}) {
            paths.insert(config + tail);
        }
    }
    if (home && *home) {
        for (const char* tail : {"/.fonts.conf", "/.fonts.conf.d"}) {
            paths.insert(std::string(home) + tail);
        }
    }
    return std::vector<std::string>(paths.begin(), paths.end());
}

void putString(std::string& out, const std::string& s)
{
    out += std::to_string(s.size());
    out += ':';
    out += s;
    out += '\n';
}

// Reads what putString wrote, or a count line ("<n>\n"); false at anything
// else.
struct IndexReader
{
    const std::string& in;
    size_t at = 0;

    bool number(long long* n, char end)
    {
        size_t stop = in.find(end, at);
        if (stop == std::string::npos || stop == at || stop - at > 20) {
            return false;
        }
        char* tail = nullptr;
        errno = 0;
        const long long v = strtoll(in.c_str() + at, &tail, 10);
        if (errno != 0 || tail != in.c_str() + stop) {
            return false;
        }
        *n = v;
        at = stop + 1;
        return true;
    }
    bool count(size_t* n)
    {
        long long v = 0;
        if (!number(&v, '\n') || v < 0 || (unsigned long long)v > in.size()) {
            return false;
        }
        *n = (size_t)v;
        return true;
    }
    bool string(std::string* s)
    {
        long long n = 0;
        if (!number(&n, ':') || n < 0 || (unsigned long long)n >= in.size() - at
            || in[at + (size_t)n] != '\n') {
            return false;
        }
        s->assign(in, at, (size_t)n);
        at += (size_t)n + 1;
        return true;
    }
};

std::string stampText(const PathStamp& s)
{
    if (s.unknown) {
        return "?";
    }
    if (!s.present) {
        return "-";
    }
    return std::to_string(s.inode) + " " + std::to_string(s.size) + " " + std::to_string(s.mtimeSec) + " "
           + std::to_string(s.mtimeNsec) + " " + std::to_string(s.ctimeSec) + " " + std::to_string(s.ctimeNsec);
}

// Fills the index from the file when the file is whole and everything it
// was built from is as it was; false otherwise (a damaged file is said).
bool readIndex(FontRegistry& r)
{
    std::string in;
    {
        // Only a regular file is read (a named pipe put there is never
        // waited on), and no more of it than an index can hold.
        const int fd = ccOpenRegularFile(r.indexFile.c_str());
        if (fd < 0 && ccIsAbsence(errno)) {
            return false;
        }
        const int rc = fd < 0 ? -1 : ccReadToEnd(fd, kIndexMaxBytes, &in);
        const int fault = errno;
        if (fd >= 0) {
            close(fd);
        }
        if (rc != 0) {
            CCLog("text: cannot read the font index %s: %s; it is built again", r.indexFile.c_str(),
                  fault == EFBIG ? "larger than an index can be" : strerror(fault));
            return false;
        }
    }
    IndexReader reader{in};
    std::vector<std::string> environment;
    std::map<std::string, FontFile> byName;
    bool whole = in.compare(0, sizeof(kIndexHeader) - 1, kIndexHeader) == 0;
    reader.at = sizeof(kIndexHeader) - 1;
    size_t n = 0;
    whole = whole && reader.count(&n);
    for (size_t i = 0; whole && i < n; ++i) {
        std::string v;
        whole = reader.string(&v);
        environment.push_back(v);
    }
    bool current = whole && environment == environmentValues();
    whole = whole && reader.count(&n);
    for (size_t i = 0; whole && i < n; ++i) {
        std::string path, stamp;
        whole = reader.string(&path) && reader.string(&stamp);
        const PathStamp now = stampOf(path);
        current = current && !now.unknown && stamp == stampText(now);
    }
    whole = whole && reader.count(&n);
    for (size_t i = 0; whole && i < n; ++i) {
        std::string name, index;
        FontFile f;
        whole = reader.string(&name) && reader.string(&f.file) && reader.string(&index);
        char* tail = nullptr;
        errno = 0;
        const long v = whole && !index.empty() ? strtol(index.c_str(), &tail, 10) : -1;
        whole = whole && errno == 0 && tail == index.c_str() + index.size() && v >= 0 && v <= INT_MAX;
        f.index = (int)v;
        byName.emplace(name, f);
    }
    whole = whole && reader.at == in.size();
    if (!whole) {
        CCLog("text: the font index %s is damaged; it is built again", r.indexFile.c_str());
        return false;
    }
    if (!current) {
        return false;
    }
    r.byName.swap(byName);
    return true;
}

// Writes the index and what it was built from (whole or not at all: a
// file of its own, renamed into place).
void writeIndex(const FontRegistry& r)
{
    std::string out = kIndexHeader;
    const std::vector<std::string> environment = environmentValues();
    out += std::to_string(environment.size()) + "\n";
    for (const std::string& v : environment) {
        putString(out, v);
    }
    const std::vector<std::string> paths = watchedPaths();
    out += std::to_string(paths.size()) + "\n";
    for (const std::string& path : paths) {
        putString(out, path);
        putString(out, stampText(stampOf(path)));
    }
    out += std::to_string(r.byName.size()) + "\n";
    for (const auto& entry : r.byName) {
        putString(out, entry.first);
        putString(out, entry.second.file);
        putString(out, std::to_string(entry.second.index));
    }
    // Under a temporary name of its own: another client starting with the
    // same folder writes its copy beside it, and either whole one ends up
    // in place.
    const char* step = "create";
    if (ccSaveFileWhole(r.indexFile, r.indexFile, out.data(), out.size(), 0666, -1, &step) != 0) {
        CCLog("text: cannot write the font index %s (%s): %s", r.indexFile.c_str(), step, strerror(errno));
    }
}

bool ensureInit(FontRegistry& r)
{
    if (!r.triedInit) {
        r.triedInit = true;
        const FT_Error started = FT_Init_FreeType(&r.library);
        if (started != 0) {
            r.library = nullptr;
            if (started == FT_Err_Out_Of_Memory) {
                // Not kept: the next text starts it again.
                CCLog("text: not enough memory to start FreeType");
                r.triedInit = false;
            } else {
                CCLog("text: cannot start FreeType");
            }
        } else if (!r.indexFile.empty() && readIndex(r)) {
            // fontconfig starts when something needs it.
        } else if (startFontconfig(r) && buildIndex(r) && !r.indexFile.empty()) {
            // (A list fontconfig could not make is not kept for later starts.)
            writeIndex(r);
        }
    }
    return r.library != nullptr;
}

unsigned long readFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    CCTextFontStream* own = static_cast<CCTextFontStream*>(stream->descriptor.pointer);
    if (count == 0) {
        // A seek: nonzero when it lands past the end.
        return offset > stream->size ? 1 : 0;
    }
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ccPreadSome(own->fd, buffer + done, count - done, (off_t)(offset + done));
        if (n < 0) {
            own->fault = errno;
            break;
        }
        if (n == 0) {
            // The end of the file before the size it had at the open: it was
            // cut short (written over in place) while the face is open. The
            // face does not read what it was opened on: a failed read, not a
            // damaged font.
            if (offset + done < stream->size) {
                own->fault = ESTALE;
            }
            break;
        }
        done += (unsigned long)n;
    }
    // Short: FreeType takes it for a failed read (fault says why).
    return done;
}

void closeFontStream(FT_Stream stream)
{
    CCTextFontStream* own = static_cast<CCTextFontStream*>(stream->descriptor.pointer);
    if (own->fd >= 0) {
        close(own->fd);
        own->fd = -1;
    }
}

// A font file's failure that says nothing of the file: counted, logged.
CCTextFont* unreadFont(FontRegistry& r, const FontFile& f, int fault)
{
    ++r.unreadOpens;
    if (fault == ENOMEM) {
        CCLog("text: not enough memory to open font file %s", f.file.c_str());
    } else {
        CCLog("text: cannot read font file %s: %s", f.file.c_str(), strerror(fault));
    }
    return nullptr;
}

// The face of a font file, opened once and kept. A file that cannot be read
// (or for which memory runs short) is not remembered: the next text that
// asks for it tries it again. Only a file FreeType reads whole and refuses is
// damaged, and remembered as such.
CCTextFont* openFont(FontRegistry& r, const FontFile& f)
{
    auto key = std::make_pair(f.file, f.index);
    auto it = r.opened.find(key);
    if (it != r.opened.end()) {
        return it->second;
    }
    const int fd = ccOpenRegularFile(f.file.c_str());
    if (fd < 0) {
        return unreadFont(r, f, errno);
    }
    struct stat st;
    if (ccStatFd(fd, &st) != 0) {
        const int fault = errno;
        close(fd);
        return unreadFont(r, f, fault);
    }
    CCTextFontStream* stream = new (std::nothrow) CCTextFontStream();
    if (stream == nullptr) {
        close(fd);
        return unreadFont(r, f, ENOMEM);
    }
    std::memset(&stream->rec, 0, sizeof(stream->rec));
    stream->fd = fd;
    stream->rec.size = (unsigned long)st.st_size;
    stream->rec.descriptor.pointer = stream;
    stream->rec.read = readFontStream;
    stream->rec.close = closeFontStream;
    FT_Open_Args args;
    std::memset(&args, 0, sizeof(args));
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream->rec;
    FT_Face face = nullptr;
    // FreeType closes the stream (closeFontStream) when the open fails.
    const FT_Error error = FT_Open_Face(r.library, &args, f.index, &face);
    if (error == 0 && stream->fault != 0) {
        // FreeType goes on without a table it could not read (the character
        // map, say): such a face is not the font, and is not kept.
        const int fault = stream->fault;
        FT_Done_Face(face);
        delete stream;
        return unreadFont(r, f, fault);
    }
    if (error != 0) {
        const int fault = stream->fault;
        closeFontStream(&stream->rec);
        delete stream;
        if (fault != 0) {
            return unreadFont(r, f, fault);
        }
        if (error == FT_Err_Out_Of_Memory) {
            return unreadFont(r, f, ENOMEM);
        }
        CCLog("text: font file %s is damaged (FreeType error %d)", f.file.c_str(), (int)error);
        r.opened[key] = nullptr;
        return nullptr;
    }
    CCTextFont* font = new CCTextFont();
    font->face = face;
    font->stream = stream;
    font->file = f.file;
    r.opened[key] = font;
    return font;
}

CCTextFont* lookUpIndex(FontRegistry& r, const char* name)
{
    auto it = r.byName.find(normalise(name));
    if (it == r.byName.end()) {
        return nullptr;
    }
    // The index kept between runs names what its file says: only a regular
    // file is handed to FreeType (opening a named pipe would wait for a
    // writer).
    struct stat st;
    const CCPathState there = ccPathState(it->second.file.c_str(), true, &st);
    if (there == kCCPathPresent && !S_ISREG(st.st_mode)) {
        CCLog("text: font file %s is no regular file", it->second.file.c_str());
        return nullptr;
    }
    return openFont(r, it->second);
}

CCTextFont* resolveExact(FontRegistry& r, const char* name)
{
    std::string key = normalise(name);
    auto it = r.resolved.find(key);
    if (it != r.resolved.end()) {
        return it->second;
    }
    CCTextFont* font = nullptr;
    const unsigned long unreadBefore = r.unreadOpens;
    struct stat st;
    const CCPathState there = looksLikeFontFile(name) ? ccPathState(name, true, &st) : kCCPathAbsent;
    if (there == kCCPathUnknown) {
        // A font file that cannot be looked at is no reason to take the name
        // for a family's: the text falls back for now, and a later one
        // tries the file again.
        CCLog("text: cannot read font file %s: %s", name, strerror(errno));
        return nullptr;
    }
    if (there == kCCPathPresent && S_ISREG(st.st_mode)) {
        FontFile f;
        f.file = name;
        font = openFont(r, f);
        if (font == nullptr && r.opened.find(std::make_pair(f.file, f.index)) == r.opened.end()) {
            // Not read (see openFont): nothing remembered for the name.
            return nullptr;
        }
    }
    if (font == nullptr) {
        font = lookUpIndex(r, name);
    }
    for (const Alias& a : kAliases) {
        if (font != nullptr) {
            break;
        }
        if (key == a.name) {
            for (const char* const* c = a.candidates; *c && font == nullptr; ++c) {
                font = lookUpIndex(r, *c);
            }
        }
    }
    // A name whose files could not all be read is resolved again next time:
    // the font it stands for may be readable then.
    if (r.unreadOpens == unreadBefore) {
        r.resolved[key] = font;
    }
    return font;
}

// The desktop's default sans-serif font, else DejaVu Sans.
CCTextFont* resolveSystem(FontRegistry& r)
{
    if (r.systemResolved) {
        return r.systemFont;
    }
    const unsigned long unreadBefore = r.unreadOpens;
    startFontconfig(r);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern != nullptr) {
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FontFile f;
        if (match != nullptr && fcString(match, FC_FILE, 0, &f.file)) {
            FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
            r.systemFont = openFont(r, f);
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    if (r.systemFont == nullptr) {
        r.systemFont = lookUpIndex(r, "DejaVu Sans");
    }
    // Not settled while a file of it could not be read: the next text tries
    // again rather than go without a default font for the run.
    r.systemResolved = r.unreadOpens == unreadBefore;
    CCTextFont* found = r.systemFont;
    if (!r.systemResolved) {
        r.systemFont = nullptr;
    }
    return found;
}

void loadFallbacks(FontRegistry& r)
{
    r.fallbacksLoaded = true;
    startFontconfig(r);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) {
        return;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < set->nfont; ++i) {
        FontFile f;
        FcCharSet* chars = nullptr;
        if (!fcString(set->fonts[i], FC_FILE, 0, &f.file)
            || FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &f.index);
        r.fallbacks.emplace_back(f, FcCharSetCopy(chars));
    }
    FcFontSetDestroy(set);
}

// The font that draws c: the chosen one when it has the character, else the
// first installed font in fontconfig's order that has it, else the chosen one
// (which then draws its missing-glyph box).
CCTextFont* fontFor(FontRegistry& r, CCTextFont* primary, char32_t c, FT_UInt* index)
{
    *index = FT_Get_Char_Index(primary->face, c);
    if (*index != 0) {
        return primary;
    }
    auto it = r.byChar.find(c);
    if (it == r.byChar.end()) {
        if (!r.fallbacksLoaded) {
            loadFallbacks(r);
        }
        CCTextFont* found = nullptr;
        const unsigned long unreadBefore = r.unreadOpens;
        for (auto& fb : r.fallbacks) {
            if (FcCharSetHasChar(fb.second, c)) {
                found = openFont(r, fb.first);
                if (found != nullptr && FT_Get_Char_Index(found->face, c) != 0) {
                    break;
                }
                found = nullptr;
            }
        }
        if (r.unreadOpens != unreadBefore) {
            // A fallback that could not be read is looked for again next time.
            if (found == nullptr) {
                return primary;
            }
            *index = FT_Get_Char_Index(found->face, c);
            return found;
        }
        it = r.byChar.emplace(c, found).first;
    }
    if (it->second == nullptr) {
        return primary;
    }
    *index = FT_Get_Char_Index(it->second->face, c);
    return it->second;
}

bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000;
}

// Scripts where a line may break between any two characters.
bool breaksAnywhere(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
           || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)
           || (c >= 0x20000 && c <= 0x3FFFF);
}

int ceilPixels(long long v26)
{
    return (int)((v26 + 63) >> 6);
}

} // namespace

// A character as drawn in one font at one size: the font that has it (the
// chosen one or a fallback), its glyph and advance and, once drawn, its
// coverage, kept so that the next text in that font draws without FreeType.
struct CCTextGlyph
{
    enum Bitmap
    {
        kNotDrawn,   // no coverage yet
        kKept,       // the coverage is in bits
        kNotKept,    // too large for the cache: rendered at each use
        kNoBitmap,   // FreeType could not render it: nothing is drawn
    };

    CCTextFont* font = nullptr;
    FT_UInt index = 0;
    long long advance = 0; // 26.6
    Bitmap bitmap = kNotDrawn;
    bool mono = false;     // one bit per pixel, else one byte
    int left = 0;          // pen to the bitmap's left edge, pixels
    int top = 0;           // baseline to the bitmap's top row, pixels (up)
    unsigned int width = 0;
    unsigned int rows = 0;
    unsigned int rowBytes = 0;
    std::vector<unsigned char> bits; // rows packed, top row first
    // Its font file could not be read when it was loaded: loaded again at its
    // next use (nothing is drawn for it meanwhile).
    bool unread = false;
};

namespace {

// The glyphs of every (font, size, character) drawn lately, shared by all
// renderers under the text lock. Bounded: a bitmap goes in only while the
// cache holds less than kGlyphCacheBytes, and a renderer that finds the cache
// over its bounds empties it before it starts (no glyph is in use then).
const size_t kGlyphCacheBytes = 8u << 20;
const size_t kGlyphCacheEntries = 1u << 16;
const size_t kLargestKeptBitmap = 64u << 10;
const size_t kGlyphEntryBytes = sizeof(CCTextGlyph) + 64; // with the map's node

struct GlyphKey
{
    CCTextFont* font;
    long long size;
    char32_t c;
    bool operator==(const GlyphKey& o) const { return font == o.font && size == o.size && c == o.c; }
};

struct GlyphKeyHash
{
    size_t operator()(const GlyphKey& k) const
    {
        size_t h = std::hash<const void*>()(k.font);
        h ^= std::hash<long long>()(k.size) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<char32_t>()(k.c) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

struct GlyphCache
{
    std::unordered_map<GlyphKey, CCTextGlyph, GlyphKeyHash> glyphs;
    size_t bytes = 0;
    bool keepBitmaps = true;

    void clear()
    {
        glyphs.clear();
        bytes = 0;
    }
};

GlyphCache& glyphCache()
{
    static GlyphCache* c = new GlyphCache();
    return *c;
}

} // namespace

struct CCTextRenderer::State
{
    CCTextFont* font = nullptr;
    long long size = 0; // 26.6
    int lineHeight = 0;
    int ascender = 0;
};

namespace {

bool applySize(CCTextFont* font, long long size)
{
    if (font->size == size) {
        return true;
    }
    if (FT_Set_Char_Size(font->face, 0, (FT_F26Dot6)size, 72, 72) != 0) {
        return false;
    }
    font->size = size;
    return true;
}

} // namespace

CCTextRenderer::CCTextRenderer()
    : m_lock(registry().mutex), m_state(new State())
{
}

CCTextRenderer::~CCTextRenderer() = default;

void CCTextRenderer::setKeepsGlyphs(bool keep)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    glyphCache().clear();
    glyphCache().keepBitmaps = keep;
}

void CCTextRenderer::setFontIndexFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().indexFile = path;
}

void CCTextRenderer::purgeGlyphCache()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    glyphCache().clear();
}

size_t CCTextRenderer::cachedGlyphBytes()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return glyphCache().bytes;
}

bool CCTextRenderer::setFont(const char* name, float size, FontLookup lookup)
{
    FontRegistry& r = registry();
    m_state->font = nullptr;
    GlyphCache& cache = glyphCache();
    if (!cache.keepBitmaps || cache.bytes > kGlyphCacheBytes
        || cache.glyphs.size() > kGlyphCacheEntries) {
        cache.clear();
    }
    if (!ensureInit(r)) {
        return false;
    }
    CCTextFont* font = name != nullptr && *name ? resolveExact(r, name) : nullptr;
    if (font == nullptr && lookup == kFallbackFont) {
        font = resolveExact(r, "MarkerFelt-Wide");
        if (font == nullptr) {
            font = resolveSystem(r);
        }
    }
    if (font == nullptr) {
        return false;
    }
    if (!(size > 0.0f) || !std::isfinite(size)) {
        size = kDefaultFontSize;
    }
    long long size26 = std::max(1LL, std::min((long long)llroundf(size * 64.0f), 4096LL * 64));
    if (font->stream != nullptr) {
        font->stream->fault = 0;
    }
    if (!applySize(font, size26)) {
        if (font->stream != nullptr && font->stream->fault != 0) {
            CCLog("text: cannot read font file %s: %s", font->file.c_str(), strerror(font->stream->fault));
        } else {
            CCLog("text: font %s cannot be set to size %g", name ? name : "", (double)size);
        }
        return false;
    }
    const FT_Size_Metrics& m = font->face->size->metrics;
    m_state->font = font;
    m_state->size = size26;
    m_state->ascender = (int)((m.ascender + 32) >> 6);
    m_state->lineHeight = std::max(1, ceilPixels(m.height));
    return true;
}

int CCTextRenderer::lineHeight() const
{
    return m_state->lineHeight;
}

CCTextRenderer::Glyph& CCTextRenderer::glyph(char32_t c)
{
    GlyphCache& cache = glyphCache();
    const GlyphKey key{m_state->font, m_state->size, c};
    auto it = cache.glyphs.find(key);
    if (it != cache.glyphs.end() && !it->second.unread) {
        return it->second;
    }
    Glyph g;
    g.font = fontFor(registry(), m_state->font, c, &g.index);
    if (loadGlyph(g, FT_LOAD_DEFAULT)) {
        g.advance = std::max<long long>(0, g.font->face->glyph->advance.x);
    }
    if (it != cache.glyphs.end()) {
        // Loaded again in place: a reference to it stays good.
        it->second = std::move(g);
        return it->second;
    }
    cache.bytes += kGlyphEntryBytes;
    return cache.glyphs.emplace(key, std::move(g)).first->second;
}

bool CCTextRenderer::loadGlyph(Glyph& g, int flags)
{
    CCTextFontStream* stream = g.font->stream;
    if (stream != nullptr) {
        stream->fault = 0;
    }
    // The size too may read the file (its hinting programs). A read that
    // failed fails the load, even where FreeType went on without it.
    const FT_Error error = applySize(g.font, m_state->size) ? FT_Load_Glyph(g.font->face, g.index, flags)
                                                           : FT_Err_Invalid_Size_Handle;
    const int fault = stream != nullptr && stream->fault != 0 ? stream->fault
                      : error == FT_Err_Out_Of_Memory          ? ENOMEM
                                                               : 0;
    if (fault != 0) {
        // The file did not give the glyph, or memory ran short: not drawn
        // now, loaded again next time it is asked for.
        if (fault == ENOMEM) {
            CCLog("text: not enough memory to load a glyph of %s", g.font->file.c_str());
        } else {
            CCLog("text: cannot read font file %s: %s", g.font->file.c_str(), strerror(fault));
        }
        g.unread = true;
        g.bitmap = Glyph::kNoBitmap;
        return false;
    }
    return error == 0;
}

bool CCTextRenderer::keepBitmap(Glyph& g)
{
    if (g.bitmap == Glyph::kNotDrawn && glyphCache().keepBitmaps) {
        if (!loadGlyph(g, FT_LOAD_RENDER)) {
            g.bitmap = Glyph::kNoBitmap;
            return false;
        }
        const FT_GlyphSlot slot = g.font->face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
        const unsigned int rowBytes = mono ? (bm.width + 7) / 8 : bm.width;
        const size_t size = (size_t)rowBytes * bm.rows;
        GlyphCache& cache = glyphCache();
        if (size > kLargestKeptBitmap || cache.bytes + size > kGlyphCacheBytes) {
            // Drawn straight from FreeType at each use.
            g.bitmap = Glyph::kNotKept;
            return false;
        }
        g.mono = mono;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = bm.width;
        g.rows = bm.rows;
        g.rowBytes = rowBytes;
        g.bits.resize(size);
        for (unsigned int row = 0; row < bm.rows; ++row) {
            if (rowBytes > 0) {
                memcpy(&g.bits[(size_t)row * rowBytes], bm.buffer + (long)row * bm.pitch, rowBytes);
            }
        }
        cache.bytes += size;
        g.bitmap = Glyph::kKept;
        return true;
    }
    return g.bitmap == Glyph::kKept;
}

long long CCTextRenderer::kerning(const Glyph& left, const Glyph& right) const
{
    if (left.font != right.font || !FT_HAS_KERNING(left.font->face)) {
        return 0;
    }
    FT_Vector k;
    applySize(left.font, m_state->size);
    if (FT_Get_Kerning(left.font->face, left.index, right.index, FT_KERNING_DEFAULT, &k) != 0) {
        return 0;
    }
    return k.x;
}

void CCTextRenderer::split(const std::u32string& text,
                           std::vector<std::pair<size_t, size_t>>* out) const
{
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == U'\n') {
            out->emplace_back(start, i);
            start = i + 1;
        }
    }
}

void CCTextRenderer::wrap(const char32_t* text, size_t length, long long maxWidth,
                          std::vector<Line>* out)
{
    size_t start = 0;
    for (;;) {
        long long width = 0;
        size_t breakAt = start; // a line may end here (start: no break seen)
        long long breakWidth = 0;
        long long inkWidth = 0; // width without trailing spaces
        const Glyph* prev = nullptr;
        size_t i = start;
        for (; i < length; ++i) {
            char32_t c = text[i];
            const Glyph& g = glyph(c);
            long long step = g.advance + (prev ? kerning(*prev, g) : 0);
            if (isSpace(c)) {
                // Spaces never push a line over; a wrap before them drops them.
                if (i > start && !isSpace(text[i - 1])) {
                    breakAt = i;
                    breakWidth = width;
                }
                width += step;
                prev = &g;
                continue;
            }
            if (breaksAnywhere(c) && i > start) {
                breakAt = i;
                breakWidth = width;
            }
            if (i > start && width + step > maxWidth) {
                break;
            }
            width += step;
            inkWidth = width;
            prev = &g;
            if (breaksAnywhere(c)) {
                breakAt = i + 1;
                breakWidth = width;
            }
        }
        if (i == length) {
            // Trailing spaces may hang past the edge; they never widen a box.
            out->push_back(Line{start, length, width > maxWidth ? inkWidth : width});
            return;
        }
        // The line is full: end it at the last break, or inside the word when
        // the word alone is wider than the line.
        Line line = breakAt > start ? Line{start, breakAt, breakWidth} : Line{start, i, width};
        out->push_back(line);
        start = line.end;
        while (start < length && isSpace(text[start])) {
            ++start;
        }
        if (start == length) {
            return;
        }
    }
}

void CCTextRenderer::measure(const std::u32string& text, int maxWidth, int maxHeight,
                             int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (text.empty()) {
        return; // no line at all, unlike an empty line between two others
    }
    long long limit = (maxWidth > 0 ? maxWidth : kUnlimited) * 64;
    std::vector<std::pair<size_t, size_t>> paragraphs;
    split(text, &paragraphs);
    int w = 0, h = 0;
    const int lh = m_state->lineHeight;
    for (const auto& p : paragraphs) {
        std::vector<Line> lines;
        wrap(text.data() + p.first, p.second - p.first, limit, &lines);
        size_t count = lines.size();
        if (maxHeight > 0) {
            count = std::min(count, (size_t)std::max(1, maxHeight / lh));
        }
        for (size_t i = 0; i < count; ++i) {
            w = std::max(w, ceilPixels(lines[i].width));
        }
        h += (int)count * lh;
    }
    *width = w;
    *height = h;
}

void CCTextRenderer::measurePrefixes(const std::u32string& text, std::vector<int>* widths,
                                     std::vector<int>* heights)
{
    widths->clear();
    heights->clear();
    long long line = 0;
    int widest = 0;
    int lines = 1;
    const Glyph* prev = nullptr;
    for (char32_t c : text) {
        if (c == U'\n') {
            ++lines;
            line = 0;
            prev = nullptr;
        } else {
            const Glyph& g = glyph(c);
            line += g.advance + (prev ? kerning(*prev, g) : 0);
            prev = &g;
            widest = std::max(widest, ceilPixels(line));
        }
        widths->push_back(widest);
        heights->push_back(lines * m_state->lineHeight);
    }
}

namespace {

// Adds glyph coverage (rows of `pitch` bytes, one bit or one byte a pixel)
// to the alpha of white premultiplied pixels.
void blit(const unsigned char* bits, long pitch, unsigned int bitsWide, unsigned int bitsHigh, bool mono,
          int left, int top, unsigned char* rgba, int width, int height)
{
    for (unsigned int row = 0; row < bitsHigh; ++row) {
        int y = top + (int)row;
        if (y < 0 || y >= height) {
            continue;
        }
        // Only the columns inside the bitmap are visited.
        const int from = std::max(0, -left);
        const int to = (int)std::min<long long>((long long)bitsWide, (long long)width - left);
        if (from >= to) {
            continue;
        }
        const unsigned char* src = bits + (long)row * pitch;
        unsigned char* px = rgba + ((size_t)y * width + (left + from)) * 4;
        for (int col = from; col < to; ++col, px += 4) {
            unsigned int v;
            if (mono) {
                v = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
            } else {
                v = src[col];
            }
            if (v == 0) {
                continue; // adds nothing
            }
            unsigned int a = px[3] + v - px[3] * v / 255;
            px[0] = px[1] = px[2] = px[3] = (unsigned char)std::min(255u, a);
        }
    }
}

} // namespace

void CCTextRenderer::draw(const std::u32string& text, unsigned char* rgba, int width, int height,
                          int top, int hAlign)
{
    std::vector<std::pair<size_t, size_t>> paragraphs;
    split(text, &paragraphs);
    const int lh = m_state->lineHeight;
    int y = top;
    bool first = true;
    for (const auto& p : paragraphs) {
        std::vector<Line> lines;
        const char32_t* para = text.data() + p.first;
        wrap(para, p.second - p.first, (long long)width * 64, &lines);
        for (const Line& line : lines) {
            if (!first && y + lh > height) {
                return;
            }
            first = false;
            int lineWidth = ceilPixels(line.width);
            int x = 0;
            if (hAlign == 2) {
                x = width - lineWidth;
            } else if (hAlign == 3) {
                x = (width - lineWidth) / 2;
            }
            long long pen = (long long)x * 64;
            int baseline = y + m_state->ascender;
            const Glyph* prev = nullptr;
            for (size_t i = line.begin; i < line.end; ++i) {
                Glyph& g = glyph(para[i]);
                if (prev) {
                    pen += kerning(*prev, g);
                }
                prev = &g;
                if (keepBitmap(g)) {
                    blit(g.bits.data(), (long)g.rowBytes, g.width, g.rows, g.mono,
                         (int)(pen >> 6) + g.left, baseline - g.top, rgba, width, height);
                } else if (g.bitmap != Glyph::kNoBitmap && loadGlyph(g, FT_LOAD_RENDER)) {
                    const FT_GlyphSlot slot = g.font->face->glyph;
                    const FT_Bitmap& bm = slot->bitmap;
                    blit(bm.buffer, (long)bm.pitch, bm.width, bm.rows, bm.pixel_mode == FT_PIXEL_MODE_MONO,
                         (int)(pen >> 6) + slot->bitmap_left, baseline - slot->bitmap_top, rgba, width,
                         height);
                }
                pen += g.advance;
            }
            y += lh;
        }
    }
}

NS_CC_END
