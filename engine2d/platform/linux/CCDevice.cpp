/*
 * Answers device queries straight from Linux: name servers from a resolver file, the machine id
 * from the interface list, free memory from sysinfo and the language from the environment. It also
 * starts the program that opens a URL, after isWebUrl has accepted the text. The functions are
 * static and keep no state except the list of started children, which a mutex guards. Each spawn
 * first reaps the children that have ended, so they do not pile up as zombies.
 */
#include "CCDevice.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <spawn.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <vector>

#include "CCCommon.h"

extern char** environ;

NS_CC_BEGIN

namespace {
// Guards s_children. It is not recursive, so spawnUrlOpener takes it only after
// reapFinishedChildren has returned.
std::mutex s_childMutex;
std::vector<pid_t> s_children;
}

std::string CCDevice::readDNSServers(const char* pszPath)
{
    std::string result;
    if (!pszPath) {
        return result;
    }
    std::ifstream in(pszPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        // A line with fewer than two words fails the extraction and is skipped, as blank lines
        // are; text after the address is ignored.
        if (!(words >> keyword >> address) || keyword != "nameserver") {
            continue;
        }
        in_addr parsed;
        // Only dotted IPv4 text parses here, so an IPv6 entry is passed over without leaving a
        // stray comma.
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
            continue;
        }
        if (!result.empty()) {
            result += ",";
        }
        result += address;
    }
    return result;
}

std::string CCDevice::formatHardwareAddress(const unsigned char addr[6])
{
    // Twelve digits and the terminating NUL. Each byte is padded to two digits, so 0x0A gives "0A"
    // and the length never varies.
    char text[13];
    snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X",
             addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
    return text;
}

std::string CCDevice::readMachineID()
{
    ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0) {
        printf("Error: getifaddrs failed\n");
        return std::string();
    }
    std::string bestName, bestId;
    static const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // Only six-byte addresses fit the format, and an all-zero one would not tell machines
        // apart.
        if (ll->sll_halen != 6 || memcmp(ll->sll_addr, zero, 6) == 0) {
            continue;
        }
        // The lowest name wins, so the answer does not depend on list order.
        if (bestName.empty() || strcmp(it->ifa_name, bestName.c_str()) < 0) {
            bestName = it->ifa_name;
            bestId = formatHardwareAddress(ll->sll_addr);
        }
    }
    // The names and addresses belong to this list, which is why the best candidate was copied into
    // strings before it is freed.
    freeifaddrs(list);
    if (bestId.empty()) {
        printf("Error: no network interface with a hardware address\n");
    }
    return bestId;
}

double CCDevice::readFreeMemoryMB()
{
    struct sysinfo info;
    if (sysinfo(&info) != 0) {
        return 2147483647.0;
    }
    return wholeMegabytes(info.freeram, info.mem_unit);
}

double CCDevice::wholeMegabytes(unsigned long long count, unsigned long long unitSize)
{
    // 64-bit arithmetic: 4 GB and more of free memory must not wrap to a
    // small number as a 32-bit product would.
    unsigned long long bytes = count * unitSize;
    // Dividing back reveals a wrapped product: 2^63 units of 2 bytes wrap to 0, and 0 / 2 is not
    // 2^63. The zero test comes first to avoid dividing by zero.
    if (unitSize != 0 && bytes / unitSize != count) {
        return 2147483647.0;
    }
    // Shifting by 20 divides by 1048576 and drops the fraction, so 1572864 bytes (1.5 MB) give 1.
    return (double)(bytes >> 20);
}

std::string CCDevice::localeFromEnvironment()
{
    static const char* const kVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (size_t i = 0; i < sizeof(kVars) / sizeof(kVars[0]); ++i) {
        const char* value = getenv(kVars[i]);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value && *value) {
            std::string text(value);
            // LANGUAGE may hold a list: "de:en" gives "de". Without a colon, find returns npos and
            // the whole value is kept.
            return text.substr(0, text.find(':'));
        }
    }
    return std::string();
}

bool CCDevice::isWebUrl(const char* pszUrl)
{
    if (!pszUrl) {
        return false;
    }
    for (const char* p = pszUrl; *p; ++p) {
        if ((unsigned char)*p < 0x20 || *p == 0x7f) {
            return false;
        }
    }
    std::string lower;
    for (const char* p = pszUrl; *p && lower.size() < 8; ++p) {
        lower += (char)tolower((unsigned char)*p);
    }
    return (lower.compare(0, 7, "http://") == 0 && strlen(pszUrl) > 7)
        || (lower.compare(0, 8, "https://") == 0 && strlen(pszUrl) > 8);
}

void CCDevice::reapFinishedChildren()
{
    std::lock_guard<std::mutex> lock(s_childMutex);
    for (size_t i = 0; i < s_children.size();) {
        int status = 0;
        // Waits for the listed ids one by one, so other children of the process keep their exit
        // status for whoever started them. WNOHANG keeps the call from blocking on a running
        // child.
        pid_t r = waitpid(s_children[i], &status, WNOHANG);
        // An error also drops the entry, since an id that can no longer be waited for would
        // otherwise stay listed forever. After an erase the index stays put, because the next
        // entry has moved into it.
        if (r == s_children[i] || r < 0) {
            s_children.erase(s_children.begin() + i);
        } else {
            ++i;
        }
    }
}

pid_t CCDevice::spawnUrlOpener(const char* pszUrl, const char* pszProgram)
{
    if (!isWebUrl(pszUrl) || !pszProgram) {
        CCLog("openUrl: refused \"%s\" (only http and https URLs are opened)", pszUrl ? pszUrl : "(null)");
        return -1;
    }
    reapFinishedChildren();
    std::string program(pszProgram), url(pszUrl);
    // The argument vector needs writable char pointers, so it points into the local copies. The
    // URL is a single argument that no shell splits or expands.
    char* argv[] = {&program[0], &url[0], NULL};
    pid_t pid = -1;
    int err = posix_spawnp(&pid, program.c_str(), NULL, NULL, argv, environ);
    // posix_spawnp returns the error number itself, so strerror takes err rather than errno.
    if (err != 0) {
        CCLog("openUrl: cannot start %s: %s", program.c_str(), strerror(err));
        return -1;
    }
    std::lock_guard<std::mutex> lock(s_childMutex);
    s_children.push_back(pid);
    return pid;
}

NS_CC_END
