/*
 * Reads the thread's processor clock and reduces samples to a median and range.
 */
#include "BenchTiming.h"

#include <algorithm>
#include <ctime>

namespace bench {

double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    // Sorted 1, 2, 3, 4 gives m = 2, so the result is (2 + 3) / 2 = 2.5.
    return v.empty() ? 0 : v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

Spread spread(const std::vector<double>& v)
{
    if (v.empty()) {
        return {0, 0, 0};
    }
    auto range = std::minmax_element(v.begin(), v.end());
    return {median(v), *range.first, *range.second};
}

} // namespace bench
