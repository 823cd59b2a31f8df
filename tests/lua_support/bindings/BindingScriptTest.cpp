#include <gtest/gtest.h>

#include "BindingTestHost.h"

namespace {

// Each Lua file under tests/lua/bindings is one test here; every case it
// declares runs in a fresh protected call and a failed case is reported
// with its name and traceback.
class BindingScriptTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BindingScriptTest, CasesPass)
{
    BindingTestHost host;
    std::vector<std::string> failures = host.runTestFile(std::string("bindings/") + GetParam());
    for (const std::string& f : failures) {
        ADD_FAILURE() << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BindingScriptTest,
                         ::testing::Values("interface.lua", "sweep.lua", "conventions.lua", "object.lua",
                                           "array.lua", "dictionary.lua", "geometry.lua", "records.lua"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
