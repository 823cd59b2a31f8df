// The touch record from scripts: scripts only receive touches, so the test
// hands one over as the engine's events do.
#include <gtest/gtest.h>

extern "C" {
#include "lua.h"
}

#include "CCAutoreleasePool.h"
#include "CCTouch.h"
#include "LuaTestRunner.h"

using namespace engine2d;

namespace {

TEST(TouchBinding, ScriptsReadAndSetTheTouch)
{
    LuaTestRunner lua;
    CCTouch* touch = new CCTouch();
    touch->setTouchInfo(1, 5.0f, 6.0f);
    lua.pushTracked(touch, "CCTouch");
    lua_setglobal(lua.state(), "t");

    EXPECT_EQ("1 5 6", lua.eval("t:getID()..' '..t:getLocationInView().x..' '..t:getLocationInView().y"));
    ASSERT_EQ(0, lua.run("t:setTouchInfo(7.9, 10.5, 20)")) << lua.errorText();
    EXPECT_EQ(7, touch->getID());
    EXPECT_EQ("7 10.5 20 5 6", lua.eval("t:getID()..' '..t:getLocationInView().x..' '..t:getLocationInView().y"
                                        "..' '..t:getPreviousLocationInView().x..' '..t:getPreviousLocationInView().y"));
    // GL points go through the director's conversion (which flips y when an
    // earlier test of this process made a director), and the delta is
    // current minus previous.
    EXPECT_EQ("5.5 14", lua.eval("t:getDelta().x..' '..math.abs(t:getDelta().y)"));
    EXPECT_EQ("true", lua.eval("tostring(t:getDelta().y == t:getLocation().y - t:getPreviousLocation().y)"));
    EXPECT_EQ(1, lua.run("t:setTouchInfo('x', 1, 2)"));
    EXPECT_EQ(1, lua.run("CCTouch.getID(nil)"));
    EXPECT_EQ("nil", lua.eval("CCTouch.new"));   // no row creates a touch

    lua_pushnil(lua.state());
    lua_setglobal(lua.state(), "t");
    touch->release();
    CCPoolManager::sharedPoolManager()->pop();
}

} // namespace
