/*
 * Runs real threads to check starting and joining with CThread, counting with CSemaphore and
 * mutual exclusion with CMutex. A test hands a task to a thread, starts it, and reads the task's
 * fields after the join, so even the plain fields need no lock. Tasks are declared before their
 * threads and so outlive them. Where timing matters, a semaphore holds the task until the test
 * posts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CMutex.h"
#include "CSemaphore.h"
#include "CThread.h"

namespace {

// Records how often and on which thread it ran; optionally waits for a go.
class RecordingTask : public CRunnable
{
public:
    explicit RecordingTask(CSemaphore* go = NULL) : m_pGo(go) {}
    void run() override
    {
        if (m_pGo)
        {
            m_pGo->wait();
        }
        m_thread = pthread_self();
        ++m_runs;
    }
    // Borrowed from the test; when null, run() does not wait.
    CSemaphore* m_pGo;
    pthread_t m_thread{};
    std::atomic<int> m_runs{0};
};

class CountingThread : public CThread
{
public:
    CountingThread() : CThread(NULL) {}
    // Joins here, while m_runs and the overriding run() still exist; by the time the base
    // destructor runs, this part of the object is gone.
    ~CountingThread() override { join(); }
    void run() override { ++m_runs; }
    std::atomic<int> m_runs{0};
};

TEST(CThreadTest, RunsTheRunnableOnceOnItsOwnThread)
{
    RecordingTask task;
    CThread thread(&task);
    EXPECT_FALSE(thread.isStarted());
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isStarted());
    thread.join();
    EXPECT_FALSE(thread.isStarted());
    EXPECT_EQ(1, task.m_runs.load());
    EXPECT_FALSE(pthread_equal(task.m_thread, pthread_self()));
}

TEST(CThreadTest, WithoutRunnableRunsItsOwnRunAndEnds)
{
    CThread plain(NULL);
    ASSERT_TRUE(plain.start());
    plain.join();  // returns: the empty run() ended the thread

    CountingThread counting;
    ASSERT_TRUE(counting.start());
    counting.join();
    EXPECT_EQ(1, counting.m_runs.load());
}

TEST(CThreadTest, DestructorJoinsTheThread)
{
    CSemaphore go;
    RecordingTask task(&go);
    {
        CThread thread(&task);
        ASSERT_TRUE(thread.start());
        // Posted before the scope ends, since the destructor's join would otherwise wait forever
        // for the task.
        go.post();
    }
    // The task had to finish before the destructor returned.
    EXPECT_EQ(1, task.m_runs.load());
}

TEST(CThreadTest, SecondStartBeforeJoinIsRefused)
{
    // Keeps the first run waiting, so the second start() meets a thread that cannot have finished
    // yet.
    CSemaphore go;
    RecordingTask task(&go);
    CThread thread(&task);
    ASSERT_TRUE(thread.start());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(thread.start());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("already started"));
    go.post();
    thread.join();
    EXPECT_EQ(1, task.m_runs.load());

    // Once joined, the object may run its task again.
    ASSERT_TRUE(thread.start());
    // The first run used up the earlier post, so this run needs one of its own.
    go.post();
    thread.join();
    EXPECT_EQ(2, task.m_runs.load());
}

TEST(CSemaphoreTest, CountsPosts)
{
    CSemaphore sem;
    EXPECT_FALSE(sem.tryWait());
    // Posts add up: two posts let two tryWait calls through, and the third fails without blocking.
    sem.post();
    sem.post();
    EXPECT_TRUE(sem.tryWait());
    EXPECT_TRUE(sem.tryWait());
    EXPECT_FALSE(sem.tryWait());
}

// A waiter on a fresh semaphore passes only after the post: the flag that the
// main thread sets before posting must be visible to it.
class HandOffTask : public CRunnable
{
public:
    void run() override
    {
        m_sem.wait();
        m_sawPosted = m_posted.load();
    }
    CSemaphore m_sem;
    std::atomic<bool> m_posted{false};
    bool m_sawPosted = false;
};

TEST(CSemaphoreTest, WaitBlocksUntilPost)
{
    HandOffTask task;
    CThread thread(&task);
    ASSERT_TRUE(thread.start());
    task.m_posted = true;
    task.m_sem.post();
    thread.join();
    EXPECT_TRUE(task.m_sawPosted);
}

class IncrementTask : public CRunnable
{
public:
    IncrementTask(CMutex* mutex, long* counter) : m_pMutex(mutex), m_pCounter(counter) {}
    void run() override
    {
        for (int i = 0; i < 100000; ++i)
        {
            // Taken afresh for each increment so that the two threads can interleave; without it,
            // both could read the same value and one increment would be lost.
            std::lock_guard<CMutex> lock(*m_pMutex);
            ++*m_pCounter;
        }
    }
    CMutex* m_pMutex;
    long* m_pCounter;
};

TEST(CMutexTest, SerialisesIncrements)
{
    CMutex mutex;
    long counter = 0;
    IncrementTask a(&mutex, &counter);
    IncrementTask b(&mutex, &counter);
    CThread ta(&a);
    CThread tb(&b);
    ASSERT_TRUE(ta.start());
    ASSERT_TRUE(tb.start());
    ta.join();
    tb.join();
    // Two tasks of 100000 increments each; a lost update would leave the total lower.
    EXPECT_EQ(200000, counter);
}

} // namespace
