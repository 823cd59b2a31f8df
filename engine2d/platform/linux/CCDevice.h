#ifndef ENGINE2D_PLATFORM_LINUX_DEVICE_H
#define ENGINE2D_PLATFORM_LINUX_DEVICE_H

// Linux device services: the system files and calls behind the backend's
// device queries. No window system is involved.

#include <string>
#include <sys/types.h>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CC_DLL CCDevice
{
public:
    // The resolver configuration the backend reads.
    static const char* defaultResolverConfigPath() { return "/etc/resolv.conf"; }

    // The IPv4 "nameserver" entries of a resolver configuration file, in
    // order, joined by ","; other entries (IPv6, comments, options) are
    // skipped. Empty when the file cannot be read or lists none.
    static std::string readDNSServers(const char* pszPath);

    // Twelve upper-case hexadecimal digits of the hardware address of the
    // first network interface (by name) that is not a loopback and has a
    // non-zero address; empty, with a line on the standard output, when
    // there is none.
    static std::string readMachineID();
    static std::string formatHardwareAddress(const unsigned char addr[6]);

    // Free memory in megabytes (whole megabytes), 2147483647.0 on failure.
    static double readFreeMemoryMB();
    // count units of unitSize bytes in whole megabytes (the fraction
    // dropped), without wrapping for any product that fits in 64 bits.
    static double wholeMegabytes(unsigned long long count, unsigned long long unitSize);

    // The preferred language from the locale environment: the first entry of
    // LANGUAGE, else LC_ALL, LC_MESSAGES, LANG; empty when none is set.
    static std::string localeFromEnvironment();

    // Starts "xdg-open url" with an argument vector (no shell) when the URL is
    // http or https; returns the child's id, or -1. Finished children are
    // reaped by reapFinishedChildren and by the next spawn.
    static pid_t spawnUrlOpener(const char* pszUrl, const char* pszProgram = "xdg-open");
    static void reapFinishedChildren();

    // Whether the text is an http or https URL without control characters.
    static bool isWebUrl(const char* pszUrl);
};

NS_CC_END

#endif
