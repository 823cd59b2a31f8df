#include "CNetActivity.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex s_mutex;
std::condition_variable s_cond;
uint64_t s_count = 0;

} // namespace

uint64_t CNetActivity::count()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_count;
}

void CNetActivity::notify()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_count;
    }
    s_cond.notify_all();
}

bool CNetActivity::waitPast(uint64_t seen, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [seen] { return s_count != seen; });
}
