/*
 * Registers itself as the engine's log sink for its lifetime and stores each line it is handed,
 * with a mutex around the list so that lines can arrive while a test reads.
 */
#include "LogCapture.h"

#include "CCCommon.h"

LogCapture::LogCapture()
{
    engine2d::CCSetLogSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    engine2d::CCSetLogSink(NULL, NULL);
}

// Static to serve as a plain callback; the object returns through the pointer registered with it.
void LogCapture::sink(const char* line, void* self)
{
    LogCapture* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_lines.push_back(line);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& l : m_lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

size_t LogCapture::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
