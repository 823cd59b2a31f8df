// The Lua host's start-up (the state, its libraries, the engine's bindings)
// with the address space capped (RLIMIT_AS) a little above what the process
// holds, for a sweep of caps: each start either runs through or ends the
// process with "the client could not start (...): not enough memory" and
// status 3, never with a signal or the interpreter's panic. Each start runs
// without a window: the window system and the GL driver start elsewhere, and
// fault on their own when a cap lands in them.
//
// The sweep runs in a new process of this test binary with one malloc arena
// (the helper test below), each start in a child forked from it. A process
// that has run other tests holds free blocks in arenas that its threads
// made, and malloc turns to those when its own arena cannot grow: the cap
// would then not bound what a start-up gets. The child takes its arena's
// free blocks too before its cap, so that the start-up's allocations need
// new address space, and a cap k bytes above the address space held lets the
// start-up have about k bytes.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AddressCap.h"
#include "CCCommon.h"
#include "CCLuaEngine.h"
#include "SelfProcess.h"
#include "TempDir.h"

namespace startup_memory {

using engine2d::CCLuaEngine;

// Set in the helper's environment: it runs the sweep.
const char kHelperVariable[] = "TARVEX_START_UP_SWEEP";

// The host as the client starts it, once more in this process (the engine's
// own instance is made and started at its first use).
struct StartedEngine : CCLuaEngine
{
    using CCLuaEngine::init;
};

struct Outcome
{
    bool signalled = false;
    int signal = 0;
    int status = -1;
    std::string output;
};

// Takes the stack's pages now, so that a deep call under the cap does not
// need the stack to grow (which would fault, not fail an allocation).
void takeStackPages()
{
    volatile char pages[512 * 1024];
    for (size_t i = 0; i < sizeof(pages); i += 4096) {
        pages[i] = 1;
    }
}

// Uses up the heap's free blocks (kept to the end of the process): the
// start-up's allocations then take new address space, which the cap counts.
// With the heap's top cut to its last page and kept there, a block not taken
// from the free ones moves the heap's end.
void takeFreeBlocks()
{
    mallopt(M_TOP_PAD, 0);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    for (size_t size = 64 * 1024; size >= 16; size /= 2) {
        for (;;) {
            void* const end = sbrk(0);
            void* p = malloc(size);
            if (!p) {
                break;
            }
            if (sbrk(0) != end) {
                // From new space: the free blocks of this size are gone.
                free(p);
                break;
            }
        }
    }
}

// Starts the host in a child whose address space is capped `extraKB` above
// what it holds; the child's output and end kept.
Outcome startCapped(long extraKB)
{
    Outcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.output = "pipe failed";
        return outcome;
    }
    // The child runs the start-up (code of ours) after the fork: safe only
    // in a process of one thread, as this helper's own process is.
    const int threads = threadCount();
    if (threads != 1) {
        close(fds[0]);
        close(fds[1]);
        outcome.output = "the helper's process has " + std::to_string(threads) + " threads at the fork";
        return outcome;
    }
    fflush(NULL);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        engine2d::CCSetLogSink(NULL, NULL);
        StartedEngine* engine = new StartedEngine;
        takeStackPages();
        takeFreeBlocks();
        const long held = addressSpaceKB();
        rlimit cap;
        cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(held + extraKB) * 1024;
        if (held <= 0 || setrlimit(RLIMIT_AS, &cap) != 0) {
            _exit(120);
        }
        // Whatever leaves the start-up ends the child here, not in the
        // test's own run.
        try {
            engine->init();
        } catch (...) {
            static const char kThrown[] = "the start-up threw\n";
            ssize_t ignored = write(1, kThrown, sizeof(kThrown) - 1);
            (void)ignored;
            _exit(121);
        }
        static const char kStarted[] = "started\n";
        ssize_t ignored = write(1, kStarted, sizeof(kStarted) - 1);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        outcome.output = "fork failed";
        return outcome;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n > 0) {
            outcome.output.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.signalled = WIFSIGNALED(status);
    outcome.signal = outcome.signalled ? WTERMSIG(status) : 0;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Run by AStartWithoutMemoryEndsWithALineNeverASignal as a process of its
// own (skipped otherwise).
TEST(StartUpMemoryCapTest, HelperSweepsTheCaps)
{
    if (!getenv(kHelperVariable)) {
        GTEST_SKIP() << "run by StartUpMemoryCapTest.AStartWithoutMemoryEndsWithALineNeverASignal";
    }
    int started = 0;
    int refused = 0;
    int refusedInRegistration = 0;
    long firstStartKB = -1;
    // From no room at all up, 16 KiB a step, until the start runs through.
    const long kStepKB = 16;
    const long kLastKB = 64 * 1024;
    for (long extraKB = 0; extraKB <= kLastKB && started == 0; extraKB += kStepKB) {
        SCOPED_TRACE("cap " + std::to_string(extraKB) + " KiB above what the child held");
        const Outcome o = startCapped(extraKB);
        ASSERT_FALSE(o.signalled) << "signal " << o.signal << "\n" << o.output;
        EXPECT_FALSE(has(o.output, "PANIC")) << o.output;
        if (o.status == 0) {
            EXPECT_EQ("started\n", o.output);
            ++started;
            firstStartKB = extraKB;
            continue;
        }
        ASSERT_EQ(3, o.status) << o.output;
        EXPECT_TRUE(has(o.output, "the client could not start (")) << o.output;
        EXPECT_TRUE(has(o.output, "): not enough memory\n")) << o.output;
        ++refused;
        if (has(o.output, "could not start (the Lua libraries and bindings)")) {
            ++refusedInRegistration;
        }
    }
    // The sweep reached both ends: starts refused (some of them while the
    // libraries and bindings registered) and a start that ran through.
    EXPECT_EQ(1, started);
    EXPECT_GT(refused, 0);
    EXPECT_GT(refusedInRegistration, 0);
    std::printf("starts refused: %d (%d while the libraries and bindings registered); the first "
                "to run through had %ld KiB\n", refused, refusedInRegistration, firstStartKB);
}

TEST(StartUpMemoryCapTest, AStartWithoutMemoryEndsWithALineNeverASignal)
{
#ifdef TARVEX_NO_ADDRESS_CAP
    GTEST_SKIP() << "the sanitizers reserve more address space than a cap would leave";
#else
    TempDir dir;
    std::string error;
    const int status = runThisTestBinary("StartUpMemoryCapTest.HelperSweepsTheCaps",
                                         {std::string(kHelperVariable) + "=1", "MALLOC_ARENA_MAX=1"},
                                         "", dir.file("helper.out"), &error);
    ASSERT_NE(-1, status) << error;
    const std::string out = dir.read("helper.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
    // The helper ran the sweep (it was not skipped) and passed.
    EXPECT_TRUE(has(out, "[  PASSED  ] 1 test.")) << out;
    EXPECT_TRUE(has(out, "starts refused: ")) << out;
    const size_t summary = out.find("starts refused: ");
    if (summary != std::string::npos) {
        std::printf("%s\n", out.substr(summary, out.find('\n', summary) - summary).c_str());
    }
#endif
}

} // namespace startup_memory
