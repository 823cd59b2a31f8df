#ifndef GAME_NET_CRESUMERECORD_H
#define GAME_NET_CRESUMERECORD_H

#include <string>

#include "CResumeValidator.h"

// The side file of a resumable file: the URL its bytes came from and the
// server's validator of that version. Without a side file that names the URL
// being fetched and the version the server has now, the bytes of a file are
// never resumed nor taken as complete.
//
// The side file is FILE.tdv beside FILE (a shorter name when that one would
// pass the folder's name limit, see siblingPath) and holds two lines, the
// URL with bytes outside printable ASCII and "%" written as %XX:
//   URL: https://example.com/pack.zip
//   ETag: "5f3a-1c9"        or        Last-Modified: Tue, 01 Oct 2024 10:00:00 GMT
// It is written under a temporary name in the same folder and then renamed,
// so it is never seen half written.
class CResumeRecord
{
public:
    enum State
    {
        kAbsent,    // no side file
        kDamaged,   // a side file that cannot be read as one
        kRead,
        kUnreadable // there, but the disk failed its open or a read (fault())
    };

    CResumeRecord() : m_state(kAbsent), m_fault(0) {}

    State state() const { return m_state; }
    // With kUnreadable: the errno of the failed call.
    int fault() const { return m_fault; }
    // The URL as written (escaped) and the validator; meaningful when read.
    const std::string& url() const { return m_url; }
    const CResumeValidator& validator() const { return m_validator; }
    // Whether the record says the file's bytes are those of url.
    bool names(const std::string& url) const;

    // The side file of a file.
    static std::string sidePath(const std::string& file);
    static CResumeRecord load(const std::string& file);
    // Writes the side file, replacing an older one at once; false when it
    // cannot (the older one then stays) or the validator is empty.
    static bool save(const std::string& file, const std::string& url, const CResumeValidator& validator);
    // True when no side file is left (it was removed or was not there);
    // false (with a line) when one could not be removed.
    static bool forget(const std::string& file);

    // The form in which a URL is kept.
    static std::string escapeUrl(const std::string& url);

private:
    State m_state;
    int m_fault;
    std::string m_url;
    CResumeValidator m_validator;
};

#endif
