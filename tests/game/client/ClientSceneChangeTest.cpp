// A game that changes scene while a transition still runs, as a player's tap
// during a fade does, ends on the scene it asked for last: the whole client,
// on each interpreter, through the scripts. For each transition class in turn
// a cycle of 60 frames: a fade to "play" at frame 2, then, while the fade
// runs (frame 9), a change to "back" through that class (or a plain
// replaceScene); at frame 58 "back" must be the running scene. The last
// cycle's "back" (in its own colour) is what the screenshot shows.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CCImage.h"
#include "ClientEndCommon.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "TempDir.h"

namespace {

using namespace client_end;

const char kGame[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local out = assert(io.open(W .. "record.txt", "w"))
local classes = {"CCTransitionSlideInL", "CCTransitionSlideInR", "CCTransitionSlideInT",
                 "CCTransitionShrinkGrow", "CCTransitionFadeTR", "CCTransitionTurnOffTiles",
                 "CCTransitionMoveInL", "CCTransitionFade", "CCTransitionCrossFade", "plain"}
local director = CCDirector:sharedDirector()
local function coloured(r, g, b)
    local scene = CCScene:create()
    scene:addChild(CCLayerColor:create(ccc4(r, g, b, 255)))
    return scene
end
local frame, back = 0, nil
director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    local cycle, at = math.floor((frame - 1) / 60) + 1, (frame - 1) % 60 + 1
    local name = classes[cycle]
    if not name then return end
    if at == 2 then
        director:replaceScene(CCTransitionFade:create(0.5, coloured(200, 0, 0)))
    elseif at == 9 then
        back = coloured(0, 40 + cycle * 20, 90)
        if name == "plain" then
            director:replaceScene(back)
        else
            director:replaceScene(_G[name]:create(0.5, back))
        end
    elseif at == 58 then
        out:write(name, " ", director:getRunningScene() == back and "back" or tolua.type(director:getRunningScene()), "\n")
        out:flush()
    end
end, 0, false)
director:runWithScene(coloured(0, 0, 200))
)LUA";

TEST(ClientSceneChangeTest, AChangeDuringAFadeEndsOnTheSceneAskedForThroughEveryClass)
{
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        TempDir bundle;
        TempDir writable;
        mkdir(bundle.file("sdata").c_str(), 0755);
        bundle.write("sdata/main.lua", kGame);
        const std::string output = writable.file("output.txt");
        int error = 0;
        pid_t pid = client_spawn::spawnClient({client.path, "--root", bundle.path(), "--writable", writable.path(),
                                               "--frames", "600", "--unpaced", "--screenshot",
                                               writable.file("shot.png")},
                                              {{"LSAN_OPTIONS", clientLeakOptions()}}, output, &error);
        ASSERT_GE(pid, 0) << "cannot start " << client.path << ": " << strerror(error);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << writable.read("output.txt");
        EXPECT_EQ("CCTransitionSlideInL back\nCCTransitionSlideInR back\nCCTransitionSlideInT back\n"
                  "CCTransitionShrinkGrow back\nCCTransitionFadeTR back\nCCTransitionTurnOffTiles back\n"
                  "CCTransitionMoveInL back\nCCTransitionFade back\nCCTransitionCrossFade back\nplain back\n",
                  writable.read("record.txt"))
            << writable.read("output.txt");
        // The last frame shows the last cycle's "back", whole.
        std::string png = writable.read("shot.png");
        engine2d::CCImage image;
        ASSERT_TRUE(image.initWithImageData(&png[0], (int)png.size(), engine2d::CCImage::kFmtPng));
        for (int y : {2, image.getHeight() / 2, image.getHeight() - 3}) {
            for (int x : {2, image.getWidth() / 2, image.getWidth() - 3}) {
                const unsigned char* p = image.getData() + ((size_t)y * image.getWidth() + x) * 4;
                EXPECT_EQ(0, p[0]) << x << "," << y;
                EXPECT_EQ(40 + 10 * 20, p[1]) << x << "," << y;
                EXPECT_EQ(90, p[2]) << x << "," << y;
            }
        }
    }
}

} // namespace
