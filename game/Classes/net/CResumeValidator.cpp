#include "CResumeValidator.h"

#include <strings.h>

#include <cstdio>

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

CResumeValidator::CResumeValidator(Kind kind, const std::string& value)
    : m_kind(isHeaderValue(value) ? kind : kNone)
    , m_value(m_kind == kNone ? std::string() : value)
{
}

std::string CResumeValidator::sidePath(const std::string& partial)
{
    return partial + ".tdv";
}

CResumeValidator CResumeValidator::load(const std::string& partial, bool* damaged)
{
    *damaged = false;
    FILE* file = fopen(sidePath(partial).c_str(), "rb");
    if (!file)
    {
        return CResumeValidator();
    }
    char buffer[kMaxValue + 64];
    size_t n = fread(buffer, 1, sizeof(buffer), file);
    fclose(file);
    std::string line(buffer, n);
    size_t colon = line.find(':');
    CResumeValidator v;
    if (n < sizeof(buffer) && colon != std::string::npos)
    {
        std::string name = line.substr(0, colon);
        Kind kind = name == kETagName ? kETag : name == kLastModifiedName ? kLastModified : kNone;
        v = CResumeValidator(kind, trim(line.substr(colon + 1)));
    }
    *damaged = v.empty();
    return v;
}

bool CResumeValidator::save(const std::string& partial) const
{
    if (empty())
    {
        return false;
    }
    std::string path = sidePath(partial);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
    {
        return false;
    }
    std::string line = std::string(m_kind == kETag ? kETagName : kLastModifiedName) + ": " + m_value + "\n";
    bool ok = fwrite(line.data(), 1, line.size(), file) == line.size();
    ok = fclose(file) == 0 && ok;
    if (!ok)
    {
        remove(path.c_str());
    }
    return ok;
}

void CResumeValidator::forget(const std::string& partial)
{
    remove(sidePath(partial).c_str());
}

void CResponseValidators::addHeaderLine(const char* data, size_t length)
{
    std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        m_etag.clear();
        m_lastModified.clear();
        return;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos)
    {
        return;
    }
    std::string name = line.substr(0, colon);
    if (strcasecmp(name.c_str(), kETagName) == 0)
    {
        m_etag = trim(line.substr(colon + 1));
    }
    else if (strcasecmp(name.c_str(), kLastModifiedName) == 0)
    {
        m_lastModified = trim(line.substr(colon + 1));
    }
}

CResumeValidator CResponseValidators::best() const
{
    CResumeValidator strong(CResumeValidator::kETag, isWeak(m_etag) ? std::string() : m_etag);
    if (!strong.empty())
    {
        return strong;
    }
    CResumeValidator date(CResumeValidator::kLastModified, m_lastModified);
    if (!date.empty())
    {
        return date;
    }
    return CResumeValidator(CResumeValidator::kETag, m_etag);
}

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
