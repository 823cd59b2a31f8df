#include <gtest/gtest.h>

#include "BindingTestHost.h"
#include "TempDir.h"

namespace {

// Each Lua file under tests/lua/bindings (listed by the build) is one test here; every case it
// declares runs in a fresh protected call and a failed case is reported
// with its name and traceback.
class BindingScriptTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BindingScriptTest, CasesPass)
{
    // Every file gets a fresh folder of its own in the global TMP.
    TempDir dir;
    BindingTestHost host;
    ASSERT_EQ("", host.run("TMP = '" + dir.path() + "'"));
    std::vector<std::string> failures = host.runTestFile(std::string("bindings/") + GetParam());
    for (const std::string& f : failures) {
        ADD_FAILURE() << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BindingScriptTest,
                         ::testing::Values(TARVEX_BINDING_SCRIPTS),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
