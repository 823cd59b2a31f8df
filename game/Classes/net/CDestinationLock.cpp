/*
 * Holds at most one lock file per object: the descriptor and name are set together on success and
 * cleared together on release.
 */
#include "CDestinationLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CCFileOpen.h"
#include "SiblingPath.h"

bool CDestinationLock::take(const std::string& path)
{
    // An earlier lock is let go first, so it is gone even when this attempt fails.
    release();
    const std::string name = siblingPath(path, ".tdl");
    m_fd = engine2d::ccTryLockFile(name);
    if (m_fd < 0)
    {
        if (errno == EWOULDBLOCK)
        {
            printf("downloadFile: [%s] is being written by another download; nothing done\n", path.c_str());
        }
        else
        {
            printf("downloadFile: cannot lock [%s]: %s\n", name.c_str(), strerror(errno));
        }
        return false;
    }
    m_name = name;
    return true;
}

void CDestinationLock::release()
{
    // With -1 nothing is held, so repeated calls, the destructor's included, do nothing.
    if (m_fd >= 0)
    {
        engine2d::ccUnlockFile(m_fd, m_name);
        m_fd = -1;
        m_name.clear();
    }
}
