#include "CNetActivity.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Built once and never destroyed: the network thread runs until the process
// ends and may notify while static destructors run at exit.
struct Activity
{
    std::mutex mutex;
    std::condition_variable cond;
    uint64_t count = 0;
};

Activity& activity()
{
    static Activity* s_activity = new Activity();
    return *s_activity;
}

} // namespace

uint64_t CNetActivity::count()
{
    Activity& a = activity();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.count;
}

void CNetActivity::notify()
{
    Activity& a = activity();
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        ++a.count;
    }
    a.cond.notify_all();
}

bool CNetActivity::waitPast(uint64_t seen, int timeoutMs)
{
    Activity& a = activity();
    std::unique_lock<std::mutex> lock(a.mutex);
    return a.cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&a, seen] { return a.count != seen; });
}
