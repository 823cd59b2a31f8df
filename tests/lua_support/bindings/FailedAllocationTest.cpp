// A C++ allocation that fails inside a call from a script (std::bad_alloc)
// becomes the Lua error "not enough memory", which pcall catches; the process
// goes on and the interpreter stays usable. Lua 5.1 knows nothing of C++
// exceptions: one that left a binding would end the process there.
//
// The script builds a 64 MiB text, then the address space of the process is
// capped 32 MiB above what it uses, so that the next copy of the text a call
// makes cannot be had. This runs in a process of its own (this binary run
// again on a helper test: the cap is for good), and not under the
// sanitizers, which reserve more address space than any cap would leave.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AddressCap.h"
#include "BindingTestHost.h"
#include "SelfProcess.h"
#include "TempDir.h"

namespace failed_allocation {

struct Case
{
    const char* name;
    const char* call;   // a function of no arguments; TEXT is the big text
};

// Each case's outcome, one line each: "<name>: <ok> <message>".
const Case kCases[] = {
    // The generated binding's own copy of its std::string argument.
    {"generated argument", "function() return CCString:create(TEXT) end"},
    // The engine's copy, inside the call (the label).
    {"engine call", "function() return CCLabelTTF:create(TEXT, 'Arial', 30) end"},
    // A hand-written entry point: the host's module loader copies the name.
    {"module loader", "function() return require(TEXT) end"},
};

// Runs every case under the cap, writes the outcomes to fd and ends the process.
[[noreturn]] void runChild(int fd, const std::string& fontconfig)
{
    // Should a case start fontconfig under the cap: a cache of its own (see
    // writeOwnFontconfig).
    setenv("FONTCONFIG_FILE", fontconfig.c_str(), 1);
    std::string out;
    {
        BindingTestHost host;
        // A first label before the cap: the shaders, the font and its cache
        // are made while there is room, so that what the cap meets is the
        // copy of the big text and not the GL driver's start (which has no
        // way to report a failed allocation).
        std::string error = host.run("bindtest.gl() CCLabelTTF:create('warm', 'Arial', 30)"
                                     " TEXT = string.rep('x', 2^20):rep(64) collectgarbage()");
        const long kb = addressSpaceKB();
        if (!error.empty() || kb <= 0) {
            out = "setup failed: " + error + "\n";
        } else {
            rlimit cap;
            cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(kb + 32 * 1024) * 1024;
            if (setrlimit(RLIMIT_AS, &cap) != 0) {
                out = "setup failed: setrlimit\n";
            }
        }
        for (const Case& c : kCases) {
            if (!out.empty() && out.compare(0, 5, "setup") == 0) {
                break;
            }
            error = host.run(std::string("local ok, message = pcall(") + c.call + ")\n"
                             "OUTCOME = tostring(ok) .. ' ' .. tostring(message)");
            lua_State* L = host.state();
            lua_getglobal(L, "OUTCOME");
            const char* outcome = lua_tostring(L, -1);
            out += std::string(c.name) + ": " + (error.empty() && outcome ? outcome : "error " + error) + "\n";
            lua_pop(L, 1);
        }
        // The interpreter is whole afterwards.
        error = host.run("TEXT = nil collectgarbage() assert(CCString:create('after'):getCString() == 'after')");
        out += "after: " + (error.empty() ? std::string("ok") : error) + "\n";
    }
    ssize_t ignored = write(fd, out.data(), out.size());
    (void)ignored;
    _exit(0);
}

// Names the fontconfig configuration for the helper, which runs only then.
const char kHelperVariable[] = "TARVEX_FAILED_ALLOCATION_FONTCONFIG";

// Run by AFailedAllocationInACallIsALuaError as a process of its own, whose
// address space it caps (skipped otherwise).
TEST(FailedAllocationTest, HelperRunsTheCasesUnderTheCap)
{
    const char* fontconfig = getenv(kHelperVariable);
    if (!fontconfig) {
        GTEST_SKIP() << "run by FailedAllocationTest.AFailedAllocationInACallIsALuaError";
    }
    runChild(1, fontconfig);
}

TEST(FailedAllocationTest, AFailedAllocationInACallIsALuaError)
{
#ifdef TARVEX_NO_ADDRESS_CAP
    GTEST_SKIP() << "the sanitizers reserve more address space than a cap would leave";
#else
    TempDir fonts;
    const std::string fontconfig = writeOwnFontconfig(fonts.path());
    std::string error;
    const int status = runThisTestBinary("FailedAllocationTest.HelperRunsTheCasesUnderTheCap",
                                         {std::string(kHelperVariable) + "=" + fontconfig}, "",
                                         fonts.file("helper.out"), &error);
    ASSERT_NE(-1, status) << error;
    const std::string out = fonts.read("helper.out");
    ASSERT_TRUE(WIFEXITED(status)) << "the helper ended by signal " << WTERMSIG(status) << ":\n" << out;
    ASSERT_EQ(0, WEXITSTATUS(status)) << out;
    ASSERT_EQ(std::string::npos, out.find("setup failed")) << out;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::string::npos, out.find(std::string(c.name) + ": false not enough memory\n")) << out;
    }
    EXPECT_NE(std::string::npos, out.find("after: ok\n")) << out;
#endif
}

} // namespace failed_allocation
