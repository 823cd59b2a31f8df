#ifndef ENGINE2D_FILE_UTILS_H
#define ENGINE2D_FILE_UTILS_H

// Resource paths, whole-file reads, the writable directory and the game file
// system's hook.
//
// Resources live below the resource root, the folder that holds "sdata"
// (the current folder unless the application sets another at start-up). The
// writable directory is, by priority: the one set with setWriteablePath, the
// environment variable TARVEX_WRITABLE_DIR, $XDG_DATA_HOME/tarvex/ or
// ~/.local/share/tarvex/. It is created when first asked for.

#include <string>

#include "CCFileSystemInterface.h"

NS_CC_BEGIN

class CCArray;
class CCDictionary;

class CC_DLL CCFileUtils
{
public:
    static CCFileUtils* sharedFileUtils();
    // Deletes the singleton; the next call creates one without a hook.
    static void purgeFileUtils();
    void purgeCachedEntries();

    // Process-wide settings, kept across purges.
    // The folder that holds "sdata"; NULL or "" means the current folder.
    static void setResourceRoot(const char* root);
    // Absolute, ending with "/".
    static std::string getResourceRoot();
    // NULL or "" goes back to the environment's choice.
    static void setWriteablePath(const char* dir);

    // A relative folder inside the resource root searched first; stored with
    // a trailing "/" unless empty.
    void setResourceDirectory(const char* pszResourceDirectory);
    const char* getResourceDirectory();

    // The full path of a resource: an absolute path as it is; otherwise the
    // first existing file among root + resource directory + path and root +
    // path; otherwise the input unchanged. Does not call the hook. The result
    // lives until the current autorelease pool is drained.
    const char* fullPathFromRelativePath(const char* pszRelativePath);
    // pszFilename next to the resource pszRelativeFile. Lives until the pool drains.
    const char* fullPathFromRelativeFile(const char* pszFilename, const char* pszRelativeFile);

    // Paths named by the contents of files (a font's page, a tile set's
    // image, a sheet's texture, a layout's files) may not lead out of the
    // game's folders: the resource root, the writable directory, and the
    // folder of the file that names them (pszNamedIn, when given). The path
    // is taken against the resource root when relative and its "." and ".."
    // parts are resolved before the check. False with a log line when it
    // leads elsewhere.
    static bool isInsideGameFolders(const std::string& path, const char* pszNamedIn);

    // The hook's real path for pszPath, or pszPath without a hook.
    const char* getRealFilePath(const char* pszPath);

    // Reads the whole file at the hook's real path of pszFileName. Returns a
    // new[] buffer (freed by the caller with delete[]) and its length in
    // *pSize, or NULL with *pSize 0 and errno set: ENOENT or ENOTDIR when
    // nothing is there, EISDIR or EINVAL for what is no regular file, and
    // any other value when the file could not be opened or read whole (an
    // I/O error is never taken for a shorter file; it is logged with the
    // file's name). Main thread only (the hook may call the scripts). A
    // failure shows the "Notification" alert while popup notify is on.
    unsigned char* getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize);
    // The same read through the hook for a path that may well be missing (a
    // candidate of a search): a miss is no failure and shows no alert.
    unsigned char* probeFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize);
    // The same read without the hook and without any alert; safe on any thread.
    unsigned char* _getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize);

    // Forwards to the hook; nothing without one.
    void addDownTask(int type, const char* url, const char* path, int handler);

    // The hook is not owned; NULL removes it.
    void setFileSystemInterface(CCFileSystemInterface* pFileSystem);
    CCFileSystemInterface* getFileSystemInterface() const;

    static bool isPopupNotify();
    static void setPopupNotify(bool bNotify);

    // The writable directory, ending with "/".
    std::string getWriteablePath();
    // Always "".
    std::string getResourcePath();

private:
    CCFileUtils();
    CCFileUtils(const CCFileUtils&);
    CCFileUtils& operator=(const CCFileUtils&);
    unsigned char* readThroughHook(const char* pszFileName, const char* pszMode, unsigned long* pSize,
                                   bool bAlertOnFailure);

    std::string m_obDirectory;
    CCFileSystemInterface* m_pFileSystem;
};

// The property list at the full path of pszFileName (hook applied) as a new
// dictionary or array owned by the caller (not autoreleased). A missing or
// malformed file, or a root of the other kind, gives an empty container.
CCDictionary* ccFileUtils_dictionaryWithContentsOfFileThreadSafe(const char* pFileName);
CCArray* ccFileUtils_arrayWithContentsOfFileThreadSafe(const char* pFileName);

NS_CC_END

#endif
