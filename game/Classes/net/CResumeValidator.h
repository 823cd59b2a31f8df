#ifndef GAME_NET_CRESUMEVALIDATOR_H
#define GAME_NET_CRESUMEVALIDATOR_H

#include <string>

// What tells one version of a remote file from another: a strong ETag the
// server gave, else its Last-Modified date when that date is strong. A
// resumable file keeps the validator of the version its bytes came from in a
// side file (CResumeRecord), so a resumed request asks for the rest of that
// version only (If-Range) and a changed file is never glued onto the old head.
class CResumeValidator
{
public:
    enum Kind
    {
        kNone,
        kETag,
        kLastModified
    };

    CResumeValidator() : m_kind(kNone) {}
    // Empty when the value is not fit for a header, or is a weak ETag.
    CResumeValidator(Kind kind, const std::string& value);

    Kind kind() const { return m_kind; }
    const std::string& value() const { return m_value; }
    bool empty() const { return m_kind == kNone; }
    bool operator==(const CResumeValidator& o) const { return m_kind == o.m_kind && m_value == o.m_value; }
    bool operator!=(const CResumeValidator& o) const { return !(*this == o); }

    // The header line that names it ("ETag: ..." or "Last-Modified: ...",
    // without a line end); "" when empty.
    std::string headerLine() const;
    // The reverse of headerLine(); empty for anything else.
    static CResumeValidator fromHeaderLine(const std::string& line);

private:
    Kind m_kind;
    std::string m_value;
};

// The validators of one HTTP answer, collected from its header lines. A
// header line of a new answer (after a redirect or a 100 Continue) starts
// afresh, so only the final answer's values stay.
class CResponseValidators
{
public:
    // One header line as libcurl hands it over (with its line end).
    void addHeaderLine(const char* data, size_t length);

    // The validator that may be remembered and sent back in If-Range: a
    // strong ETag; without any ETag, a Last-Modified date at least one second
    // before the answer's Date (a date may name two versions made within its
    // second, a weak ETag may name different bytes: neither proves that the
    // bytes are the same). Empty when the answer has none of these.
    CResumeValidator best() const;
    // The answer's own value of the same kind as v (empty when absent).
    CResumeValidator sameKindAs(const CResumeValidator& v) const;

private:
    std::string m_etag;
    std::string m_lastModified;
    std::string m_date;
};

#endif
