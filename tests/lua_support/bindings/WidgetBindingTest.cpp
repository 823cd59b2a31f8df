// The edit box, edit field and rich-text bindings driven by scripts
// (tests/lua/widgets/*.lua) through the real Lua host. This test supplies
// what scripts cannot make yet: nine-slice backgrounds (bg()).
#include <gtest/gtest.h>

#include "BindingTestHost.h"
#include "CCActionInterval.h"
#include "CCAnimation.h"
#include "CCArray.h"
#include "CCSpriteFrame.h"
#include "CCScale9Sprite.h"
#include "GLTestContext.h"
#include "LuaBindingSupport.h"

using namespace engine2d;

namespace {

int newBackground(lua_State* L)
{
    bind::pushObject(L, extension::CCScale9Sprite::create(), "CCScale9Sprite");
    return 1;
}

// animate(n): an animate action of n frames of 16 x 12 points.
int newAnimate(lua_State* L)
{
    CCArray* frames = CCArray::create();
    for (int i = 0, n = (int)luaL_checknumber(L, 1); i < n; i++) {
        frames->addObject(CCSpriteFrame::create("none.png", CCRect(16.0f * i, 0, 16, 12)));
    }
    CCAnimate* a = CCAnimate::create(CCAnimation::createWithSpriteFrames(frames, 0.1f));
    bind::pushObject(L, a, "CCAnimate");
    return 1;
}

class WidgetBindingTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        GLTestContext::get();
        lua_register(host.state(), "bg", newBackground);
        lua_register(host.state(), "animate", newAnimate);
    }
    BindingTestHost host;
};

TEST_P(WidgetBindingTest, CasesPass)
{
    for (const std::string& failure : host.runTestFile(std::string("widgets/") + GetParam())) {
        ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Widgets, WidgetBindingTest, ::testing::Values("edit_box.lua", "edit_field.lua"));

} // namespace
