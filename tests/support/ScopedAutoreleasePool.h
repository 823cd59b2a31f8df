#ifndef TARVEX_TEST_SCOPED_AUTORELEASE_POOL_H
#define TARVEX_TEST_SCOPED_AUTORELEASE_POOL_H

#include "CCAutoreleasePool.h"

// A pool of the test's own: objects autoreleased while it lives are released
// when it goes, not by whichever later test drains the shared pool. Declare it
// after what those objects point at (a log, say), so it goes first.
class ScopedAutoreleasePool
{
public:
    ScopedAutoreleasePool() { engine2d::CCPoolManager::sharedPoolManager()->push(); }
    ~ScopedAutoreleasePool() { engine2d::CCPoolManager::sharedPoolManager()->pop(); }
    ScopedAutoreleasePool(const ScopedAutoreleasePool&) = delete;
    ScopedAutoreleasePool& operator=(const ScopedAutoreleasePool&) = delete;
};

#endif
