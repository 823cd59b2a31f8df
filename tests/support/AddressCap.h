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
#include <string>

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

// The text of a path for a fontconfig configuration file (XML).
inline std::string fontconfigXmlText(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    }
    return escaped;
}

// Writes a fontconfig configuration into `folder` (which must exist) that
// finds the tests' fonts (tests/fonts/fonts.conf, as every test process
// does) and keeps its cache in `folder`, and returns its path: a capped
// process that starts fontconfig gets it through FONTCONFIG_FILE.
// Fontconfig rewrites a cache it could not load, with what its scan found:
// under a cap, a folder's entry without its fonts. It writes to the first
// writable cache folder of its configuration (the build's, for the tests'
// own configuration; as root with the system's, /var/cache/fontconfig),
// where every later process would read that damage.
inline std::string writeOwnFontconfig(const std::string& folder)
{
    const std::string path = folder + "/fonts.conf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fprintf(f,
                     "<?xml version=\"1.0\"?>\n"
                     "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                     "<fontconfig>\n"
                     "  <include>%s</include>\n"
                     "  <cachedir>%s/fontconfig-cache</cachedir>\n"
                     "</fontconfig>\n",
                     fontconfigXmlText(TARVEX_TEST_FONTS_CONF).c_str(), fontconfigXmlText(folder).c_str());
        std::fclose(f);
    }
    return path;
}

#endif
