#ifndef GAME_NET_CRESUMEVALIDATOR_H
#define GAME_NET_CRESUMEVALIDATOR_H

#include <string>

// What tells one version of a remote file from another: the ETag the server
// gave, else its Last-Modified date. A partial download keeps the validator
// of the version its bytes came from in a side file (partial + ".tdv"), so a
// resumed request can ask for the rest of that version only (If-Range) and a
// changed file is never glued onto the old head.
//
// The side file holds one line, the header as the server sent it:
//   ETag: "5f3a-1c9"        or        Last-Modified: Tue, 01 Oct 2024 10:00:00 GMT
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
    CResumeValidator(Kind kind, const std::string& value);

    Kind kind() const { return m_kind; }
    const std::string& value() const { return m_value; }
    bool empty() const { return m_kind == kNone; }
    bool operator==(const CResumeValidator& o) const { return m_kind == o.m_kind && m_value == o.m_value; }
    bool operator!=(const CResumeValidator& o) const { return !(*this == o); }

    // The side file that belongs to a partial file.
    static std::string sidePath(const std::string& partial);
    // The validator remembered beside the partial; empty when there is no
    // side file. *damaged is set when a side file exists but cannot be read
    // as one (the partial's version is then unknown).
    static CResumeValidator load(const std::string& partial, bool* damaged);
    // Writes the side file (replacing an older one); false when it cannot.
    bool save(const std::string& partial) const;
    static void forget(const std::string& partial);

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

    // The validator to remember: a strong ETag, else Last-Modified, else a
    // weak ETag (which a server never matches in If-Range, so a partial of
    // such a file is fetched whole again rather than glued).
    CResumeValidator best() const;
    // The answer's own value of the same kind as v (empty when absent).
    CResumeValidator sameKindAs(const CResumeValidator& v) const;

private:
    std::string m_etag;
    std::string m_lastModified;
};

#endif
