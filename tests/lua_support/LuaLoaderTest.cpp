// Modules and script files read through the file utilities' hook.

#include <gtest/gtest.h>

#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "LuaTestRunner.h"
#include "RecordingFileSystem.h"
#include "TempDir.h"

using engine2d::CCFileUtils;

namespace {

class LuaLoader : public ::testing::Test
{
protected:
    void SetUp() override { CCFileUtils::sharedFileUtils()->setFileSystemInterface(&hook); }
    void TearDown() override
    {
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
        CCFileUtils::setResourceRoot(NULL);
    }

    // Makes the hook map a relative module path to a file in the temp folder.
    void addFile(const std::string& relative, const std::string& text)
    {
        dir.write(relative, text);
        hook.m_map[relative] = dir.file(relative);
    }

    bool asked(const std::string& path) const
    {
        for (const std::string& p : hook.m_asked) {
            if (p == path) {
                return true;
            }
        }
        return false;
    }

    TempDir dir;
    RecordingFileSystem hook;
    LuaTestRunner runner;
};

TEST_F(LuaLoader, ModuleNameIsTheRelativePathWithDotsKept)
{
    addFile("a.b.lua", "return {answer = 42, name = ...}");
    EXPECT_EQ(0, runner.run("local m = require('a.b') assert(m.answer == 42 and m.name == 'a.b')")) << runner.errorText();
    EXPECT_TRUE(asked("a.b.lua"));
    EXPECT_FALSE(asked("a/b.lua"));
    EXPECT_EQ(0, lua_gettop(runner.state()));
}

TEST_F(LuaLoader, MissingFileFallsBackToTheSearchPath)
{
    dir.write("lib/found.lua", "return 'from search path'");
    runner.engine()->addSearchPath((dir.path() + "/lib/?.lua").c_str());
    EXPECT_EQ(0, runner.run("assert(require('found') == 'from search path')")) << runner.errorText();
    // The module loads: the miss of this one candidate is no failure to log.
    EXPECT_FALSE(runner.log().contains("can not get file data of found.lua"));
    // A module found nowhere is.
    EXPECT_EQ(1, runner.run("require('lost')"));
    EXPECT_TRUE(runner.log().contains("can not get file data of lost.lua"));
    // Probing a candidate is no failure: no alert, which would open a
    // message box on a display.
    EXPECT_FALSE(runner.log().contains("Alert:"));
    EXPECT_FALSE(runner.log().contains("Get data from file"));
}

TEST_F(LuaLoader, ModuleFoundNowhereNamesItselfInTheError)
{
    EXPECT_EQ(1, runner.run("require('nowhere.mod')"));
    ASSERT_EQ(1u, runner.errors().size());
    const std::string& message = runner.errors()[0];
    EXPECT_NE(std::string::npos, message.find("module 'nowhere.mod' not found")) << message;
    // One line per place looked in, this loader's naming the file it asked
    // the game's file system for, not glued to the line before it.
    EXPECT_NE(std::string::npos,
              message.find("no field package.preload['nowhere.mod']\n\tno file 'nowhere.mod.lua' below the "
                           "game's root or through its path handler\n\tno file '"))
        << message;
}

TEST_F(LuaLoader, CompileErrorCarriesModuleAndPath)
{
    addFile("broken.lua", "local x = = 1");
    EXPECT_EQ(1, runner.run("require('broken')"));
    ASSERT_EQ(1u, runner.errors().size());
    const std::string& message = runner.errors()[0];
    const std::string expected = "error loading module broken from file broken.lua :\n\t";
    EXPECT_NE(std::string::npos, message.find(expected)) << message;
    EXPECT_NE(std::string::npos, message.find("unexpected symbol")) << message;
}

// A module below a long folder is named by its file: messages keep the end
// of the path with the file's name and line.
TEST_F(LuaLoader, ModulesBelowALongFolderAreNamedByTheirFile)
{
    const std::string module = "sdata/a-folder-name-long-enough-to-pass-any-chunk-name-limit/helpers/grid";
    addFile(module + ".lua", "local M = {}\nfunction M.fail() error('no way') end\nreturn M");
    EXPECT_EQ(1, runner.run("require('" + module + "').fail()"));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("helpers/grid.lua:2: no way")) << runner.errors()[0];
}

TEST_F(LuaLoader, FileSystemModuleComesFromTheResources)
{
    dir.write("sdata/manager/FileSystem.lua", "return 'bundle copy'");
    CCFileUtils::setResourceRoot(dir.path().c_str());
    EXPECT_EQ(0, runner.run("assert(require('sdata/manager/FileSystem') == 'bundle copy')")) << runner.errorText();
    EXPECT_TRUE(asked(dir.path() + "/sdata/manager/FileSystem.lua")) << "read by its full path";
}

// A hook that asks a script path handler, as the game file system does.
class ScriptPathHook : public engine2d::CCFileSystemInterface
{
public:
    const char* getRealFilePath(const char* path) override
    {
        return engine2d::CCLuaEngine::defaultEngine()->executePathEvent(handler, path);
    }
    void addDownTask(int, const char*, const char*, int) override {}
    int handler = 0;
};

TEST_F(LuaLoader, ScriptPathHandlerMapsModulesAndFiles)
{
    dir.write("real/mod.lua", "return 'mapped module'");
    dir.write("real/main.lua", "mainRan = true");
    ScriptPathHook scriptHook;
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(&scriptHook);
    ASSERT_EQ(0, runner.run("root = '" + dir.path() + "/real/'\n"
                            "function mapPath(p)\n"
                            "  collectgarbage('collect')\n"
                            "  mapped = (mapped or 0) + 1\n"
                            "  return root .. p\n"
                            "end"));
    scriptHook.handler = runner.refGlobal("mapPath");

    EXPECT_EQ(0, runner.run("assert(require('mod') == 'mapped module')")) << runner.errorText();
    EXPECT_EQ(0, runner.engine()->executeScriptFile("main.lua"));
    EXPECT_EQ("true", runner.eval("mainRan"));
    EXPECT_EQ("2", runner.eval("mapped"));
    EXPECT_EQ(0, lua_gettop(runner.state()));
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
}

TEST_F(LuaLoader, ScriptFilesPassTheHook)
{
    addFile("start.lua", "started = ...");
    EXPECT_EQ(0, runner.engine()->executeScriptFile("start.lua"));
    EXPECT_TRUE(asked("start.lua"));
    EXPECT_EQ("nil", runner.eval("started")) << "a file runs with no arguments";
}

} // namespace
