/*
 * Checks the script bridge: handler entries, the manager that owns the engine in use, and the
 * recording engine that stands in for a real one. Most tests install an engine in the shared
 * manager, make objects or call operations, and then read back what the engine was told. Entries
 * are autoreleased, so a test pops the pool to destroy them at a known point. The pool and the
 * manager are shared by the whole process, so the fixture resets both around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCScriptSupport.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

class ScriptSupportTest : public ::testing::Test
{
protected:
    // Drops objects that earlier code left in the pool, so that a pop() inside a test destroys
    // that test's own entries and no strays reach its recorded calls.
    void SetUp() override { CCPoolManager::purgePoolManager(); }
    void TearDown() override
    {
        // The pool goes before the engine, so objects that die with it still find whatever engine
        // the test left installed.
        CCPoolManager::purgePoolManager();
        // Some tests leave their engine in the manager. Clearing it here gives the next test the
        // empty manager that EntryDestroyedWithoutAnEngineMakesNoCall asserts.
        CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    }
};

TEST_F(ScriptSupportTest, EntryIdsCountFromOneAcrossKinds)
{
    // Run in a fresh process, so no entry was made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed EXPECT in the child process would not reach the parent, so the three checks are
    // folded into the exit code. Handlers 11 to 13 differ from ids 1 to 3, so an id taken from the
    // handler would fail.
    EXPECT_EXIT({
        CCScriptHandlerEntry* plain = CCScriptHandlerEntry::create(11);
        CCTouchScriptHandlerEntry* touch = CCTouchScriptHandlerEntry::create(12, false, 0, false);
        CCScriptHandlerEntry* again = CCScriptHandlerEntry::create(13);
        bool ok = plain->getEntryId() == 1 && touch->getEntryId() == 2 && again->getEntryId() == 3;
        std::exit(ok ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");

    // Back in the parent process other tests may already have made entries, so only the step of
    // one between neighbours can be checked, not the absolute ids.
    CCScriptHandlerEntry* a = CCScriptHandlerEntry::create(1);
    CCTouchScriptHandlerEntry* b = CCTouchScriptHandlerEntry::create(2, true, -5, true);
    EXPECT_EQ(a->getEntryId() + 1, b->getEntryId());
}

TEST_F(ScriptSupportTest, TouchEntryKeepsItsSettings)
{
    struct Case { int handler; bool multi; int priority; bool swallow; };
    // Each setting takes more than one value, and the priorities are zero, negative and positive,
    // so a swapped argument or a lost sign shows up.
    const Case cases[] = {{4, false, 0, false}, {5, true, -128, true}, {6, false, 7, true}};
    for (const Case& c : cases) {
        CCTouchScriptHandlerEntry* e =
            CCTouchScriptHandlerEntry::create(c.handler, c.multi, c.priority, c.swallow);
        EXPECT_EQ(c.handler, e->getHandler());
        EXPECT_EQ(c.multi, e->isMultiTouches());
        EXPECT_EQ(c.priority, e->getPriority());
        EXPECT_EQ(c.swallow, e->getSwallowsTouches());
        EXPECT_EQ(1u, e->retainCount()); // autoreleased: the pool holds it
    }
}

TEST_F(ScriptSupportTest, DestroyingAnEntryReleasesItsHandlerOnce)
{
    ScopedScriptEngine engine;
    CCScriptHandlerEntry* plain = CCScriptHandlerEntry::create(21);
    CCTouchScriptHandlerEntry* touch = CCTouchScriptHandlerEntry::create(22, false, 0, true);
    // With this retain each entry has a count of two, one for the pool and one for the test. The
    // pop below therefore takes it to one, and the entry lives on.
    plain->retain();
    touch->retain();
    CCPoolManager::sharedPoolManager()->pop(); // the pool lets go; we still hold both
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));

    // Released in the reverse of creation order, so the expected 22 then 21 shows that each call
    // comes from that entry's own destruction.
    touch->release();
    plain->release();
    auto released = engine->callsOf("removeScriptHandler");
    // Exactly two calls for two entries: if both the touch entry's destructor and its base gave
    // the handler back, there would be a third. The assertion also guards the indexing below.
    ASSERT_EQ(2u, released.size());
    EXPECT_EQ(std::vector<long long>{22}, released[0].ints);
    EXPECT_EQ(std::vector<long long>{21}, released[1].ints);
}

TEST_F(ScriptSupportTest, EntryDestroyedWithoutAnEngineMakesNoCall)
{
    ASSERT_EQ(nullptr, CCScriptEngineManager::sharedManager()->getScriptEngine());
    CCScriptHandlerEntry::create(31);
    CCTouchScriptHandlerEntry::create(32, true, 1, false);
    CCPoolManager::sharedPoolManager()->pop(); // destroys both: must not crash

    // A handler of 0 names no function and is not handed back.
    ScopedScriptEngine engine;
    // An engine is installed this time, so the count of zero comes from the handler being 0 and
    // not from a missing engine.
    CCScriptHandlerEntry::create(0);
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
}

TEST_F(ScriptSupportTest, ManagerReplacesAndDeletesEngines)
{
    CCScriptEngineManager* manager = CCScriptEngineManager::sharedManager();
    EXPECT_EQ(manager, CCScriptEngineManager::sharedManager());

    // The flags live in the test, not in the engines, so they can still be read once an engine has
    // been deleted.
    bool firstGone = false, secondGone = false;
    RecordingScriptEngine* first = new RecordingScriptEngine();
    first->setDestroyedFlag(&firstGone);
    // From here the manager owns the engine: the test never deletes it, and must not touch it
    // after it is replaced.
    manager->setScriptEngine(first);
    manager->setScriptEngine(first); // the same engine again: kept, not deleted
    EXPECT_FALSE(firstGone);
    EXPECT_EQ(first, manager->getScriptEngine());

    RecordingScriptEngine* second = new RecordingScriptEngine();
    second->setDestroyedFlag(&secondGone);
    manager->setScriptEngine(second);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(second, manager->getScriptEngine());

    // Purging deletes the engine as well. The next line fetches the manager again instead of using
    // the pointer from before the purge.
    CCScriptEngineManager::purgeSharedManager();
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(nullptr, CCScriptEngineManager::sharedManager()->getScriptEngine());
}

// Closing an engine destroys the objects its scripts held, and each such
// destructor asks the manager for its engine: purging must neither hang on
// its own lock nor hand the closing engine out again.
TEST_F(ScriptSupportTest, PurgingClosesTheEngineWhoseObjectsAskTheManager)
{
    struct ClosingEngine : RecordingScriptEngine
    {
        // Points at a variable of the test, because the engine itself is gone by the time the
        // answer is checked.
        CCScriptEngineProtocol** seen = nullptr;
        ~ClosingEngine() override
        {
            CCObject held; // destroyed as the engine closes, as a script's handle would be
            *seen = CCScriptEngineManager::sharedManager()->getScriptEngine();
        }
    };
    // Starts as a value that is neither null nor a real engine and is never dereferenced. Finding
    // null afterwards proves that the destructor ran and got null from the manager.
    CCScriptEngineProtocol* seen = reinterpret_cast<CCScriptEngineProtocol*>(1);
    ClosingEngine* engine = new ClosingEngine();
    engine->seen = &seen;
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);

    CCScriptEngineManager::purgeSharedManager();
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(nullptr, CCScriptEngineManager::sharedManager()->getScriptEngine());
}

// The recording engine is what the rest of the tests stand on: each
// operation must record its arguments faithfully and answer as told.
TEST_F(ScriptSupportTest, RecordingEngineRecordsEveryOperation)
{
    ScopedScriptEngine scoped;
    // Fetched through the manager rather than from the scoped object, which also proves that the
    // scoped engine was installed.
    CCScriptEngineProtocol* e = CCScriptEngineManager::sharedManager()->getScriptEngine();
    EXPECT_EQ(kScriptTypeLua, e->getScriptType());

    CCObject obj;
    void* p = &obj;
    char chunkName[] = "chunk";
    // One row is a call and the full record it must leave. The lambdas capture the locals above by
    // reference, so those must outlive the table.
    struct Case { std::function<void()> call; std::string op; std::vector<long long> ints;
                  std::vector<double> floats; std::vector<std::string> strings;
                  std::vector<const void*> objects; };
    // The one CCObject is passed as node, layer, timer and so on, which works only while the
    // engine records the address without using the object. Omitted and null pointers are recorded
    // as nullptr, and a null string as "(null)". The chunk row passes "abcdef" with size 3 and
    // expects "abc". The floats are exact in binary, so they compare equal after widening to
    // double.
    const Case cases[] = {
        {[&] { e->removeScriptObjectByCCObject(&obj); }, "removeScriptObjectByCCObject", {}, {}, {}, {p}},
        {[&] { e->removeScriptHandler(3); }, "removeScriptHandler", {3}, {}, {}, {}},
        {[&] { e->executeString("x = 1"); }, "executeString", {}, {}, {"x = 1"}, {}},
        {[&] { e->executeChunk("abcdef", 3, chunkName); }, "executeChunk", {3}, {}, {"abc", "chunk"}, {}},
        {[&] { e->executeScriptFile("main.lua"); }, "executeScriptFile", {}, {}, {"main.lua"}, {}},
        {[&] { e->executeGlobalFunction("f"); }, "executeGlobalFunction", {}, {}, {"f"}, {}},
        {[&] { e->executeNodeEvent((CCNode*)p, kCCNodeOnExit); }, "executeNodeEvent", {1}, {}, {}, {p}},
        {[&] { e->executeMenuItemEvent((CCMenuItem*)p); }, "executeMenuItemEvent", {}, {}, {}, {p}},
        {[&] { e->executeNotificationEvent((CCNotificationCenter*)p, "n"); }, "executeNotificationEvent",
         {}, {}, {"n"}, {p}},
        {[&] { e->executeCallFuncActionEvent((CCCallFunc*)p); }, "executeCallFuncActionEvent",
         {}, {}, {}, {p, nullptr}},
        {[&] { e->executeSchedule((CCTimer*)p, 0.5f); }, "executeSchedule", {}, {0.5}, {}, {p, nullptr}},
        {[&] { e->executeLayerTouchesEvent((CCLayer*)p, CCTOUCHMOVED, (CCSet*)p); },
         "executeLayerTouchesEvent", {1}, {}, {}, {p, p}},
        {[&] { e->executeLayerTouchEvent((CCLayer*)p, CCTOUCHENDED, NULL); }, "executeLayerTouchEvent",
         {2}, {}, {}, {p, nullptr}},
        {[&] { e->executeControlEvent((CCLayer*)p, 64); }, "executeControlEvent", {64}, {}, {}, {p}},
        {[&] { e->executeTableViewEvent(8, 2); }, "executeTableViewEvent", {8, 2}, {}, {}, {}},
        {[&] { e->executeScrollViewEvent(8); }, "executeScrollViewEvent", {8}, {}, {}, {}},
        {[&] { e->executeSpriteClickEvent(8); }, "executeSpriteClickEvent", {8}, {}, {}, {}},
        {[&] { e->executeRichLabelClickEvent(8, (CCNode*)p, 1.5f, 2.5f, "link"); },
         "executeRichLabelClickEvent", {8}, {1.5, 2.5}, {"link"}, {p}},
        {[&] { e->executeLayerAccelerometerEvent(8, 0.25f, -1.0f, 9.5f, 100.0f); },
         "executeLayerAccelerometerEvent", {8}, {0.25, -1.0, 9.5, 100.0}, {}, {}},
        {[&] { e->executeEditBoxEvent(8, 3); }, "executeEditBoxEvent", {8, 3}, {}, {}, {}},
        {[&] { e->executePathEvent(8, "a.png"); }, "executePathEvent", {8}, {}, {"a.png"}, {}},
        {[&] { e->executeImageAsyncCallBackEvent(8, (CCTexture2D*)p); }, "executeImageAsyncCallBackEvent",
         {8}, {}, {}, {p}},
        {[&] { e->executeDownFileCallBackEvent(8, -1, 0); }, "executeDownFileCallBackEvent",
         {8, -1, 0}, {}, {}, {}},
        {[&] { e->executeTarvexLoginEvent(8, "a", "b", NULL, "d"); }, "executeTarvexLoginEvent",
         {8}, {}, {"a", "b", "(null)", "d"}, {}},
        {[&] { e->executeSDKPayEvent(8, "x", "y", "z"); }, "executeSDKPayEvent", {8}, {}, {"x", "y", "z"}, {}},
        {[&] { e->addSearchPath("/res/?.lua"); }, "addSearchPath", {}, {}, {"/res/?.lua"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Forgets the previous row, so that the count of one below also catches an operation that
        // records itself twice or calls another.
        scoped->clear();
        c.call();
        ASSERT_EQ(1u, scoped->calls().size());
        const ScriptCall& got = scoped->last();
        EXPECT_EQ(c.op, got.op);
        EXPECT_EQ(c.ints, got.ints);
        EXPECT_EQ(c.floats, got.floats);
        EXPECT_EQ(c.strings, got.strings);
        EXPECT_EQ(c.objects, got.objects);
    }
}

TEST_F(ScriptSupportTest, RecordingEngineAnswersAsToldAndRunsItsHook)
{
    ScopedScriptEngine engine;
    CCScriptEngineProtocol* e = engine.get();

    // Before anything is set, operations answer 0 and the path event answers null.
    EXPECT_EQ(0, e->executeString("ok"));
    EXPECT_EQ(nullptr, e->executePathEvent(1, "a.png"));
    // Results are kept by operation name: these two now answer 1, while executeNodeEvent below
    // still answers 0.
    engine->setResult("executeString", 1);
    engine->setResult("executeLayerTouchEvent", 1);
    EXPECT_EQ(1, e->executeString("bad"));
    EXPECT_EQ(1, e->executeLayerTouchEvent(NULL, CCTOUCHBEGAN, NULL));
    EXPECT_EQ(0, e->executeNodeEvent(NULL, 0));

    engine->setPathResult("http://h/a.png|dl/a.png");
    EXPECT_STREQ("http://h/a.png|dl/a.png", e->executePathEvent(1, "a.png"));
    // The mapper wins over the fixed path set above and builds its answer from the arguments:
    // handler 4 and "b.png" give "4/b.png".
    engine->setPathMapper([](int h, const std::string& path) { return std::to_string(h) + "/" + path; });
    EXPECT_STREQ("4/b.png", e->executePathEvent(4, "b.png"));
    // Clears the mapper and the fixed path together; if either were left, the next call would not
    // answer null.
    engine->clearPathResult();
    EXPECT_EQ(nullptr, e->executePathEvent(4, "b.png"));

    // A hook acts as a script handler would, and may call back into the engine.
    engine->setHook([&](const ScriptCall& c) {
        // The name check keeps the nested removeScriptHandler call from setting off the same
        // action again.
        if (c.op == "executeSpriteClickEvent") {
            e->removeScriptHandler((int)c.ints.at(0));
        }
    });
    // Empties the record but keeps the hook, which the next call relies on.
    engine->clear();
    e->executeSpriteClickEvent(12);
    // The outer call comes first because it is recorded before the hook runs.
    EXPECT_EQ((std::vector<std::string>{"executeSpriteClickEvent", "removeScriptHandler"}), engine->ops());
    EXPECT_EQ(std::vector<long long>{12}, engine->last("removeScriptHandler").ints);
    EXPECT_EQ("executeSpriteClickEvent(12)", engine->callsOf("executeSpriteClickEvent")[0].toString());

    engine->setScriptType(kScriptTypeJavascript);
    EXPECT_EQ(kScriptTypeJavascript, e->getScriptType());
}

// The script type is a plain int (0 none, 1 Lua, 2 JavaScript), so an engine
// written against those numbers overrides it as int and is consulted as such.
class NumberedEngine : public CCScriptEngineProtocol
{
public:
    // A minimal engine that reports whatever number it is given and counts the objects it is told
    // about.
    explicit NumberedEngine(int type) : m_type(type) {}
    int getScriptType() override { return m_type; }
    void removeScriptObjectByCCObject(CCObject*) override { ++removed; }
    int removed = 0;

private:
    int m_type;
};

// Checked at compile time without making an engine: declval is used only inside decltype and never
// evaluated.
static_assert(std::is_same<decltype(std::declval<CCScriptEngineProtocol&>().getScriptType()), int>::value,
              "the script type is an int");

TEST_F(ScriptSupportTest, AnEngineGivingItsTypeAsAnIntIsConsulted)
{
    EXPECT_EQ(0, CCScriptEngineProtocol().getScriptType());
    // Given as the bare number 2, which the checks below expect to be treated as JavaScript.
    NumberedEngine* js = new NumberedEngine(2);
    CCScriptEngineManager::sharedManager()->setScriptEngine(js);
    EXPECT_EQ(kScriptTypeJavascript, js->getScriptType());
    (new CCObject())->release(); // a JavaScript engine hears of every object
    EXPECT_EQ(1, js->removed);

    NumberedEngine* lua = new NumberedEngine(1);
    // Replacing the engine deletes js, so its count had to be read before this line.
    CCScriptEngineManager::sharedManager()->setScriptEngine(lua);
    (new CCObject())->release(); // Lua only of objects pushed to scripts
    // The object was never pushed to a script, so its destruction is not reported and the count
    // stays 0.
    EXPECT_EQ(0, lua->removed);
}

} // namespace
