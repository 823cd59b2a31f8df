#include "CCFileUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCString.h"

NS_CC_BEGIN

namespace {

CCFileUtils* s_pFileUtils = NULL;
std::atomic<bool> s_bPopupNotify(true);
std::string s_resourceRoot;
std::string s_writeablePath;

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool isExistingFile(const std::string& path)
{
    return ccPathState(path.c_str(), true) == kCCPathPresent;
}

std::string withSlash(std::string dir)
{
    if (!dir.empty() && dir[dir.size() - 1] != '/') {
        dir += '/';
    }
    return dir;
}

// Creates every missing folder of an absolute path.
void makeFolders(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (ccMakeFolder(part.c_str(), 0777) != 0 && errno != EEXIST) {
                CCLog("CCFileUtils: cannot create the folder %s: %s", part.c_str(), strerror(errno));
                return;
            }
        }
    }
}

std::string currentFolder()
{
    char buf[4096];
    if (getcwd(buf, sizeof(buf)) == NULL) {
        return "./";
    }
    return withSlash(buf);
}

const char* autoreleasedText(const std::string& text)
{
    return CCString::create(text)->getCString();
}

} // namespace

CCFileUtils* CCFileUtils::sharedFileUtils()
{
    if (s_pFileUtils == NULL) {
        s_pFileUtils = new CCFileUtils();
    }
    return s_pFileUtils;
}

void CCFileUtils::purgeFileUtils()
{
    delete s_pFileUtils;
    s_pFileUtils = NULL;
}

void CCFileUtils::purgeCachedEntries()
{
}

CCFileUtils::CCFileUtils() : m_pFileSystem(NULL) {}

void CCFileUtils::setResourceRoot(const char* root)
{
    s_resourceRoot = root ? root : "";
}

std::string CCFileUtils::getResourceRoot()
{
    if (s_resourceRoot.empty()) {
        return currentFolder();
    }
    if (isAbsolutePath(s_resourceRoot)) {
        return withSlash(s_resourceRoot);
    }
    return currentFolder() + withSlash(s_resourceRoot);
}

void CCFileUtils::setWriteablePath(const char* dir)
{
    s_writeablePath = dir ? dir : "";
}

void CCFileUtils::setResourceDirectory(const char* pszResourceDirectory)
{
    m_obDirectory = pszResourceDirectory ? pszResourceDirectory : "";
    m_obDirectory = withSlash(m_obDirectory);
}

const char* CCFileUtils::getResourceDirectory()
{
    return m_obDirectory.c_str();
}

const char* CCFileUtils::fullPathFromRelativePath(const char* pszRelativePath)
{
    CCAssert(pszRelativePath != NULL, "CCFileUtils: Invalid path");
    std::string path = pszRelativePath;
    if (isAbsolutePath(path)) {
        return pszRelativePath;
    }

    // Split into the folder part and the last component, as the bundle
    // lookup does, and search below the resource directory first.
    std::string folder, name = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    if (!name.empty()) {
        const std::string root = getResourceRoot();
        const std::string candidates[] = {
            root + m_obDirectory + folder + name,
            root + folder + name,
        };
        for (const std::string& candidate : candidates) {
            // A candidate that cannot be looked at (an I/O error, say) may
            // be there: it is the answer, and reading it says what failed,
            // rather than another file being found in its place.
            if (ccPathState(candidate.c_str(), true) != kCCPathAbsent) {
                return autoreleasedText(candidate);
            }
        }
    }
    return pszRelativePath;
}

const char* CCFileUtils::fullPathFromRelativeFile(const char* pszFilename, const char* pszRelativeFile)
{
    std::string relativeFile = fullPathFromRelativePath(pszRelativeFile);
    size_t slash = relativeFile.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return autoreleasedText(folder + (pszFilename ? pszFilename : ""));
}

namespace {

// An absolute path with its "." and ".." parts resolved and no repeated or
// trailing "/" (".." at the top stays at "/").
std::string normalisedPath(const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t slash = absolute.find('/', start);
        size_t end = slash == std::string::npos ? absolute.size() : slash;
        std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

bool isBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/") {
        return true;
    }
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The writable directory as getWriteablePath() names it, without making it.
std::string writeablePathUnmade()
{
    std::string dir = s_writeablePath;
    if (dir.empty()) {
        const char* env = getenv("TARVEX_WRITABLE_DIR");
        if (env && *env) {
            dir = env;
        }
    }
    if (dir.empty()) {
        const char* xdg = getenv("XDG_DATA_HOME");
        if (xdg && *xdg == '/') {
            dir = withSlash(xdg) + "tarvex";
        } else {
            const char* home = getenv("HOME");
            dir = std::string(home && *home ? home : "/tmp") + "/.local/share/tarvex";
        }
    }
    if (!isAbsolutePath(dir)) {
        dir = currentFolder() + dir;
    }
    return dir;
}

} // namespace

bool CCFileUtils::isInsideGameFolders(const std::string& path, const char* pszNamedIn)
{
    const std::string root = getResourceRoot();
    const std::string resolved = normalisedPath(isAbsolutePath(path) ? path : root + path);
    std::vector<std::string> folders;
    folders.push_back(normalisedPath(root));
    folders.push_back(normalisedPath(writeablePathUnmade()));
    if (pszNamedIn && *pszNamedIn) {
        std::string file = pszNamedIn;
        if (!isAbsolutePath(file)) {
            file = root + file;
        }
        size_t slash = file.rfind('/');
        folders.push_back(normalisedPath(file.substr(0, slash)));
    }
    for (const std::string& folder : folders) {
        if (isBelow(resolved, folder)) {
            return true;
        }
    }
    CCLog("CCFileUtils: %s names %s, outside the game's folders", pszNamedIn ? pszNamedIn : "a file", path.c_str());
    return false;
}

