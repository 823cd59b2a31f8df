#include "SiblingPath.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

#include "CCFileOpen.h"
#include "MD5Sum.h"

namespace {

// The longest prefix of a shortened name: siblings of a shortened name
// (a partial's side file) then fit without being shortened again.
const size_t kMaxPrefix = 96;

size_t nameLimit(const std::string& folder)
{
    long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? (size_t)limit : (size_t)NAME_MAX;
}

// Cuts s to at most n bytes without splitting a UTF-8 sequence.
std::string utf8Prefix(const std::string& s, size_t n)
{
    if (s.size() <= n)
    {
        return s;
    }
    while (n > 0 && ((unsigned char)s[n] & 0xc0) == 0x80)
    {
        --n;
    }
    return s.substr(0, n);
}

} // namespace

std::string siblingPath(const std::string& path, const std::string& suffix)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t limit = nameLimit(folder);
    if (name.size() + suffix.size() <= limit)
    {
        return path + suffix;
    }
    MD5Sum sum;
    sum.put(name.data(), (unsigned int)name.size());
    std::string digest = sum.toString();
    size_t room = limit > digest.size() + 1 + suffix.size() ? limit - digest.size() - 1 - suffix.size() : 0;
    std::string prefix = utf8Prefix(name, std::min(room / 2, kMaxPrefix));
    return folder + prefix + "~" + digest + suffix;
}

std::string uniqueSiblingStem(const std::string& path, const std::string& suffix)
{
    const std::string room(engine2d::kUniqueFileSuffixLength, 'x');
    const std::string sibling = siblingPath(path, suffix + room);
    return sibling.substr(0, sibling.size() - room.size());
}
