// Timing for the bench programs: a stopwatch reading wall-clock time and this
// thread's processor time, and the median and range of a run's figures.
#pragma once

#include <chrono>
#include <vector>

namespace bench {

// Processor time of this thread (ms): on a loaded machine the time spent
// waiting for a processor is not counted. Work on other threads (llvmpipe's
// rendering) is not in it; the wall-clock time is.
double threadMs();

// Started when made; stop() reads the wall clock first, then the thread's
// processor time, the reverse of the start, so neither reading is inside
// the other's interval.
class Stopwatch
{
public:
    Stopwatch() : m_cpu0(threadMs()), m_wall0(std::chrono::steady_clock::now()) {}
    void stop()
    {
        m_wall1 = std::chrono::steady_clock::now();
        m_cpu1 = threadMs();
    }
    double wallMs() const { return std::chrono::duration<double, std::milli>(m_wall1 - m_wall0).count(); }
    double wallNs() const { return std::chrono::duration<double, std::nano>(m_wall1 - m_wall0).count(); }
    double cpuMs() const { return m_cpu1 - m_cpu0; }

private:
    double m_cpu0, m_cpu1 = 0;
    std::chrono::steady_clock::time_point m_wall0, m_wall1;
};

// The median (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> v);

struct Spread
{
    double median, low, high;
};
// Median, least and greatest; all 0 for none.
Spread spread(const std::vector<double>& v);

} // namespace bench
