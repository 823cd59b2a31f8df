#include "CResumeRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "SiblingPath.h"

namespace {

const char* const kUrlPrefix = "URL: ";
// A side file longer than this is none of ours.
const size_t kMaxSideFile = 64 * 1024;

// The stem of the side file's temporary copies, each of them under a name
// of its own (ccCreateUniqueFile).
std::string tempStem(const std::string& file)
{
    return uniqueSiblingStem(file, ".tdv.new");
}

} // namespace

std::string CResumeRecord::escapeUrl(const std::string& url)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < url.size(); ++i)
    {
        unsigned char c = (unsigned char)url[i];
        if (c <= 0x20 || c >= 0x7f || c == '%')
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
        {
            out += (char)c;
        }
    }
    return out;
}

bool CResumeRecord::names(const std::string& url) const
{
    return m_state == kRead && m_url == escapeUrl(url);
}

std::string CResumeRecord::sidePath(const std::string& file)
{
    return siblingPath(file, ".tdv");
}

CResumeRecord CResumeRecord::load(const std::string& file)
{
    CResumeRecord record;
    // A regular file only: a named pipe there is never waited on. What
    // cannot be opened or read says nothing of the bytes it describes.
    const int fd = engine2d::ccOpenRegularFile(sidePath(file).c_str());
    if (fd < 0)
    {
        if (!engine2d::ccIsAbsence(errno))
        {
            record.m_state = errno == EISDIR || errno == EINVAL ? kDamaged : kUnreadable;
            record.m_fault = errno;
        }
        return record;
    }
    std::string text;
    const int rc = engine2d::ccReadToEnd(fd, kMaxSideFile, &text);
    const int fault = errno;
    close(fd);
    record.m_state = kDamaged;
    if (rc != 0 && fault != EFBIG)
    {
        record.m_state = kUnreadable;
        record.m_fault = fault;
        return record;
    }
    const size_t n = rc == 0 ? text.size() : kMaxSideFile + 1;
    // Two whole lines: one cut short (by a full disk, say) is no record.
    size_t first = text.find('\n');
    if (n > kMaxSideFile || text.empty() || text[n - 1] != '\n' || first == std::string::npos ||
        text.find('\n', first + 1) != n - 1 || text.compare(0, 5, kUrlPrefix) != 0)
    {
        return record;
    }
    record.m_url = text.substr(5, first - 5);
    record.m_validator = CResumeValidator::fromHeaderLine(text.substr(first + 1, n - first - 2));
    if (!record.m_url.empty() && !record.m_validator.empty())
    {
        record.m_state = kRead;
    }
    return record;
}

bool CResumeRecord::save(const std::string& file, const std::string& url, const CResumeValidator& validator)
{
    if (validator.empty())
    {
        return false;
    }
    std::string text = kUrlPrefix + escapeUrl(url) + "\n" + validator.headerLine() + "\n";
    std::string temp;
    // Made anew under a name no other process or thread holds: whatever is
    // at a name is never written through, and two writers never share one.
    int fd = engine2d::ccCreateUniqueFile(tempStem(file), 0644, &temp);
    if (fd < 0)
    {
        printf("downloadFile: cannot create a side file for [%s]: %s\n", file.c_str(), strerror(errno));
        return false;
    }
    // On the disk before the name says so: a crash then leaves the old side
    // file or the new one, never a part of one.
    bool ok = engine2d::ccWriteAll(fd, text.data(), text.size()) == 0 && engine2d::ccSyncFile(fd) == 0;
    if (!ok)
    {
        printf("downloadFile: cannot write [%s]: %s\n", temp.c_str(), strerror(errno));
    }
    else if (engine2d::ccRenameUniqueFile(fd, temp, sidePath(file)) != 0)
    {
        printf("downloadFile: cannot rename [%s]: %s\n", temp.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok)
    {
        engine2d::ccDiscardUniqueFile(fd, temp);
    }
    close(fd);
    return ok;
}

bool CResumeRecord::forget(const std::string& file)
{
    // A temporary copy being written is another writer's: left to it (one
    // left by an ended process goes with the folder's sweep). The single
    // fixed name earlier versions wrote under is never used now: one they
    // left goes.
    bool ok = true;
    for (const std::string& name : {sidePath(file), siblingPath(file, ".tdv.new")})
    {
        if (engine2d::ccRemovePath(name.c_str()) != 0 && errno != ENOENT)
        {
            printf("downloadFile: cannot remove [%s]: %s\n", name.c_str(), strerror(errno));
            ok = false;
        }
    }
    return ok;
}
