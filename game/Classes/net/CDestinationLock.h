#ifndef GAME_NET_CDESTINATIONLOCK_H
#define GAME_NET_CDESTINATIONLOCK_H

#include <string>

// The lock of a file that a download writes in place (a resumable one):
// a lock file beside it, "FILE.tdl", held (flock) by one download at a time
// in all launches and threads and removed when let go. A second download of
// the same file does not wait: it fails at once with a line on standard
// output, and the first one's bytes are never mixed with its own.
class CDestinationLock
{
public:
    CDestinationLock() = default;
    ~CDestinationLock() { release(); }
    CDestinationLock(const CDestinationLock&) = delete;
    CDestinationLock& operator=(const CDestinationLock&) = delete;

    // False (with the line) when another download holds it or the lock file
    // cannot be made.
    bool take(const std::string& path);
    void release();

private:
    int m_fd = -1;
    std::string m_name;
};

#endif
