// The damaged copies of the settings file, "UserDefault.xml.bad-N", kept
// aside and bounded in number.

#include "CCUserDefault.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "CCFileUtils.h"
#include "CCUserDefaultParts.h"

NS_CC_BEGIN

namespace user_default {

namespace {

// A damaged copy "PATH.bad-N" beside the file: its number (saturated) and
// its name.
struct DamagedCopy
{
    unsigned long long number;
    std::string name;
};

// The numbers this client gives copies stay below this; a higher one was
// put there by someone else (counting up from it would soon give names of
// more digits than a number holds).
const unsigned long long kLargestCopyNumber = 999999999999999ULL;

// The damaged copies beside the file (whatever they are: files, links,
// folders), lowest number first; false (errno set) when the folder could
// not be listed whole.
bool damagedCopies(const std::string& path, std::vector<DamagedCopy>* out)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".bad-";
    std::vector<DamagedCopy>& copies = *out;
    copies.clear();
    std::vector<std::string> names;
    if (ccListFolder(folder, &names) != 0) {
        return false;
    }
    for (const std::string& entry : names) {
        const char* name = entry.c_str();
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        const char* digits = name + prefix.size();
        const size_t count = strlen(digits);
        if (count == 0 || digits[0] == '0' || strspn(digits, "0123456789") != count) {
            continue;
        }
        DamagedCopy copy;
        copy.number = count > 18 ? ULLONG_MAX : strtoull(digits, NULL, 10);
        copy.name = (slash == std::string::npos ? std::string() : folder) + name;
        copies.push_back(copy);
    }
    std::sort(copies.begin(), copies.end(),
              [](const DamagedCopy& a, const DamagedCopy& b) { return a.number < b.number; });
    return true;
}

} // namespace

// Renames the file to "PATH.bad-N", N one more than the highest copy there
// (never over another copy, also one another launch makes at the same
// time), then drops the oldest copies beyond the bound, each with a log
// line: copies numbered higher than this client numbers them count as the
// oldest, and one that cannot be dropped (a folder) leaves the next one to
// go. The new name, or "" with the reason in *why.
std::string moveAside(const std::string& path, std::string* why)
{
    // Numbered from 1 when the folder cannot be listed: a name taken is
    // never replaced (below), the next one is tried.
    unsigned long long n = 1;
    std::vector<DamagedCopy> before;
    damagedCopies(path, &before);
    for (const DamagedCopy& copy : before) {
        if (copy.number < kLargestCopyNumber) {
            n = copy.number + 1;
        }
    }
    std::string aside;
    for (int attempt = 0;; ++attempt, ++n) {
        if (attempt == 1000) {
            *why = "no free name for a damaged copy";
            return std::string();
        }
        aside = path + ".bad-" + std::to_string(n);
        if (ccRetryInterrupted(
                [&] { return renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE); })
            == 0) {
            break;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            *why = strerror(errno);
            return std::string();
        }
        // A file system that cannot refuse to replace: look first.
        if (ccPathState(aside.c_str(), false) != kCCPathAbsent) {
            continue;
        }
        if (ccRenamePath(path.c_str(), aside.c_str()) == 0) {
            break;
        }
        *why = strerror(errno);
        return std::string();
    }
    std::vector<DamagedCopy> copies;
    if (!damagedCopies(path, &copies)) {
        // The oldest are dropped by a later launch that can list them.
        CCLog("CCUserDefault: cannot list the damaged copies beside %s: %s; none is dropped", path.c_str(),
              strerror(errno));
        return aside;
    }
    std::stable_partition(copies.begin(), copies.end(),
                          [](const DamagedCopy& copy) { return copy.number >= kLargestCopyNumber; });
    size_t left = copies.size();
    for (size_t i = 0; i < copies.size() && left > (size_t)CCUserDefault::kMaxDamagedCopies; ++i) {
        const std::string& oldest = copies[i].name;
        if (oldest == aside) {
            continue;
        }
        if (ccUnlinkPath(oldest.c_str()) == 0) {
            --left;
            CCLog("CCUserDefault: %s is dropped, the oldest of more than %d damaged copies", oldest.c_str(),
                  CCUserDefault::kMaxDamagedCopies);
        } else if (errno == ENOENT) {
            --left;
        } else {
            CCLog("CCUserDefault: cannot drop %s, the oldest of more than %d damaged copies: %s", oldest.c_str(),
                  CCUserDefault::kMaxDamagedCopies, strerror(errno));
        }
    }
    return aside;
}

} // namespace user_default

NS_CC_END
