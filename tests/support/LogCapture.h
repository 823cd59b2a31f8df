#ifndef TARVEX_TEST_LOG_CAPTURE_H
#define TARVEX_TEST_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

// Captures the engine's log lines while it lives (CCLog and everything built
// on it). Lines are kept without the "Engine2d: " prefix and the newline.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether some captured line contains the text.
    bool contains(const std::string& text) const;
    size_t count() const;
    void clear();

private:
    static void sink(const char* line, void* self);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

#endif
