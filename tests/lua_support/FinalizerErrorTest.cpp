// A script's finalizer (the __gc of a newproxy) that raises an error while the
// host collects after a chunk: the error is reported as any script error, and
// the host and the scripts go on.

#include <gtest/gtest.h>

#include <string>

#include "LuaTestRunner.h"

namespace {

TEST(LuaFinalizerErrors, AreReportedAndTheHostGoesOn)
{
    LuaTestRunner runner;
    const char* const failing = R"(
        local p = newproxy(true)
        getmetatable(p).__gc = function() error("finalizer failed") end
        p = nil
    )";
    // The chunk itself succeeded.
    EXPECT_EQ(0, runner.run(failing));
    ASSERT_EQ(1u, runner.errors().size()) << runner.errorText();
    EXPECT_NE(std::string::npos, runner.errors()[0].find("finalizer failed")) << runner.errorText();

    runner.clearErrors();
    EXPECT_EQ(0, runner.run("ran = 1 + 1"));
    EXPECT_EQ(2, runner.number("ran"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

} // namespace
