/*
 * Checks the console form of the two log calls through captured stdout, and the form LogCapture
 * records, which has neither the prefix nor the newline.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCCommon.h"
#include "LogCapture.h"

using namespace engine2d;

TEST(LogTest, WritesPrefixMessageAndNewline)
{
    testing::internal::CaptureStdout();
    CCLog("%d apples and %s", 3, "pears");
    EXPECT_EQ("Engine2d: 3 apples and pears\n", testing::internal::GetCapturedStdout());
}

TEST(LogTest, CutsLongMessagesToTheBuffer)
{
    std::string big(20000, 'x');
    testing::internal::CaptureStdout();
    CCLog("%s", big.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // Of the 20000 characters 16383 are kept; the prefix and the newline come on top of that
    // limit.
    EXPECT_EQ("Engine2d: " + std::string(16383, 'x') + "\n", out);
}

TEST(LogTest, ScriptTextIsWrittenLiterally)
{
    testing::internal::CaptureStdout();
    // Used as a format, this text would make %s and %n read arguments that were never passed.
    CCLuaLog("100% sure: %s %n %d");
    CCLuaLog(nullptr);
    EXPECT_EQ("Engine2d: 100% sure: %s %n %d\nEngine2d: \n", testing::internal::GetCapturedStdout());
}

TEST(LogTest, CaptureSeesLinesWithoutPrefix)
{
    LogCapture capture;
    CCLog("first %d", 1);
    CCLuaLog("second");
    EXPECT_EQ((std::vector<std::string>{"first 1", "second"}), capture.lines());
    EXPECT_TRUE(capture.contains("irst"));
    EXPECT_FALSE(capture.contains("third"));
}
