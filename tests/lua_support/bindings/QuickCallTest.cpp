// The quick path of the generated calls (plain numbers, booleans, strings and
// handles of known types go straight to the engine) against the full checks:
// the same seeded calls, with arguments of every shape and wrong selves, give
// the same results, the same errors and the same object states with the
// quick path on and off (tests/lua/differential/quick_calls.lua).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "LuaBindingSupport.h"

using namespace engine2d;

namespace {

struct QuickPathSwitch
{
    explicit QuickPathSwitch(bool on) { bind::g_quickCalls = on; }
    ~QuickPathSwitch() { bind::g_quickCalls = true; }
};

// The transcript of the seeded calls in a fresh interpreter.
std::string transcript(int seed, int calls, bool quick)
{
    QuickPathSwitch use(quick);
    BindingTestHost host;
    lua_State* L = host.state();
    lua_pushinteger(L, seed);
    lua_setglobal(L, "QUICK_SEED");
    lua_pushinteger(L, calls);
    lua_setglobal(L, "QUICK_CALLS");
    const std::string path = luaTestPath("differential/quick_calls.lua");
    if (luaL_loadfile(L, path.c_str()) || lua_pcall(L, 0, 1, 0)) {
        std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, 0);
        return "failed: " + e;
    }
    std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return t;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

TEST(BindingQuickPath, SeededCallsGiveTheFullChecksResultsErrorsAndStates)
{
    size_t quickOk = 0, errors = 0;
    for (int seed = 1; seed <= 12; ++seed) {
        const std::vector<std::string> quick = lines(transcript(seed, 400, true));
        const std::vector<std::string> full = lines(transcript(seed, 400, false));
        ASSERT_FALSE(quick.empty());
        ASSERT_EQ(0u, quick[0].find("1 ")) << quick[0];
        ASSERT_EQ(full.size(), quick.size()) << "seed " << seed;
        for (size_t i = 0; i < quick.size(); ++i) {
            ASSERT_EQ(full[i], quick[i]) << "seed " << seed << ", line " << i + 1;
            if (quick[i].find(") ok") != std::string::npos) {
                ++quickOk;
            } else if (quick[i].find(") error") != std::string::npos) {
                ++errors;
            }
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(quickOk, 1500u);
    EXPECT_GT(errors, 500u);
}

} // namespace
