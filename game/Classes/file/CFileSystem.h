#ifndef TARVEX_CFILESYSTEM_H
#define TARVEX_CFILESYSTEM_H

#include <string>

#include "CCFileUtils.h"

// The game's file-system service and the engine's file-system hook: a script
// function may decide the real path of every file the engine reads; the
// game folder "zkplay/mrtb/" is made in the writable directory; map path
// macros are expanded here.
class CFileSystem : public engine2d::CCFileSystemInterface
{
public:
    static CFileSystem* getInstance();
    bool init();

    // Hook operations.
    virtual const char* getRealFilePath(const char* path);
    virtual void addDownTask(int type, const char* url, const char* path, int handler);

    void registerScriptPathHandler(int handler);
    void unregisterScriptPathHandler();
    int getScriptPathHandler() const { return m_nScriptPathHandler; }

    // Expands a leading "<p_n>", "<pub>", "<cur>" or "<map>" macro. The result
    // lives in one buffer that the next call overwrites; NULL for a path
    // without a leading macro or one whose expansion would not fit.
    static const char* translatePath(const char* mapName, const char* curPath, const char* path);

    // Creates each "/"-separated folder of dir below base (existing folders are
    // fine). 0 when dir is empty or NULL, or when a folder could not be made;
    // 1 otherwise. The working directory is never changed.
    static int mkdirs(const char* base, const char* dir);
    // The same relative to the working directory (or absolute).
    static int mkdirs(const char* dir);

    static char* uniformPath(char* path);
    static char* uniformPath(char* path, unsigned long len);
    static bool fileExist(const char* path);
    static int rename(const char* from, const char* to);
    static std::string getFileName(std::string name);
    static std::string getPlainText(std::string xml);

    static int getTargetSDK() { return 14; }
    static int getAeraLanguage() { return 1; }
    static void gotoUpdateSetup(const char*) {}
    static void setServerAeraID(int) {}
    static std::string getDeviceModel() { return ""; }
    static std::string getDeviceVerSDK() { return ""; }
    static std::string getDeviceVerCode() { return ""; }

    // The game folder below the writable directory.
    static const char* gameFolder() { return "zkplay/mrtb/"; }

private:
    CFileSystem();
    int m_nScriptPathHandler;
    std::string m_strMappedPath;   // keeps the handler's answer alive for the caller
};

#endif
