#ifndef ENGINE2D_FILE_SYSTEM_INTERFACE_H
#define ENGINE2D_FILE_SYSTEM_INTERFACE_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// The game file system's hook into CCFileUtils: it decides the real path of
// every file the engine reads or maps, and queues download tasks. The file
// utilities do not own the hook and never delete it through this interface.
class CC_DLL CCFileSystemInterface
{
public:
    // The path to use instead of pszPath (which may be pszPath itself). The
    // result may be a download-first path: a URL, "|" and a local path.
    virtual const char* getRealFilePath(const char* pszPath) = 0;
    // Queues a download of url to path; the script handler id is called
    // when it finishes.
    virtual void addDownTask(int type, const char* url, const char* path, int handler) = 0;

protected:
    ~CCFileSystemInterface() {}
};

NS_CC_END

#endif
