// Linked whole into every test program: before anything starts fontconfig,
// the process (and every process it starts: the client, scripts/run) sees
// the tests' own font configuration, tests/fonts/fonts.conf with a cache
// folder in the build folder. What a test draws or measures then does not
// depend on the fonts the machine has beyond those scripts/install-deps
// installs, nor on a FONTCONFIG_FILE or FONTCONFIG_SYSROOT the environment
// brings. A test that means to use the system's fonts says so
// (TestFonts.h).

#include <cstdlib>

namespace {

struct TestFontConfiguration
{
    TestFontConfiguration()
    {
        setenv("FONTCONFIG_FILE", TARVEX_TEST_FONTCONFIG_FILE, 1);
        // A sysroot would put another folder in front of every path above.
        unsetenv("FONTCONFIG_SYSROOT");
    }
};

const TestFontConfiguration kTestFonts;

} // namespace
