/*
 * Registers listeners and script handlers with the shared notification centre, posts to them, and
 * compares the order and arguments of the calls that come back. Listeners append to a common log
 * and can change the registrations from inside a call, which is how changes during a post are
 * tested. Script calls are read from a recording engine instead. The last test drives the centre
 * and a simple list model with the same random steps and expects equal logs. The centre is a
 * singleton, so the fixture purges it around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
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
        // The call is logged before the action runs, so the log keeps the calling order whatever
        // the action does to the centre.
        m_log->push_back(m_name + ":" + describe(arg));
        if (m_action) {
            m_action();
        }
    }
    void onOther(CCObject* arg) { m_log->push_back(m_name + "-other:" + describe(arg)); }

    static std::string describe(CCObject* o);

    // Empty by default; a test sets it to change the centre, or check its state, in the middle of
    // a post.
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

// Defined after Sender because the dynamic_cast needs the complete type. A null object gives
// "null" and an object that is no Sender gives "?".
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
        // Listeners local to a test body are already destroyed when this runs, and some tests
        // leave them registered. Purging the centre must therefore drop observers without calling
        // into their targets.
        CCNotificationCenter::purgeNotificationCenter();
        CCPoolManager::purgePoolManager();
    }

    // Dangles once a test purges the centre; fetch the shared centre again before using it after
    // that.
    CCNotificationCenter* center = nullptr;
    Calls calls;
    Sender A{"A"}, B{"B"};
};

TEST_F(NotificationCenterTest, SenderFilterDecidesWhoIsCalledAndWithWhat)
{
    // A null expected string means that the listener must not be called.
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
        // The same object under a name nobody observes must add nothing to the log.
        center->postNotification("other-name", c.posted);
        EXPECT_EQ(c.expected ? Calls{c.expected} : Calls{}, calls);
        // The next round's listener may get the same stack address. A registration left behind
        // would then count as the same target and name, and the new filter would be ignored.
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
    // Posting B shows which registration survived: had the second add replaced the first, its
    // filter A would have skipped this post and "l:B" would be missing.
    center->postNotification("evt", &B);
    EXPECT_EQ((Calls{"l:B", "m-other:B"}), calls);

    calls.clear();
    center->removeObserver(&l, "evt");
    center->removeObserver(&l, "evt"); // already gone: nothing
    center->postNotification("evt");
    // Removal goes by target and name, so l is still registered for evt2 after losing evt.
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
    // The first listener is gone, so its action does not run again. The late one was appended, and
    // so comes last.
    center->postNotification("evt");
    EXPECT_EQ((Calls{"second:null", "third:null", "late:null"}), calls);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAfterItsTargetDied)
{
    Listener killer("killer", &calls);
    // Allocated with new and holding one reference, so the release inside the action destroys it
    // while the post is still running.
    Listener* victim = new Listener("victim", &calls);
    center->addObserver(&killer, callfuncO_selector(Listener::onNotify), "evt", NULL);
    center->addObserver(victim, callfuncO_selector(Listener::onNotify), "evt", NULL);
    // A target removes its observers before it dies, here in the middle of
    // the post that would otherwise call it next.
    killer.m_action = [&] {
        center->removeObserver(victim, "evt");
        victim->release();
    };
    // A post that walked its starting observers without checking for removal would now call a
    // deleted object.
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
    // The script receives the centre as its object, together with the name of the notification.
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
    // Purging releases the handler still registered, 5. Handler 3 went when 4 replaced it and 4
    // when it was unregistered, which gives the order 3, 4, 5.
    CCNotificationCenter::purgeNotificationCenter();

    std::vector<long long> released;
    for (const ScriptCall& c : engine->callsOf("removeScriptHandler")) {
        released.push_back(c.ints.at(0));
    }
    EXPECT_EQ((std::vector<long long>{3, 4, 5}), released);
    // The post fell between unregistering 4 and registering 5, so no handler was there to hear it.
    EXPECT_EQ(0u, engine->count("executeNotificationEvent"));
}

TEST_F(NotificationCenterTest, ScriptHandlerMayPurgeTheCentreDuringItsCall)
{
    ScopedScriptEngine engine;
    center->registerScriptObserver(9);
    // The hook destroys the centre while postNotification is still inside the script call. The
    // post must not depend on the centre's state after that, and the handler has to be released
    // exactly once.
    engine->setHook([](const ScriptCall& c) {
        if (c.op == "executeNotificationEvent") {
            CCNotificationCenter::purgeNotificationCenter();
        }
    });
    center->postNotification("bye");
    EXPECT_EQ((std::vector<std::string>{"executeNotificationEvent", "removeScriptHandler"}),
              engine->ops());
    // The purge makes the next access create a new centre, where 0 stands for no handler.
    EXPECT_EQ(0, CCNotificationCenter::sharedNotificationCenter()->getScriptHandler());
}

TEST_F(NotificationCenterTest, PostWithoutAScriptEngineStillReachesObservers)
{
    Listener l("l", &calls);
    center->addObserver(&l, callfuncO_selector(Listener::onNotify), "evt", NULL);
    // A handler id is registered although no engine has been set up, so both this post and the
    // purge in TearDown have to cope with a missing engine.
    center->registerScriptObserver(2);
    center->postNotification("evt");
    EXPECT_EQ(Calls{"l:null"}, calls);
    center->removeObserver(&l, "evt");
}

// The centre against the plain list it replaced (one list of every observer
// in the order added; an add walks it for the same target and name, a remove
// takes the first match, a post walks a snapshot and skips observers removed
// meanwhile): random adds, removes and posts, some from inside the calls,
// give the same calls in the same order.
TEST_F(NotificationCenterTest, RandomChangesCallTheSameObserversInTheSameOrderAsOneList)
{
    // Entries are held by shared pointer, so a snapshot and the list see the same removed flag,
    // and an entry erased from the list lives on while a snapshot holds it.
    struct Entry
    {
        int target;
        std::string name;
        CCObject* sender;
        bool removed;
    };
    const char* names[] = {"a", "b", "c"};
    CCObject* senders[] = {nullptr, &A, &B};
    const int kTargets = 12;

    for (unsigned int seed = 1; seed <= 40; ++seed) {
        // A failure names the seed, which is enough to repeat the same run.
        SCOPED_TRACE(seed);
        CCNotificationCenter::purgeNotificationCenter();
        center = CCNotificationCenter::sharedNotificationCenter();
        Calls real, model;
        std::vector<std::unique_ptr<Listener>> listeners;
        for (int t = 0; t < kTargets; ++t) {
            listeners.emplace_back(new Listener(std::to_string(t), &real));
        }
        std::vector<std::shared_ptr<Entry>> list; // the model's one list

        // Looks at target and name alone; a repeated add with another sender leaves the first
        // entry and its filter unchanged.
        auto modelAdd = [&](int t, const std::string& name, CCObject* sender) {
            for (const auto& e : list) {
                if (e->target == t && e->name == name) {
                    return;
                }
            }
            list.push_back(std::make_shared<Entry>(Entry{t, name, sender, false}));
        };
        auto modelRemove = [&](int t, const std::string& name) {
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i]->target == t && list[i]->name == name) {
                    // Marked before it is erased: a post in progress walks its own copy of the
                    // list and learns of the removal through this flag alone.
                    list[i]->removed = true;
                    list.erase(list.begin() + (long)i);
                    return;
                }
            }
        };
        // What a call does from inside the post: target t, called for
        // `name`, removes or adds the observer of the next target.
        auto reaction = [&](int t, const std::string& name, bool onModel) {
            // Targets 0, 3, 6 and 9 remove their neighbour, while 1 and 5 add theirs. Target 9
            // fits both conditions, but the first branch takes it. If 0 removes 1 before its turn,
            // 1 is not called and so does not add 2 either.
            const int next = (t + 1) % kTargets;
            if (t % 3 == 0) {
                if (onModel) {
                    modelRemove(next, name);
                } else {
                    center->removeObserver(listeners[next].get(), name.c_str());
                }
            } else if (t % 4 == 1) {
                if (onModel) {
                    modelAdd(next, name, nullptr);
                } else {
                    center->addObserver(listeners[next].get(), callfuncO_selector(Listener::onNotify),
                                        name.c_str(), nullptr);
                }
            }
        };
        auto modelPost = [&](const std::string& name, CCObject* sender) {
            std::vector<std::shared_ptr<Entry>> snapshot = list;
            for (const auto& e : snapshot) {
                // The flag is read when the entry's turn comes, not when the snapshot is taken, so
                // removals by earlier calls in this post count.
                if (e->removed || e->name != name) {
                    continue;
                }
                if (e->sender == sender || e->sender == nullptr || sender == nullptr) {
                    // With no posted sender the entry's own filter is passed: target 4 filtering
                    // on A logs "4:A" for a null post.
                    model.push_back(std::to_string(e->target) + ":" + Listener::describe(sender ? sender : e->sender));
                    reaction(e->target, name, true);
                }
            }
        };
        // A listener gets the sender but not the notification's name, so the name is handed to its
        // action through this variable. The reactions never post, so one variable is enough.
        std::string posting;
        for (int t = 0; t < kTargets; ++t) {
            // t is captured by value, as the loop variable is gone by the time the action runs.
            listeners[t]->m_action = [&, t] { reaction(t, posting, false); };
        }

        std::mt19937 rng(seed);
        // Takes the generator's output directly: the sequence of mt19937 is fixed by the standard,
        // while the results of the library's distributions may differ between implementations.
        auto next = [&rng](unsigned int n) { return (unsigned int)(rng() % n); };
        for (int step = 0; step < 300; ++step) {
            const int t = (int)next(kTargets);
            const std::string name = names[next(3)];
            CCObject* sender = senders[next(3)];
            // Half of the steps add, a quarter remove and a quarter post, so the list tends to be
            // well filled when a post comes.
            switch (next(4)) {
            case 0:
            case 1:
                modelAdd(t, name, sender);
                center->addObserver(listeners[t].get(), callfuncO_selector(Listener::onNotify), name.c_str(),
                                    sender);
                break;
            case 2:
                modelRemove(t, name);
                center->removeObserver(listeners[t].get(), name.c_str());
                break;
            default:
                // The model finishes its post before the real one starts. Each side applies the
                // reactions to its own observers, so both enter the next step with the same
                // registrations.
                modelPost(name, sender);
                posting = name;
                center->postNotification(name.c_str(), sender);
                break;
            }
        }
        EXPECT_EQ(model, real);
        // Two empty logs would be equal as well, so this makes sure that calls really took place.
        EXPECT_FALSE(real.empty());
        // Done while the listeners still exist; they are destroyed at the end of this round.
        CCNotificationCenter::purgeNotificationCenter();
    }
}

} // namespace
