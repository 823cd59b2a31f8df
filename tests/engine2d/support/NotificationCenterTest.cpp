#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCNotificationCenter.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// A target that records each call as "<name>:<argument>" and can run an
// action inside its call.
class Listener : public CCObject
{
public:
    Listener(const std::string& name, std::vector<std::string>* log) : m_name(name), m_log(log) {}

    void onNotify(CCObject* arg)
    {
        m_log->push_back(m_name + ":" + describe(arg));
        if (m_action) {
            m_action();
        }
    }
    void onOther(CCObject* arg) { m_log->push_back(m_name + "-other:" + describe(arg)); }

    static std::string describe(CCObject* o);

    std::function<void()> m_action;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class Sender : public CCObject
{
public:
    explicit Sender(const std::string& n) : name(n) {}
    std::string name;
};

std::string Listener::describe(CCObject* o)
{
    if (o == NULL) {
        return "null";
    }
    Sender* s = dynamic_cast<Sender*>(o);
    return s ? s->name : "?";
}

typedef std::vector<std::string> Calls;

class NotificationCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCPoolManager::purgePoolManager();
        CCNotificationCenter::purgeNotificationCenter();
        center = CCNotificationCenter::sharedNotificationCenter();
    }
    void TearDown() override
    {
        CCNotificationCenter::purgeNotificationCenter();
        CCPoolManager::purgePoolManager();
    }

    CCNotificationCenter* center = nullptr;
    Calls calls;
    Sender A{"A"}, B{"B"};
};

TEST_F(NotificationCenterTest, SenderFilterDecidesWhoIsCalledAndWithWhat)
{
    struct Case { Sender* filter; Sender* posted; const char* expected; };
    const Case cases[] = {
        {&A, &A, "l:A"},
        {&A, nullptr, "l:A"},    // no object: called with its own filter
        {&A, &B, nullptr},       // another sender: skipped
        {nullptr, &B, "l:B"},
        {nullptr, nullptr, "l:null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("filter ") + Listener::describe(c.filter) + ", posted " +
                     Listener::describe(c.posted));
        calls.clear();
        Listener l("l", &calls);
        center->addObserver(&l, callfuncO_selector(Listener::onNotify), "evt", c.filter);
        center->postNotification("evt", c.posted);
        center->postNotification("other-name", c.posted);
        EXPECT_EQ(c.expected ? Calls{c.expected} : Calls{}, calls);
        center->removeObserver(&l, "evt");
    }
}

TEST_F(NotificationCenterTest, SameTargetAndNameIsRegisteredOnce)
{
    Listener l("l", &calls), m("m", &calls);
    center->addObserver(&l, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->addObserver(&l, callfuncO_selector(Listener::onOther), "evt", &A); // ignored
    center->addObserver(&m, callfuncO_selector(Listener::onOther), "evt", NULL);
    center->addObserver(&l, callfuncO_selector(Listener::onOther), "evt2", NULL);
    center->postNotification("evt", &B);
    EXPECT_EQ((Calls{"l:B", "m-other:B"}), calls);

    calls.clear();
    center->removeObserver(&l, "evt");
    center->removeObserver(&l, "evt"); // already gone: nothing
    center->postNotification("evt");
    center->postNotification("evt2");
    EXPECT_EQ((Calls{"m-other:null", "l-other:null"}), calls);
}

TEST_F(NotificationCenterTest, ObserversChangedDuringAPostDoNotDisturbIt)
{
    Listener first("first", &calls), second("second", &calls), third("third", &calls);
    Listener late("late", &calls);
    center->addObserver(&first, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->addObserver(&second, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->addObserver(&third, callfuncO_selector(Listener::onNotify), "evt", NULL);

    // The first removes itself and adds a late observer; the post goes on
    // with the observers it started with.
    first.m_action = [&] {
        center->removeObserver(&first, "evt");
        center->addObserver(&late, callfuncO_selector(Listener::onNotify), "evt", NULL);
    };
    center->postNotification("evt");
    EXPECT_EQ((Calls{"first:null", "second:null", "third:null"}), calls);

    calls.clear();
    center->postNotification("evt");
    EXPECT_EQ((Calls{"second:null", "third:null", "late:null"}), calls);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAfterItsTargetDied)
{
    Listener killer("killer", &calls);
    Listener* victim = new Listener("victim", &calls);
    center->addObserver(&killer, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->addObserver(victim, callfuncO_selector(Listener::onNotify), "evt", NULL);
    // A target removes its observers before it dies, here in the middle of
    // the post that would otherwise call it next.
    killer.m_action = [&] {
        center->removeObserver(victim, "evt");
        victim->release();
    };
    center->postNotification("evt");
    EXPECT_EQ(Calls{"killer:null"}, calls);
    center->removeObserver(&killer, "evt");
}

TEST_F(NotificationCenterTest, ScriptHandlerHearsEveryPostOnceAfterTheObservers)
{
    ScopedScriptEngine engine;
    Listener l("l", &calls);
    center->addObserver(&l, callfuncO_selector(Listener::onNotify), "watched", NULL);
    // Only the earlier post has reached the script when the observer runs.
    l.m_action = [&] { EXPECT_EQ(1u, engine->count("executeNotificationEvent")); };

    center->registerScriptObserver(7);
    EXPECT_EQ(7, center->getScriptHandler());
    center->postNotification("nobody-listens");
    center->postNotification("watched", &A);

    auto events = engine->callsOf("executeNotificationEvent");
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(std::vector<std::string>{"nobody-listens"}, events[0].strings);
    EXPECT_EQ(std::vector<const void*>{center}, events[0].objects);
    EXPECT_EQ(std::vector<std::string>{"watched"}, events[1].strings);
    EXPECT_EQ(Calls{"l:A"}, calls);
}

TEST_F(NotificationCenterTest, ScriptHandlerIdsAreReleasedWhenReplacedOrDropped)
{
    ScopedScriptEngine engine;
    center->registerScriptObserver(3);
    center->registerScriptObserver(3); // the same id again: still held
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    center->registerScriptObserver(4);
    center->unregisterScriptObserver();
    center->unregisterScriptObserver(); // none left: no call
    center->postNotification("evt");
    center->registerScriptObserver(5);
    CCNotificationCenter::purgeNotificationCenter();

    std::vector<long long> released;
    for (const ScriptCall& c : engine->callsOf("removeScriptHandler")) {
        released.push_back(c.ints.at(0));
    }
    EXPECT_EQ((std::vector<long long>{3, 4, 5}), released);
    EXPECT_EQ(0u, engine->count("executeNotificationEvent"));
}

TEST_F(NotificationCenterTest, ScriptHandlerMayPurgeTheCentreDuringItsCall)
{
    ScopedScriptEngine engine;
    center->registerScriptObserver(9);
    engine->setHook([](const ScriptCall& c) {
        if (c.op == "executeNotificationEvent") {
            CCNotificationCenter::purgeNotificationCenter();
        }
    });
    center->postNotification("bye");
    EXPECT_EQ((std::vector<std::string>{"executeNotificationEvent", "removeScriptHandler"}),
              engine->ops());
    EXPECT_EQ(0, CCNotificationCenter::sharedNotificationCenter()->getScriptHandler());
}

TEST_F(NotificationCenterTest, PostWithoutAScriptEngineStillReachesObservers)
{
    Listener l("l", &calls);
    center->addObserver(&l, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->registerScriptObserver(2);
    center->postNotification("evt");
    EXPECT_EQ(Calls{"l:null"}, calls);
    center->removeObserver(&l, "evt");
}

} // namespace