const char* CCFileUtils::getRealFilePath(const char* pszPath)
{
    if (m_pFileSystem) {
        return m_pFileSystem->getRealFilePath(pszPath);
    }
    return pszPath;
}

unsigned char* CCFileUtils::getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize)
{
    return readThroughHook(pszFileName, pszMode, pSize, true);
}

unsigned char* CCFileUtils::probeFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize)
{
    return readThroughHook(pszFileName, pszMode, pSize, false);
}

unsigned char* CCFileUtils::readThroughHook(const char* pszFileName, const char* pszMode, unsigned long* pSize,
                                            bool bAlertOnFailure)
{
    CCAssert(pszFileName != NULL && pSize != NULL && pszMode != NULL, "Invalid parameters.");
    const char* pszRealPath = getRealFilePath(pszFileName);
    if (pszRealPath == NULL) {
        *pSize = 0;
        CCLog("CCFileUtils: the file system gave no path for %s", pszFileName);
        errno = ENOENT;
        return NULL;
    }
    // Copy: the hook's answer may live in a buffer that the read could reuse.
    std::string realPath = pszRealPath;
    unsigned char* pBuffer = _getFileData(realPath.c_str(), pszMode, pSize);
    if (pBuffer == NULL && bAlertOnFailure && isPopupNotify()) {
        // The read's fault is the caller's to see, whatever the alert does.
        const int fault = errno;
        // Say where the file was looked for: a missing picture is most often
        // a name or a resource root that is not what the game thinks.
        std::string msg = "Get data from file(" + realPath + ") failed!";
        if (!ccIsAbsence(fault)) {
            msg += std::string(" The file could not be read (") + strerror(fault)
                   + "); check that it is a readable regular file.";
        } else if (isAbsolutePath(realPath)) {
            msg += " No such file: looked for " + realPath + "; check the name.";
        } else {
            const std::string root = getResourceRoot();
            msg += " No such file: looked for " + root + m_obDirectory + realPath;
            if (!m_obDirectory.empty()) {
                msg += " and " + root + realPath;
            }
            msg += "; check the name and the resource root (--root).";
        }
        CCMessageBox(msg.c_str(), "Notification");
        errno = fault;
    }
    return pBuffer;
}

unsigned char* CCFileUtils::_getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize)
{
    CCAssert(pszFileName != NULL && pSize != NULL && pszMode != NULL, "Invalid parameters.");
    *pSize = 0;
    // Only regular files: a folder or a device has no length to trust, and
    // a named pipe is checked before it is opened for good (opening one to
    // read waits for a writer). Files are read as bytes whatever the mode.
    const int fd = ccOpenRegularFile(pszFileName);
    if (fd < 0) {
        const int fault = errno;
        if (fault == EINVAL) {
            CCLog("CCFileUtils: %s is no regular file; it is not read", pszFileName);
        } else if (!ccIsAbsence(fault) && fault != EISDIR) {
            CCLog("CCFileUtils: cannot open %s: %s", pszFileName, strerror(fault));
        }
        errno = fault;
        return NULL;
    }
    struct stat st;
    if (ccStatFd(fd, &st) != 0) {
        const int fault = errno;
        CCLog("CCFileUtils: cannot read %s: %s", pszFileName, strerror(fault));
        close(fd);
        errno = fault;
        return NULL;
    }
    const unsigned long length = (unsigned long)st.st_size;
    unsigned char* pBuffer = new (std::nothrow) unsigned char[length > 0 ? length : 1];
    if (pBuffer == NULL) {
        CCLog("CCFileUtils: no memory for the %lu bytes of %s", length, pszFileName);
        close(fd);
        errno = ENOMEM;
        return NULL;
    }
    // Every byte the file had when it was looked at, or a failure: a read
    // that the disk fails is never taken for a shorter file. A file cut
    // while it is read gives what it still held.
    unsigned long done = 0;
    while (done < length) {
        const ssize_t n = ccReadSome(fd, pBuffer + done, length - done);
        if (n < 0) {
            const int fault = errno;
            CCLog("CCFileUtils: cannot read %s: %s", pszFileName, strerror(fault));
            delete[] pBuffer;
            close(fd);
            errno = fault;
            return NULL;
        }
        if (n == 0) {
            break;
        }
        done += (unsigned long)n;
    }
    close(fd);
    *pSize = done;
    return pBuffer;
}

void CCFileUtils::addDownTask(int type, const char* url, const char* path, int handler)
{
    if (m_pFileSystem) {
        m_pFileSystem->addDownTask(type, url, path, handler);
    }
}

void CCFileUtils::setFileSystemInterface(CCFileSystemInterface* pFileSystem)
{
    m_pFileSystem = pFileSystem;
}

CCFileSystemInterface* CCFileUtils::getFileSystemInterface() const
{
    return m_pFileSystem;
}

bool CCFileUtils::isPopupNotify()
{
    return s_bPopupNotify.load();
}

void CCFileUtils::setPopupNotify(bool bNotify)
{
    s_bPopupNotify.store(bNotify);
}

std::string CCFileUtils::getWriteablePath()
{
    std::string dir = withSlash(writeablePathUnmade());
    if (!isExistingFile(dir)) {
        makeFolders(dir.substr(0, dir.size() - 1));
    }
    return dir;
}

std::string CCFileUtils::getResourcePath()
{
    return "";
}

NS_CC_END
