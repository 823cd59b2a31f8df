/*
 * Decides which ETag or Last-Modified value can stand for one version of a remote file, and turns
 * it to and from a text line. Header lines gather in CResponseValidators, from which best() or
 * sameKindAs() builds a CResumeValidator. Its constructor does the filtering: a value that fails
 * there becomes the empty validator, so callers test empty() and need no other error path.
 */
#include "CResumeValidator.h"

#include <curl/curl.h>
#include <strings.h>

namespace {

const char* const kETagName = "ETag";
const char* const kLastModifiedName = "Last-Modified";
// A validator is one short header value; anything longer is not one.
const size_t kMaxValue = 1024;

// A value fit to be sent back in a header: printable ASCII, not empty.
bool isHeaderValue(const std::string& value)
{
    if (value.empty() || value.size() > kMaxValue)
    {
        return false;
    }
    for (size_t i = 0; i < value.size(); ++i)
    {
        unsigned char c = (unsigned char)value[i];
        // The range shuts out CR and LF too, so an accepted value cannot break its line in two.
        if (c < 0x20 || c > 0x7e)
        {
            return false;
        }
    }
    return true;
}

std::string trim(const std::string& s)
{
    size_t from = s.find_first_not_of(" \t\r\n");
    if (from == std::string::npos)
    {
        return std::string();
    }
    size_t to = s.find_last_not_of(" \t\r\n");
    return s.substr(from, to - from + 1);
}

bool isWeak(const std::string& etag)
{
    return etag.compare(0, 2, "W/") == 0;
}

} // namespace

// m_value is set from m_kind, which works because the class declares m_kind first; swapping the
// declarations would read an unset kind.
CResumeValidator::CResumeValidator(Kind kind, const std::string& value)
    : m_kind(isHeaderValue(value) && !(kind == kETag && isWeak(value)) ? kind : kNone)
    , m_value(m_kind == kNone ? std::string() : value)
{
}

std::string CResumeValidator::headerLine() const
{
    if (empty())
    {
        return std::string();
    }
    return std::string(m_kind == kETag ? kETagName : kLastModifiedName) + ": " + m_value;
}

CResumeValidator CResumeValidator::fromHeaderLine(const std::string& line)
{
    // The first colon ends the name; a time such as 10:00:00 brings more of them, which stay in
    // the value.
    size_t colon = line.find(':');
    if (colon == std::string::npos)
    {
        return CResumeValidator();
    }
    std::string name = line.substr(0, colon);
    // The name must match headerLine()'s spelling exactly, case included; any other gives kNone,
    // and so an empty validator whatever the value.
    Kind kind = name == kETagName ? kETag : name == kLastModifiedName ? kLastModified : kNone;
    return CResumeValidator(kind, trim(line.substr(colon + 1)));
}

void CResponseValidators::addHeaderLine(const char* data, size_t length)
{
    std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        m_etag.clear();
        m_lastModified.clear();
        m_date.clear();
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos)
    {
        return;
    }
    std::string name = line.substr(0, colon);
    std::string value = trim(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), kETagName) == 0)
    {
        m_etag = value;
    }
    else if (strcasecmp(name.c_str(), kLastModifiedName) == 0)
    {
        m_lastModified = value;
    }
    else if (strcasecmp(name.c_str(), "Date") == 0)
    {
        m_date = value;
    }
}

CResumeValidator CResponseValidators::best() const
{
    if (!m_etag.empty())
    {
        // A weak tag gives an empty validator; the date is then no use
        // either, as the server compares tags it has given.
        return CResumeValidator(CResumeValidator::kETag, m_etag);
    }
    if (m_lastModified.empty() || m_date.empty())
    {
        return CResumeValidator();
    }
    time_t modified = curl_getdate(m_lastModified.c_str(), NULL);
    time_t date = curl_getdate(m_date.c_str(), NULL);
    // curl_getdate answers -1 for a date it cannot parse. Modified at 10:00:00 with a Date of
    // 10:00:00 differs by 0 and is refused; a Date of 10:00:01 is enough.
    if (modified == (time_t)-1 || date == (time_t)-1 || date - modified < 1)
    {
        return CResumeValidator();
    }
    return CResumeValidator(CResumeValidator::kLastModified, m_lastModified);
}

// Makes no comparison with Date, so a Last-Modified too recent for best() still comes back here; a
// weak ETag still ends up empty through the constructor.
CResumeValidator CResponseValidators::sameKindAs(const CResumeValidator& v) const
{
    switch (v.kind())
    {
    case CResumeValidator::kETag:
        return CResumeValidator(CResumeValidator::kETag, m_etag);
    case CResumeValidator::kLastModified:
        return CResumeValidator(CResumeValidator::kLastModified, m_lastModified);
    default:
        return CResumeValidator();
    }
}
