/*
 * Maps, expands and creates paths for the game and the engine. The first getInstance() call builds
 * the one object and runs init(), which makes the game folder and a marker file in the writable
 * directory. After that, getRealFilePath() passes each path to a script function if one is
 * registered, and the handler id is the state that the register, unregister and lookup methods
 * share. The remaining path helpers are static and need no instance.
 */
#include "CFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CCCommon.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "CCScriptSupport.h"
#include "CNetSystem.h"
#include "tinyxml.h"

USING_NS_CC;

namespace {
// Bounds both the paths mkdirs() accepts and the buffer of translatePath(), terminator included.
const size_t kMaxPath = 1024;

// Creates one folder; an existing folder is not an error.
bool makeFolder(const std::string& path)
{
    // Creating first and asking afterwards leaves no gap in which another thread or process could
    // make the folder between a check and the call.
    if (ccMakeFolder(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (ccStatPath(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // Something else holds the name: the caller's line names that.
        errno = ENOTDIR;
        return false;
    }
    return true;
}

CCScriptEngineProtocol* scriptEngine()
{
    return CCScriptEngineManager::sharedManager()->getScriptEngine();
}
} // namespace

CFileSystem* CFileSystem::getInstance()
{
    static CFileSystem* s_instance = nullptr;
    if (!s_instance) {
        // The pointer is stored before init() runs, so a getInstance() call made during init()
        // gets this object instead of building a second one.
        s_instance = new CFileSystem();
        s_instance->init();
    }
    return s_instance;
}

CFileSystem::CFileSystem()
    : m_nScriptPathHandler(0)
{
}

bool CFileSystem::init()
{
    std::string folder = gameFolder();
    folder.erase(folder.size() - 1);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    const std::string writable = CCFileUtils::sharedFileUtils()->getWriteablePath();
    mkdirs(writable.c_str(), folder.c_str());
    // Nothing is put between the two parts, so the writable path has to end in a slash;
    // gameFolder() brings its own trailing one.
    const std::string marker = writable + gameFolder() + "pfsdata.dat";
    if (!fileExist(marker.c_str())) {
        // Made only where nothing is: never through a link left at the name.
        const int fd = ccOpenPath(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) close(fd);
    }
    return true;
}

const char* CFileSystem::getRealFilePath(const char* path)
{
    // Without a handler, a path or a script engine the caller gets its own pointer back, not a
    // copy.
    if (!m_nScriptPathHandler || !path) {
        return path;
    }
    CCScriptEngineProtocol* engine = scriptEngine();
    if (!engine) {
        return path;
    }
    const char* mapped = engine->executePathEvent(m_nScriptPathHandler, path);
    // The answer is copied because the engine's string need not outlive the call. The returned
    // pointer holds until the next mapped lookup, and a null answer becomes an empty path.
    m_strMappedPath = mapped ? mapped : "";
    return m_strMappedPath.c_str();
}

void CFileSystem::addDownTask(int type, const char* url, const char* path, int handler)
{
    CNetSystem::getInstance()->addDownTask(type, url, path, handler);
}

void CFileSystem::registerScriptPathHandler(int handler)
{
    // The old handler is released first, since its id would be lost once overwritten.
    unregisterScriptPathHandler();
    m_nScriptPathHandler = handler;
}

void CFileSystem::unregisterScriptPathHandler()
{
    if (m_nScriptPathHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) {
            engine->removeScriptHandler(m_nScriptPathHandler);
        }
        // The id is cleared even when the script engine is gone, so later lookups return paths
        // unmapped.
        m_nScriptPathHandler = 0;
    }
}

const char* CFileSystem::translatePath(const char* mapName, const char* curPath, const char* path)
{
    static char s_buffer[kMaxPath];
    // Every macro is five characters long, so a shorter path cannot hold one, and path + 5 below
    // stays inside the string.
    if (!path || strlen(path) < 5) {
        return NULL;
    }
    const char* rest = path + 5;
    const bool restHasSlash = rest[0] == '/';
    std::string out;
    if (strncmp(path, "<p_n>", 5) == 0) {
        out = std::string("data/map/pub/") + (mapName ? mapName : "");
        // Both spellings give one slash: with map "m1", "<p_n>/a.png" and "<p_n>a.png" both become
        // "data/map/pub/m1/a.png".
        if (!restHasSlash) out += "/";
    } else if (strncmp(path, "<pub>", 5) == 0) {
        out = restHasSlash ? "data/map/pub" : "data/map/pub/";
    } else if (strncmp(path, "<cur>", 5) == 0) {
        out = curPath ? curPath : "";
        // curPath is expected to end in a slash, which is dropped when the rest brings its own:
        // "data/x/" with "<cur>/a.png" gives "data/x/a.png".
        if (restHasSlash && !out.empty()) out.erase(out.size() - 1);
    } else if (strncmp(path, "<map>", 5) == 0) {
        out = restHasSlash ? "data/map" : "data/map/";
    } else {
        return NULL;
    }
    out += rest;
    // The longest result is 1023 characters, which leaves one byte for the terminator copied
    // below.
    if (out.size() >= sizeof(s_buffer)) {
        return NULL;
    }
    memcpy(s_buffer, out.c_str(), out.size() + 1);
    return s_buffer;
}

int CFileSystem::mkdirs(const char* base, const char* dir)
{
    if (!dir || !*dir) {
        printf("mkdirs: strlen(dir) is 0 or dir is NULL.\n");
        errno = EINVAL;
        return 0;
    }
    std::string prefix = base ? base : "";
    if (!prefix.empty() && prefix.back() != '/') prefix += "/";
    return mkdirs((prefix + dir).c_str());
}

int CFileSystem::mkdirs(const char* dir)
{
    if (!dir || !*dir) {
        printf("mkdirs: strlen(dir) is 0 or dir is NULL.\n");
        errno = EINVAL;
        return 0;
    }
    const std::string path = dir;
    if (path.size() >= kMaxPath) {
        printf("mkdirs: path too long.\n");
        errno = ENAMETOOLONG;
        return 0;
    }
    // Every prefix ending before a "/" (but the leading one), then the whole.
    for (size_t i = 1; i < path.size(); ++i) {
        // A run of slashes counts once: "a//b/c" makes "a", then "a//b", and the line after the
        // loop makes "a//b/c". A failure stops here with errno from makeFolder(), and the folders
        // already made stay.
        if (path[i] == '/' && path[i - 1] != '/') {
            if (!makeFolder(path.substr(0, i))) return 0;
        }
    }
    // With a trailing slash the loop has already made the last folder.
    if (path.back() != '/' && !makeFolder(path)) return 0;
    return 1;
}

char* CFileSystem::uniformPath(char* path)
{
    if (!path) return path;
    for (char* p = path; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
    return path;
}

char* CFileSystem::uniformPath(char* path, unsigned long len)
{
    if (!path) return path;
    // Stops at len or at the terminator, whichever comes first, so the buffer need not be
    // terminated within len bytes.
    for (unsigned long i = 0; i < len && path[i]; ++i) {
        if (path[i] == '\\') path[i] = '/';
    }
    return path;
}

bool CFileSystem::fileExist(const char* path)
{
    return path && ccPathState(path, true) == kCCPathPresent;
}

int CFileSystem::rename(const char* from, const char* to)
{
    if (!from || !to) return -1;
    return ccRenamePath(from, to);
}

std::string CFileSystem::getFileName(std::string name)
{
    return name;
}

std::string CFileSystem::getPlainText(std::string xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.Error()) {
        printf("CFileSystem::parseXMLString Parse error\n");
        return "";
    }
    std::string text;
    // Only top-level "text" elements count, joined without a separator:
    // "<text>a</text><text>b</text>" gives "ab".
    for (TiXmlElement* e = doc.FirstChildElement("text"); e; e = e->NextSiblingElement("text")) {
        // GetText() returns null for an element that does not start with text; such an element
        // adds nothing.
        if (const char* t = e->GetText()) text += t;
    }
    return text;
}
