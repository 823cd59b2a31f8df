// Runs every tests/lua/*.lua script through a real host: a script passes when
// it runs to its end without reporting an error to "__G__TRACKBACK__". TMP
// names a fresh folder for the script's files.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LuaTestRunner.h"
#include "TempDir.h"

namespace {

std::vector<std::string> scriptNames()
{
    std::vector<std::string> names;
    std::stringstream list(TARVEX_LUA_SCRIPTS);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

class LuaScript : public ::testing::TestWithParam<std::string>
{
};

TEST_P(LuaScript, RunsWithoutErrors)
{
    // Every script gets a fresh folder of its own in the global TMP, removed
    // with what is in it whether the script passes or fails.
    TempDir dir;
    LuaTestRunner runner;
    ASSERT_EQ(0, runner.run("TMP = '" + dir.path() + "'")) << runner.errorText();
    const std::string path = std::string(TARVEX_LUA_SCRIPT_DIR) + "/" + GetParam();
    EXPECT_EQ(0, runner.runFile(path)) << runner.errorText();
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.rfind('.'));
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaScript, ::testing::ValuesIn(scriptNames()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LuaScript);

} // namespace
