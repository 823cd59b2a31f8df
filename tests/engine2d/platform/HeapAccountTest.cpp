// Free pages go back to the system once the engine has freed enough in bulk:
// with the heap set as the open window sets it (blocks under 16 MiB from the
// heap, 32 MiB kept at its top), 96 MiB of 60 KB blocks freed below one that
// stays leave the process's resident size up by about 96 MiB, and the frame
// loop's call hands them back; under the amount it makes no call at all.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "CCHeapAccount.h"
#include "DirectorHarness.h"

using namespace engine2d;

namespace {

double s_now = 1000;
double manualClock()
{
    return s_now;
}

// A clock that moves on by s_step at every read, as the real one does over a
// call that takes that long.
double s_step = 0;
double movingClock()
{
    const double now = s_now;
    s_now += s_step;
    return now;
}

double residentMiB()
{
    FILE* f = fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * 4096.0 / (1 << 20);
}

TEST(HeapAccountTest, FreedBulkGoesBackToTheSystemOnceItAddsUp)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    HeapAccount::setClock(&manualClock);
    // Whatever earlier work of the process freed is handed back first.
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes);
    ASSERT_TRUE(HeapAccount::returnFreedPages());
    const size_t kBlock = 60000;
    const size_t kBlocks = 1600;   // about 92 MiB
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        char* p = static_cast<char*>(malloc(kBlock));
        ASSERT_TRUE(p);
        memset(p, (int)i, kBlock);
        blocks.push_back(p);
    }
    // One stays above the others, so the heap's top does not shrink.
    char* keep = static_cast<char*>(malloc(kBlock));
    memset(keep, 1, kBlock);
    const double before = residentMiB();
    for (char* p : blocks) free(p);
    const double freed = kBlock * kBlocks / double(1 << 20);
    const double held = residentMiB();
    EXPECT_GT(held, before - freed / 2) << "the heap gave the blocks back by itself: nothing to measure";

    // Under the amount: no call.
    const uint64_t calls = HeapAccount::returnCount();
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes - 1);
    EXPECT_FALSE(HeapAccount::returnFreedPages());
    EXPECT_EQ(calls, HeapAccount::returnCount());

    // Enough, but within the cadence's bound of the last call: none yet.
    HeapAccount::noteFreed(kBlock * kBlocks);
    s_now += HeapAccount::kReturnIntervalSeconds / 2;
    EXPECT_FALSE(HeapAccount::returnFreedPages());
    EXPECT_EQ(calls, HeapAccount::returnCount());
    s_now += HeapAccount::kReturnIntervalSeconds;
    EXPECT_TRUE(HeapAccount::returnFreedPages());
    EXPECT_EQ(calls + 1, HeapAccount::returnCount());
    EXPECT_EQ(0u, HeapAccount::freedSinceReturn());
    const double after = residentMiB();
    EXPECT_LT(after, held - freed + 32) << "resident " << held << " MiB with " << freed << " MiB freed, then "
                                        << after << " MiB";
    free(keep);
    HeapAccount::setClock(NULL);
}

// Handing pages back walks the whole heap with its arenas locked; on a large
// fragmented heap one call takes a tenth of a second to a second, a stall of
// several frames. After a call that took t, the next waits t / the time
// share, however much is freed meanwhile.
TEST(HeapAccountTest, AHandBackThatTookLongIsFollowedOnlyAfterItsShareOfTime)
{
    HeapAccount::setClock(&movingClock);
    s_now += 100;   // past any earlier call's wait
    s_step = 0.25;   // the call below takes a quarter of a second
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes);
    ASSERT_TRUE(HeapAccount::returnFreedPages());
    const double ended = s_now - s_step;   // the call's last read
    s_step = 0;
    const double wait = 0.25 / HeapAccount::kReturnTimeShare;
    ASSERT_GT(wait, 2 * HeapAccount::kReturnIntervalSeconds);
    const uint64_t calls = HeapAccount::returnCount();
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes);
    const struct
    {
        double at;   // seconds after the long call ended
        bool returns;
    } steps[] = {
        {2 * HeapAccount::kReturnIntervalSeconds, false},
        {wait / 2, false},
        {wait - 0.01, false},
        {wait + 0.01, true},
    };
    for (const auto& step : steps) {
        s_now = ended + step.at;
        EXPECT_EQ(step.returns, HeapAccount::returnFreedPages()) << step.at << " s after a call of 0.25 s";
    }
    EXPECT_EQ(calls + 1, HeapAccount::returnCount());
    // A quick call brings the usual cadence back.
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes);
    s_now += HeapAccount::kReturnIntervalSeconds + 0.01;
    EXPECT_TRUE(HeapAccount::returnFreedPages());
    HeapAccount::setClock(NULL);
}

// The hand-back is the frame loop's: a frame after enough was freed in bulk
// makes the call, and a frame after nothing was freed makes none.
TEST(HeapAccountTest, TheFrameLoopHandsFreedPagesBack)
{
    DirectorHarness harness;
    HeapAccount::setClock(&manualClock);
    s_now += 100;   // past any earlier call's wait
    HeapAccount::noteFreed(HeapAccount::kReturnAfterBytes);
    const uint64_t calls = HeapAccount::returnCount();
    harness.tick();
    EXPECT_EQ(calls + 1, HeapAccount::returnCount());
    EXPECT_EQ(0u, HeapAccount::freedSinceReturn());
    s_now += 100;
    harness.tick();
    EXPECT_EQ(calls + 1, HeapAccount::returnCount());
    HeapAccount::setClock(NULL);
}

} // namespace
