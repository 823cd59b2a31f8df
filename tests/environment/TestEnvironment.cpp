// Linked whole into every test program: before anything starts fontconfig
// or OpenAL, the process (and every process it starts: the client,
// scripts/run) sees the tests' own configurations of both, whatever the
// machine and the user's home hold.
//
// Fonts: tests/fonts/fonts.conf with a cache folder in the build folder
// (or none where that folder cannot be written).
// What a test draws or measures then does not depend on the fonts the
// machine has beyond those scripts/install-deps installs, nor on a
// FONTCONFIG_FILE or FONTCONFIG_SYSROOT the environment brings. A test that
// means to use the system's fonts says so (TestFonts.h).
//
// Sound: tests/audio/alsoft.conf, which OpenAL reads after the system's and
// the user's settings (~/.alsoftrc), so that the number of sources and the
// rest the tests count on are OpenAL's defaults on every machine.
//
// Shaders: the GL driver (Mesa) keeps the shaders it compiled in a cache
// folder of the user's (~/.cache, found through the password file, not HOME)
// and says so on standard error when it cannot make it. The tests keep that
// cache in the build folder, or go without one where the build folder cannot
// be written: they write nothing into the user's folders, and what a test
// reads from a process's standard error is the same on every machine.
//
// Proxies: the tests' servers listen on this machine's loopback address,
// which a proxy that the user's environment names for every program
// (http_proxy, ALL_PROXY) does not reach; no address of this machine goes
// through one.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

struct TestEnvironment
{
    TestEnvironment()
    {
        // Fontconfig prints "No writable cache directories" on standard
        // error where it cannot write the cache folder its configuration
        // names (a build folder of another user's, one read-only): there,
        // the configuration without a cache folder, which scans the fonts
        // each time and says nothing.
        mkdir(TARVEX_TEST_FONTCONFIG_CACHE, 0777);
        const bool fontCache = access(TARVEX_TEST_FONTCONFIG_CACHE, W_OK | X_OK) == 0;
        setenv("FONTCONFIG_FILE", fontCache ? TARVEX_TEST_FONTCONFIG_FILE : TARVEX_TEST_FONTS_CONF, 1);
        // A sysroot would put another folder in front of every path above.
        unsetenv("FONTCONFIG_SYSROOT");
        setenv("ALSOFT_CONF", TARVEX_TEST_ALSOFT_CONF, 1);
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            setenv(name, "127.0.0.1,localhost,::1", 1);
        }
        // The names Mesa reads only to warn that they are old.
        unsetenv("MESA_GLSL_CACHE_DIR");
        unsetenv("MESA_GLSL_CACHE_DISABLE");
        unsetenv("MESA_GLSL_CACHE_MAX_SIZE");
        mkdir(TARVEX_TEST_SHADER_CACHE, 0777);
        if (access(TARVEX_TEST_SHADER_CACHE, W_OK | X_OK) == 0) {
            setenv("MESA_SHADER_CACHE_DIR", TARVEX_TEST_SHADER_CACHE, 1);
        } else {
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        }
    }
};

const TestEnvironment kTestEnvironment;

} // namespace
