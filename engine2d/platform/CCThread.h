#ifndef ENGINE2D_PLATFORM_THREAD_H
#define ENGINE2D_PLATFORM_THREAD_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// The per-thread platform pool that worker threads create at start. Linux has
// no platform-level pools (engine objects never enter pools off the main
// thread), so this only records that the pool was asked for.
class CC_DLL CCThread
{
public:
    CCThread() : m_pAutoreasePool(NULL) {}
    ~CCThread();

    void createAutoreleasePool();
    bool hasAutoreleasePool() const { return m_pAutoreasePool != NULL; }

private:
    CCThread(const CCThread&);
    CCThread& operator=(const CCThread&);
    void* m_pAutoreasePool;
};

NS_CC_END

#endif
