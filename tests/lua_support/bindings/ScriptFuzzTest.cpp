// The script-interface fuzzer (tests/lua/fuzz/script_interface.lua) through
// the real host. A fixed seed and a short time budget by default, so every
// run takes the same path; for longer hunts:
//   TARVEX_SCRIPT_FUZZ_SEED=N|random  TARVEX_SCRIPT_FUZZ_SECONDS=S
//   TARVEX_SCRIPT_FUZZ_TRACE=1 (every call on standard error, to replay a crash)
// and run this test alone (best in the sanitizer build).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "BindingTestHost.h"
#include "CCFileUtils.h"
#include "TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TARVEX_FUZZ_LEAKS_IGNORED 1
#endif

using namespace engine2d;

namespace {

// The fuzzer's script is careless on purpose: it takes copies and new
// objects it never releases, and drops retained ones. Those leaks are the
// script's; what is allocated while it runs is kept out of the leak report.
struct LeakCheckPause
{
#ifdef TARVEX_FUZZ_LEAKS_IGNORED
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}
#endif
};

unsigned long fuzzSeed()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_SEED");
    if (!text || !*text) {
        return 1;
    }
    if (strcmp(text, "random") == 0) {
        return (unsigned long)time(NULL) % 1000000007ul;
    }
    return strtoul(text, NULL, 10);
}

double fuzzSeconds()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_SECONDS");
    const double seconds = text ? strtod(text, NULL) : 0;
    return seconds > 0 ? seconds : 10;
}

TEST(ScriptInterfaceFuzz, RandomCallSequencesNeverCrashOrHang)
{
    TempDir writable;
    TempDir root;
    CCFileUtils::setWriteablePath(writable.path().c_str());
    CCFileUtils::setResourceRoot(root.path().c_str());
    {
        LeakCheckPause pause;
        BindingTestHost host;
        const unsigned long seed = fuzzSeed();
        const double seconds = fuzzSeconds();
        fprintf(stderr, "script fuzz: seed %lu, %.0f s\n", seed, seconds);
        char globals[160];
        snprintf(globals, sizeof(globals), "FUZZ_SEED = %lu FUZZ_SECONDS = %.3f FUZZ_TRACE = %s", seed, seconds,
                 getenv("TARVEX_SCRIPT_FUZZ_TRACE") ? "true" : "false");
        ASSERT_EQ("", host.run(globals));
        const std::vector<std::string> failures = host.runTestFile("fuzz/script_interface.lua");
        for (const std::string& f : failures) {
            ADD_FAILURE() << "seed " << seed << ": " << f;
        }
        lua_State* L = host.state();
        lua_getglobal(L, "FUZZ_CALLS");
        const double calls = lua_tonumber(L, -1);
        lua_pop(L, 1);
        fprintf(stderr, "script fuzz: %.0f calls\n", calls);
        EXPECT_GT(calls, 0) << "seed " << seed;
    }
    CCFileUtils::setWriteablePath(NULL);
    CCFileUtils::setResourceRoot(NULL);
}

} // namespace
