#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "AppFixture.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "SourceFiles.h"
#include "StoreKit.h"

using namespace engine2d;

namespace {

// The games of this checkout run in the test process, tapped through the GL
// view as the platform's touches arrive.
class ExampleGameTest : public AppFixture
{
};

} // namespace

// The example game: taps walk the map and pick up gems, the menu items and
// the login button do what they say, and nothing raises a script error.
TEST_F(ExampleGameTest, TapsWalkAndTheMenuItemsWork)
{
    CCFileUtils::setResourceRoot(TARVEX_SOURCE_ROOT);
    launch(NULL);
    ticks(2);
    EXPECT_EQ("4", eval("Example.world.total"));
    EXPECT_EQ("0/4", eval("Example.hud.counter:getString()"));
    EXPECT_EQ("1", eval("Example.state.launches"));

    // The gem at the bottom left, cell (2, 8): ten steps around the walls.
    tap(12 + 40 * 1.5f, 20 + 40 * 2.5f);
    ticks(200);
    EXPECT_EQ("2 8", eval("Example.world.cell.x .. ' ' .. Example.world.cell.y"));
    EXPECT_EQ("1/4", eval("Example.hud.counter:getString()"));
    EXPECT_EQ("Steps: " + eval("Example.world.steps"), eval("Example.hud.steps:getString()"));
    // A wall is no target.
    tap(12 + 40 * 0.5f, 20 + 40 * 0.5f);
    EXPECT_EQ("0", eval("#Example.world.path"));

    // Jump! spins the walker.
    tapNode("Example.hud.menu:getChildren():objectAtIndex(0)");
    ticks(10);
    EXPECT_GT(atof(eval("Example.world.walker:getRotation()").c_str()), 10.0);
    // The music switch turns the loop off and remembers it.
    EXPECT_EQ("true", eval("SimpleAudioEngine:sharedEngine():isBackgroundMusicPlaying()"));
    tapNode("Example.hud.menu:getChildren():objectAtIndex(2)");
    EXPECT_EQ("false", eval("SimpleAudioEngine:sharedEngine():isBackgroundMusicPlaying()"));
    EXPECT_EQ("false", eval("CCUserDefault:sharedUserDefault():getBoolForKey('tarvex.music', true)"));
    // The login button opens the kit's login; its answer greets the player.
    size_t calls = StoreKit::sharedKit()->calls().size();
    tapNode("Example.hud.button");
    EXPECT_EQ(calls + 1, StoreKit::sharedKit()->calls().size());
    StoreLoginReply reply;
    memset(&reply, 0, sizeof(reply));
    StoreKit::sharedKit()->postClientLogin(&reply);
    EXPECT_EQ("Welcome!", eval("Example.hud.caption:getString()"));

    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// The first game of the README, as it stands there: a tap moves the sprite
// to the tapped point and says where.
TEST_F(ExampleGameTest, TheReadmesFirstGameAnswersATap)
{
    const std::string game = readmeFirstGame();
    ASSERT_FALSE(game.empty());
    mkdir(bundle.file("sdata").c_str(), 0755);
    bundle.write("sdata/hero.png", sourceFile("sdata/art/hero.png"));
    launch(game.c_str());
    ticks(2);
    const std::string scene = "CCDirector:sharedDirector():getRunningScene():getChildren()";
    const std::string hero = "tolua.cast(" + scene + ":objectAtIndex(1), 'CCSprite')";
    const std::string position = "math.floor(" + hero + ":getPositionX() + 0.5) .. ' ' .. math.floor(" + hero +
                                 ":getPositionY() + 0.5)";
    EXPECT_EQ("400 240", eval(position));

    tap(600, 120);
    ticks(40);
    EXPECT_EQ("600 120", eval(position));
    EXPECT_EQ("Tapped at 600, 120", eval("tolua.cast(" + scene + ":objectAtIndex(0), 'CCLabelTTF'):getString()"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}
