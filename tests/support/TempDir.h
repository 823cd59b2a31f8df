#ifndef TARVEX_TEST_TEMP_DIR_H
#define TARVEX_TEST_TEMP_DIR_H

#include <string>

// A fresh directory below the test process's folder in the system's
// temporary folder, removed with its contents when the object goes away.
// The process's folder (root()) holds the TempDirs of the processes it
// starts too, and goes with whatever is left in it when the process exits:
// a test leaves nothing behind, pass or fail, also when a process it started
// ended without unwinding.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder that holds this process's TempDirs.
    static std::string root();

    // The directory's path, without a trailing slash.
    const std::string& path() const { return m_path; }
    // path() + "/" + relative.
    std::string file(const std::string& relative) const;
    // Writes bytes to a file below the directory, creating folders on the way.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string m_path;
};

#endif
