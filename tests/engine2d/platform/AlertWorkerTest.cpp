// Alerts on their own thread: a box the user has not closed holds up
// neither the caller nor the end of the worker.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CCAlertWorker.h"

using namespace engine2d;

namespace {

// A stand-in for the message box: records each alert and then waits until
// the test lets it return (the user's click).
struct Boxes
{
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> shown;
    std::thread::id shownOn;
    bool clicked = false;

    void show(const std::string& title, const std::string& message)
    {
        std::unique_lock<std::mutex> lock(mutex);
        shown.push_back(title + ": " + message);
        shownOn = std::this_thread::get_id();
        cond.notify_all();
        cond.wait(lock, [this] { return clicked; });
    }
    bool waitShown(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return shown.size() >= n; });
    }
    void click()
    {
        std::lock_guard<std::mutex> lock(mutex);
        clicked = true;
        cond.notify_all();
    }
};

TEST(AlertWorkerTest, AnOpenBoxHoldsUpNeitherThePosterNorTheEnd)
{
    auto boxes = std::make_shared<Boxes>();
    std::unique_ptr<CCAlertWorker> worker(
        new CCAlertWorker([boxes](const std::string& t, const std::string& m) { boxes->show(t, m); }));
    worker->post("Notification", "first");
    worker->post("Notification", "second");   // queued behind the open box
    ASSERT_TRUE(boxes->waitShown(1));
    EXPECT_NE(std::this_thread::get_id(), boxes->shownOn);

    // Ending while the first box is open returns at once.
    CCAlertWorker* raw = worker.release();
    std::future<bool> ended = std::async(std::launch::async, [raw] {
        raw->stop();
        bool open = raw->leftABoxOpen();
        delete raw;
        return open;
    });
    bool returned = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    boxes->click();   // lets the box (and a stuck end) go either way
    ASSERT_TRUE(returned) << "the end waited for the box to be closed";
    EXPECT_TRUE(ended.get());

    // The alert queued behind it is dropped, not shown after the end.
    EXPECT_FALSE(boxes->waitShown(2, std::chrono::milliseconds(200)));
    std::lock_guard<std::mutex> lock(boxes->mutex);
    EXPECT_EQ(std::vector<std::string>{"Notification: first"}, boxes->shown);
}

TEST(AlertWorkerTest, AlertsShowInOrderAndNothingAfterTheEnd)
{
    auto boxes = std::make_shared<Boxes>();
    boxes->clicked = true;   // every box is closed at once
    {
        CCAlertWorker worker([boxes](const std::string& t, const std::string& m) { boxes->show(t, m); });
        worker.post("a", "1");
        worker.post("b", "2");
        ASSERT_TRUE(boxes->waitShown(2));
        worker.stop();
        worker.post("late", "never shown");
    }
    std::lock_guard<std::mutex> lock(boxes->mutex);
    EXPECT_EQ((std::vector<std::string>{"a: 1", "b: 2"}), boxes->shown);
}

TEST(AlertWorkerTest, AWorkerThatShowedNothingEndsAtOnce)
{
    CCAlertWorker worker([](const std::string&, const std::string&) { FAIL() << "nothing was posted"; });
    worker.stop();
    EXPECT_FALSE(worker.leftABoxOpen());
}

} // namespace
