#ifndef TARVEX_TEST_ADDRESS_CAP_H
#define TARVEX_TEST_ADDRESS_CAP_H

// For the tests that cap the address space of a process (RLIMIT_AS).
//
// TARVEX_NO_ADDRESS_CAP is defined in the builds where no such cap can be
// set: AddressSanitizer and
// ThreadSanitizer reserve terabytes of it for their shadow memory at the
// start, more than any cap a test would set leaves.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_NO_ADDRESS_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVEX_NO_ADDRESS_CAP 1
#endif
#endif

#include <cstdio>

// The address space the process holds (VmSize), in KiB; -1 when unknown.
inline long addressSpaceKB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) {
        return -1;
    }
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof(line), f)) {
        if (std::sscanf(line, "VmSize: %ld kB", &kb) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kb;
}

#endif
