/*
 * Checks how the keypad dispatcher holds its delegates, by following their retain counts. Adding a
 * delegate wraps it in a handler that retains it, and removing it drops one handler. A handler
 * without a delegate ends the program.
 */
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "CCKeypadDispatcher.h"
#include "CCKeypadHandler.h"

using namespace engine2d;

namespace {

class KeyReceiver : public CCObject, public CCKeypadDelegate
{
};

// Empties the current autorelease pool, so that references waiting there do not blur the counts
// checked afterwards.
void drain()
{
    CCPoolManager::sharedPoolManager()->pop();
}

TEST(KeypadDispatcherTest, AddsWithoutDuplicateCheckAndRemovesTheFirstHandler)
{
    CCKeypadDispatcher* dispatcher = new CCKeypadDispatcher();
    KeyReceiver* a = new KeyReceiver();
    KeyReceiver* b = new KeyReceiver();

    dispatcher->addDelegate(a);
    dispatcher->addDelegate(b);
    dispatcher->addDelegate(a);
    dispatcher->addDelegate(NULL);
    drain();
    EXPECT_EQ(3u, dispatcher->getHandlers()->count());
    EXPECT_EQ(2u, dispatcher->countHandlersOf(a));
    // One reference is the test's own and two come from the two handlers of a.
    EXPECT_EQ(3u, a->retainCount());

    dispatcher->removeDelegate(a);
    EXPECT_EQ(1u, dispatcher->countHandlersOf(a));
    EXPECT_EQ(2u, a->retainCount());
    // The remaining handler of a is the later one: b comes first now.
    EXPECT_EQ(b, static_cast<CCKeypadHandler*>(dispatcher->getHandlers()->objectAtIndex(0))->getDelegate());

    // Removing a delegate that was never added, or NULL, leaves the list as it is.
    KeyReceiver* never = new KeyReceiver();
    dispatcher->removeDelegate(never);
    dispatcher->removeDelegate(NULL);
    EXPECT_EQ(2u, dispatcher->getHandlers()->count());

    // The keys themselves do nothing by default.
    a->keyBackClicked();
    a->keyMenuClicked();

    // Destroying the dispatcher frees its handlers, which leaves just the test's own references.
    dispatcher->release();
    EXPECT_EQ(1u, a->retainCount());
    EXPECT_EQ(1u, b->retainCount());
    a->release();
    b->release();
    never->release();
}

TEST(KeypadDispatcherDeathTest, HandlerWithoutDelegateStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CCKeypadHandler::handlerWithDelegate(NULL), "wrong delegate");
}

} // namespace
