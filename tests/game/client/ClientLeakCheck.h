#ifndef TARVEX_TEST_CLIENT_LEAK_CHECK_H
#define TARVEX_TEST_CLIENT_LEAK_CHECK_H

#include <cstdlib>
#include <string>

// LSAN_OPTIONS for a client that these tests start: what the test runs with,
// plus the suppressions that name the GL driver's own blocks, so that a
// sanitizer build of the client checks its own leaks as it ends (a leak
// exits the client with an error, which the test sees).
inline std::string clientLeakOptions()
{
    const char* inherited = getenv("LSAN_OPTIONS");
    return std::string(inherited ? inherited : "") + ":suppressions='" + TARVEX_SOURCE_ROOT + "/tests/lsan.supp'";
}

#endif
