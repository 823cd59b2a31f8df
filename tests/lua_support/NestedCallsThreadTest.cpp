// Scripts run on a thread whose stack is much smaller than the main thread's:
// a recursion through C functions still ends in the Lua error "C stack
// overflow" before the stack runs out, because the host measures the room
// left on the running thread's own stack, not only the count of nested calls.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "LuaTestRunner.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const size_t kSmallStack = 1024 * 1024;
#else
const size_t kSmallStack = 128 * 1024;
#endif

void* runTask(void* arg)
{
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

const unsigned char kUntouched = 0xa5;

// Runs task on a new thread with a stack of exactly the given size and waits
// for it; returns how many bytes at the low end of the stack the thread never
// wrote (the stack is filled with a pattern first; a frame may leave a byte
// of it as it was, so the figure is an upper bound by a few bytes). The stack
// is the test's own: a size merely asked for may be met by a larger stack the
// C library kept from a thread that ended earlier in the process (an audio
// thread, say).
size_t runOnSmallStack(size_t stackSize, std::function<void()> task)
{
    void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    EXPECT_NE(MAP_FAILED, stack);
    if (stack == MAP_FAILED) {
        return 0;
    }
    std::memset(stack, kUntouched, stackSize);
    pthread_attr_t attr;
    int created = pthread_attr_init(&attr);
    if (created == 0) {
        created = pthread_attr_setstack(&attr, stack, stackSize);
        pthread_t thread;
        if (created == 0) {
            created = pthread_create(&thread, &attr, runTask, &task);
        }
        pthread_attr_destroy(&attr);
        if (created == 0) {
            EXPECT_EQ(0, pthread_join(thread, nullptr));
        }
    }
    size_t untouched = 0;
    const unsigned char* low = static_cast<const unsigned char*>(stack);
    while (untouched < stackSize && low[untouched] == kUntouched) {
        ++untouched;
    }
    munmap(stack, stackSize);
    EXPECT_EQ(0, created);
    return untouched;
}

struct Shape
{
    const char* name;
    const char* start;   // defines the global function `start`, which counts levels in `deepest`
    // Whether its levels are so large that the count of nested calls alone
    // would let it run out of this stack (a sort's levels are small).
    bool largeLevels;
    // Whether the nesting is the interpreter library's own (string, table,
    // coroutine): guarded by the host on LuaJIT; Lua 5.1 counts these calls
    // itself, and how much stack its levels take is its own.
    bool library;
};

const Shape kShapes[] = {
    {"string.gsub", R"(
        function start()
            local function g() enter() return (string.gsub("a", "a", function() return g() end)) end
            return g()
        end)", true, true},
    {"coroutine.wrap", R"(
        function start()
            local function f() enter() coroutine.wrap(f)() end
            f()
        end)", false, true},
    {"table.sort", R"(
        function start()
            local function f() enter() table.sort({3, 2, 1}, function(a, b) f() return a < b end) end
            f()
        end)", false, true},
    {"an engine callback", R"(
        function start()
            local nc = CCNotificationCenter:sharedNotificationCenter()
            nc:registerScriptObserver(function()
                enter()
                string.gsub("a", "a", function() nc:postNotification("again") end)
            end)
            nc:postNotification("again")
            nc:unregisterScriptObserver()
        end)", true, false},
    {"a handle's peer whose __index looks the handle up again", R"(
        function start()
            local node = CCNode:create()
            local n = 0
            tolua.setpeer(node, setmetatable({}, {__index = function()
                enter()
                n = n + 1
                return node["missing" .. n]
            end}))
            return node.missing
        end)", false, false},
    {"a class table's call form", R"(
        function start()
            local saved = rawget(CCLayer, ".call")
            rawset(CCLayer, ".call", function(class, n) enter() return CCLayer(n + 1) end)
            local ok, e = pcall(CCLayer, 0)
            rawset(CCLayer, ".call", saved)
            error(e, 0)
        end)", false, false},
    {"a handle's operator", R"(
        function start()
            local node = CCNode:create()
            local saved = rawget(CCNode, ".add")
            rawset(CCNode, ".add", function(a, n) enter() return a + (n + 1) end)
            local ok, e = pcall(function() return node + 0 end)
            rawset(CCNode, ".add", saved)
            error(e, 0)
        end)", false, false},
};

TEST(NestedCallsOnSmallStacks, RecursionEndsInAnError)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        LuaTestRunner runner;
        if (shape.library && runner.eval("jit ~= nil") != "true") {
            continue;
        }
        ASSERT_EQ(0, runner.run(std::string(R"(
            deepest = 0
            local depth = 0
            function enter() depth = depth + 1 if depth > deepest then deepest = depth end end
            failures = {}
            __G__TRACKBACK__ = function(m) failures[#failures + 1] = tostring(m) return m end
        )") + shape.start));
        const size_t untouched = runOnSmallStack(kSmallStack, [&runner] {
            runner.run("ok, message = pcall(start)");
        });
        // The deepest the thread went (the error raised and reported at the
        // deepest level included) kept well clear of the end of its stack,
        // which has no guard page below it.
        std::printf("%s: %zu of %zu bytes of the stack never used\n", shape.name, untouched, kSmallStack);
        EXPECT_GE(untouched, kSmallStack / 32);
        // The recursion failed (in the script, or in a reported handler) with
        // the error; for large levels before the count of nested calls
        // reached its limit: the room left on this stack ended it.
        const std::string message = runner.eval("ok and failures[1] or message");
        EXPECT_NE(std::string::npos, message.find("C stack overflow")) << message;
        const double deepest = runner.number("deepest");
        EXPECT_GT(deepest, 0);
        if (shape.largeLevels) {
            EXPECT_LT(deepest, 199) << "the count, not the stack, ended it";
        }
    }
}

} // namespace
