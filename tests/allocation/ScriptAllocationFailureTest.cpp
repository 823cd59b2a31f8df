// The changes of engine structures as scripts make them, through the
// bindings, with every allocation the call makes failed in turn
// (AllocationSweep.h): the call is the Lua error "not enough memory", which
// pcall catches, and the structure is as it was; or the call goes on as if
// nothing failed. The next calls work. On LuaJIT here, on Lua 5.1 in the
// binary's twin (allocation_tests_lua51).
//
// Each operation is a Lua chunk that defines make() (the structure, in a
// table), change(t), state(t) (a text of what a failed change leaves as it
// was), broken(t) (nil, or what does not hold) and next(t). The collector is
// stopped while the sweeps run, so that no finalizer runs inside a counted
// call; each run's objects are collected after it.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "AllocationFixture.h"
#include "AllocationSweep.h"
#include "LuaTestRunner.h"

using allocation_sweep::Operation;
using allocation_sweep::Outcome;
using allocation_sweep::Subject;

namespace script_allocation {

// One row of the operations table. The test compiles and runs the chunk, which only defines global
// functions. The sweep then reaches those functions through the callbacks that subject() builds
// around them. A chunk must define make, change, state and next, while broken may be left out when
// the structure has no inner links to check.
struct ScriptOperation
{
    // Labels the failures, and is compared as a whole with the ALLOCATION_OPERATION variable, so
    // the bracketed part belongs to it too.
    const char* name;
    const char* chunk;
    // Passed on unchanged to the sweep. It is true for the two rows that load a file through a
    // shared cache, addImage and addSpriteFramesWithFile. The next() of both loads the file again
    // and asserts that it is there.
    bool mayRefuse;
};

// Shared by the chunks: the fixture files, and a state text of a node tree
// (tags and reference counts) and of a batch.
const char kHelpers[] = R"lua(
function tree(n)
    local s = tostring(n:getTag()) .. "/" .. n:retainCount()
    local c = n:getChildren()
    if c and c:count() > 0 then
        local parts = {}
        for i = 0, c:count() - 1 do
            parts[#parts + 1] = tree(tolua.cast(c:objectAtIndex(i), "CCNode"))
        end
        s = s .. "(" .. table.concat(parts, " ") .. ")"
    end
    return s
end

function childrenBroken(n)
    local c = n:getChildren()
    for i = 0, (c and c:count() or 0) - 1 do
        local child = tolua.cast(c:objectAtIndex(i), "CCNode")
        if child:getParent() ~= n then return "a child has another parent" end
    end
    return nil
end

function batchState(b)
    local d = b:getDescendants()
    local tags = {}
    for i = 0, d:count() - 1 do
        tags[#tags + 1] = tolua.cast(d:objectAtIndex(i), "CCSprite"):getTag()
    end
    return tree(b) .. " d[" .. table.concat(tags, " ") .. "] q" .. b:getTextureAtlas():getTotalQuads()
end

function batchBroken(b)
    local d = b:getDescendants()
    if d:count() ~= b:getTextureAtlas():getTotalQuads() then
        return d:count() .. " descendants, " .. b:getTextureAtlas():getTotalQuads() .. " quads"
    end
    for i = 0, d:count() - 1 do
        local s = tolua.cast(d:objectAtIndex(i), "CCSprite")
        if s:getBatchNode() ~= b or s:getAtlasIndex() ~= i then
            return "descendant " .. i .. " is not in its place"
        end
    end
    return childrenBroken(b)
end

function sprite(tag)
    local s = CCSprite:createWithTexture(TEXTURE)
    s:setTag(tag)
    return s
end
)lua";

// The sizes are chosen so that the change has to allocate: the array has capacity 4 and holds 4
// elements, so the fifth must grow it; the atlas has room for 6 quads and holds 6, so a sprite
// with two children needs 9. next() runs whether the change took effect or not, hence its tests of
// getParent() and t.id. Where make() returns a shared object, such as a cache or the scheduler,
// next() must also undo the load or the entry, or the following run would not start from "none".
const ScriptOperation kOperations[] = {
    {"CCArray:addObject (growth)", R"lua(
        function make()
            local t = {a = CCArray:createWithCapacity(4), x = CCString:create("x")}
            for i = 1, 4 do t.a:addObject(CCString:create("e" .. i)) end
            return t
        end
        function change(t) t.a:addObject(t.x) end
        function state(t) return t.a:count() .. " x/" .. t.x:retainCount() end
        function next(t) t.a:addObject(CCString:create("y")) t.a:removeObjectAtIndex(0) end
    )lua", false},
    {"CCDictionary:setObject (the first key)", R"lua(
        function make() return {d = CCDictionary:create(), x = CCString:create("x")} end
        function change(t) t.d:setObject(t.x, "k") end
        function state(t) return t.d:count() .. " x/" .. t.x:retainCount() end
        function next(t) t.d:setObject(CCString:create("y"), "k") t.d:setObject(t.x, "j") end
    )lua", false},
    {"CCNode:addChild (the children grow)", R"lua(
        function make()
            local t = {p = CCNode:create(), c = CCNode:create()}
            t.p:setTag(0)
            t.c:setTag(99)
            for i = 1, 64 do local n = CCNode:create() n:setTag(i) t.p:addChild(n) end
            return t
        end
        function change(t) t.p:addChild(t.c, 3) end
        function state(t) return tree(t.p) end
        function broken(t) return childrenBroken(t.p) end
        function next(t)
            t.p:removeChildByTag(5, true)
            if t.c:getParent() then t.p:removeChild(t.c, true) end
            t.p:addChild(t.c)
        end
    )lua", false},
    {"CCSpriteBatchNode:addChild (a sprite and two children, the atlas full)", R"lua(
        function make()
            local t = {b = CCSpriteBatchNode:createWithTexture(TEXTURE, 6), s = sprite(50)}
            t.b:setTag(0)
            for i = 1, 6 do t.b:addChild(sprite(i)) end
            t.s:addChild(sprite(51), -1)
            t.s:addChild(sprite(52), 1)
            return t
        end
        function change(t) t.b:addChild(t.s, 2) end
        function state(t) return batchState(t.b) .. " " .. tree(t.s) end
        function broken(t) return batchBroken(t.b) end
        function next(t)
            t.b:addChild(sprite(90))
            t.b:removeChildByTag(1, true)
            t.b:addChild(sprite(91), -5)
            t.b:sortAllChildren()
        end
    )lua", false},
    {"CCNode:runAction (a new target)", R"lua(
        function make()
            local t = {n = CCNode:create(), a = CCMoveBy:create(1, CCPoint(10, 0))}
            t.n:setTag(1)
            return t
        end
        function change(t) t.n:runAction(t.a) end
        function state(t)
            return t.n:numberOfRunningActions() .. " n/" .. t.n:retainCount() .. " a/" .. t.a:retainCount()
        end
        function next(t) t.n:runAction(CCRotateBy:create(1, 10)) t.n:stopAllActions() end
    )lua", false},
    {"CCScheduler:scheduleScriptFunc", R"lua(
        function make() return {s = CCDirector:sharedDirector():getScheduler()} end
        function change(t) t.id = t.s:scheduleScriptFunc(function() end, 1, false) end
        function state(t) return t.id and "scheduled" or "none" end
        function next(t)
            if t.id then t.s:unscheduleScriptEntry(t.id) end
            t.id = t.s:scheduleScriptFunc(function() end, 1, false)
            t.s:unscheduleScriptEntry(t.id)
        end
    )lua", false},
    {"CCTextureCache:addImage", R"lua(
        function make() return {c = CCTextureCache:sharedTextureCache()} end
        function change(t) t.c:addImage("c.png") end
        function state(t) return t.c:textureForKey("c.png") and "cached" or "none" end
        function next(t) assert(t.c:addImage("c.png"), "the image loads after the failure") t.c:removeTextureForKey("c.png") end
    )lua", true},
    {"CCSpriteFrameCache:addSpriteFramesWithFile", R"lua(
        function make() return {c = CCSpriteFrameCache:sharedSpriteFrameCache()} end
        function change(t) t.c:addSpriteFramesWithFile("f.plist") end
        function state(t)
            return (t.c:spriteFrameByName("a") and "a" or "-") .. (t.c:spriteFrameByName("b") and "b" or "-")
        end
        function next(t)
            t.c:addSpriteFramesWithFile("f.plist")
            assert(t.c:spriteFrameByName("a"), "the frames load after the failure")
            t.c:removeSpriteFramesFromFile("f.plist")
        end
    )lua", true},
    {"CCLabelBMFont:setString", R"lua(
        function make()
            local t = {l = CCLabelBMFont:create("ab", "font.fnt")}
            t.l:setTag(0)
            return t
        end
        function change(t) t.l:setString("abcabc\nab") end
        function state(t) return t.l:getString() .. " " .. tree(t.l) end
        function broken(t) return childrenBroken(t.l) end
        function next(t) t.l:setString("cba") t.l:setString("abcabcabc") end
    )lua", false},
    {"CCLabelTTF:setString", R"lua(
        function make() return {l = CCLabelTTF:create("ab", "Arial", 12)} end
        function change(t) t.l:setString("a longer line") end
        function state(t) return t.l:getString() .. " " .. math.floor(t.l:getContentSize().width) end
        function next(t) t.l:setString("again") end
    )lua", false},
    {"CCParticleSystemQuad:setTotalParticles (growth)", R"lua(
        function make()
            local t = {p = CCParticleSystemQuad:create()}
            t.p:initWithTotalParticles(10)
            return t
        end
        function change(t) t.p:setTotalParticles(100) end
        function state(t) return tostring(t.p:getTotalParticles()) end
        function next(t) t.p:setTotalParticles(200) end
    )lua", false},
    {"CCTMXLayer:setTileGID (a new tile)", R"lua(
        function make()
            local t = {m = CCTMXTiledMap:create("m.tmx")}
            t.l = t.m:layerNamed("a")
            t.l:setTag(0)
            return t
        end
        function change(t) t.l:setTileGID(2, CCPoint(2, 2)) end
        function state(t)
            local gids = {}
            for i = 0, 15 do gids[#gids + 1] = t.l:tileGIDAt(CCPoint(i % 4, math.floor(i / 4))) end
            return batchState(t.l) .. " " .. table.concat(gids, " ")
        end
        function next(t) t.l:setTileGID(1, CCPoint(3, 3)) t.l:tileAt(CCPoint(3, 3)) t.l:removeTileAt(CCPoint(0, 0)) end
    )lua", false},
};

// Bridges the Lua chunks and the C++ sweep. Source text goes through LuaTestRunnerError, the
// chunk's functions go through call(), and subject() wraps these calls in the callbacks the sweep
// uses. Both helpers turn a Lua error into a string and leave the Lua stack as high as they found
// it.
class ScriptAllocationFailureTest : public AllocationFixture
{
protected:
    // Calls the global function name with the global T; its error text, or
    // "" when it succeeds (result: its result as text, "" when nil).
    static std::string call(lua_State* L, const char* name, std::string* result = nullptr)
    {
        // The height is restored on both ways out, because a sweep makes many calls on this one
        // state and leftovers would pile up.
        const int top = lua_gettop(L);
        lua_getglobal(L, name);
        // A function the chunk does not define counts as a success and leaves result untouched. So
        // an operation without broken() reports an empty text, which reads as nothing broken.
        if (lua_isnil(L, -1)) {
            lua_settop(L, top);
            return std::string();
        }
        lua_getglobal(L, "T");
        std::string error;
        // Without a message handler the error value arrives unaltered, which the comparison with
        // "not enough memory" in change relies on. Success or failure, exactly one value is left
        // on top: the result or the error.
        if (lua_pcall(L, 1, 1, 0) != 0) {
            error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(an error that is no text)";
        } else if (result) {
            *result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        }
        // The text has been copied into a std::string by now. The pointer from lua_tostring is
        // only good while its value is on the stack, so this must stay after the copies.
        lua_settop(L, top);
        return error;
    }

    // The subject of one script operation: its table is the global T.
    static Subject subject(lua_State* L)
    {
        const std::string made = LuaTestRunnerError(L, "T = make()");
        if (!made.empty()) {
            throw std::runtime_error("make: " + made);
        }
        // The callbacks capture only the Lua state, and the table itself lives in the global T.
        // Thus one subject exists at a time: another make() replaces the table that earlier
        // callbacks would see.
        Subject s;
        s.change = [L] {
            const std::string error = call(L, "change");
            // Lua raises its memory error with this bare text, without a chunk name or line in
            // front, so the whole string is compared. It becomes std::bad_alloc, which keeps a
            // failed allocation apart from any other script error, thrown below as
            // std::runtime_error.
            if (error == "not enough memory") {
                throw std::bad_alloc();
            }
            if (!error.empty()) {
                throw std::runtime_error(error);
            }
        };
        s.state = [L] {
            std::string text;
            const std::string error = call(L, "state", &text);
            // An error in state() becomes part of the text, so it shows up as a differing state
            // instead of being lost.
            return error.empty() ? text : "state: " + error;
        };
        s.broken = [L] {
            std::string text;
            const std::string error = call(L, "broken", &text);
            // Any text that is not empty means something does not hold, so an error in broken() is
            // reported the same way.
            return error.empty() ? text : "broken: " + error;
        };
        s.next = [L] {
            // No error is excused here, not even one about memory: the calls after the change have
            // to work.
            const std::string error = call(L, "next");
            if (!error.empty()) {
                throw std::runtime_error(error);
            }
        };
        s.done = [L] {
            // T is cleared first so that the collection can take the run's objects. The collector
            // is stopped again because a full collection in Lua 5.1 and LuaJIT sets a new
            // threshold, which would undo the earlier stop.
            LuaTestRunnerError(L, "T = nil collectgarbage('collect') collectgarbage('stop')");
            // Done after the collection, when Lua has let go of its objects. The push gives the
            // following run a pool of its own.
            engine2d::CCPoolManager::sharedPoolManager()->pop();
            engine2d::CCPoolManager::sharedPoolManager()->push();
        };
        return s;
    }

    static std::string LuaTestRunnerError(lua_State* L, const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string error;
        // Loading and running both leave their message on top of the stack, so one branch reads
        // either. The "=" makes Lua use the name as it stands, giving messages such as "sweep:1:
        // ...".
        if (luaL_loadbuffer(L, code.data(), code.size(), "=sweep") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        }
        lua_settop(L, top);
        return error;
    }
};

TEST_F(ScriptAllocationFailureTest, EveryAllocationOfEachChangeFailedInTurn)
{
    LuaTestRunner runner;
    lua_State* L = runner.state();
    // The helpers are globals that the chunks share, so they are loaded once, ahead of them all.
    // For a node with tag 0 and two children tagged 1 and 2, each with one reference, tree() gives
    // "0/1(1/1 2/1)". batchBroken() holds a batch to one quad per descendant, with descendant i at
    // atlas index i.
    ASSERT_EQ("", LuaTestRunnerError(L, kHelpers));
    // The texture is loaded once and kept in a global, so sprite() and the batch chunk reuse it.
    // The collector is stopped last, when the setup is complete.
    ASSERT_EQ("", LuaTestRunnerError(L, "TEXTURE = CCTextureCache:sharedTextureCache():addImage('t.png')"
                                        " assert(TEXTURE) collectgarbage('stop')"));
    const char* only = getenv("ALLOCATION_OPERATION");
    for (const ScriptOperation& op : kOperations) {
        if (only && only != std::string(op.name)) {
            continue;
        }
        // Without this, a chunk that has no broken() would be checked with that of an earlier row,
        // for example runAction with the one for sprite batches. One nil is enough, since Lua sets
        // the remaining names to nil as well.
        ASSERT_EQ("", LuaTestRunnerError(L, "make, change, state, broken, next = nil"));
        ASSERT_EQ("", LuaTestRunnerError(L, op.chunk)) << op.name;
        Operation operation;
        operation.name = op.name;
        // Only the factory is handed over. Each call runs make() anew, so a run does not begin
        // with a table that an earlier failure has touched.
        operation.make = [L] { return subject(L); };
        operation.mayRefuse = op.mayRefuse;
        const Outcome o = allocation_sweep::sweep(operation);
        printf("%s\n", allocation_sweep::line(o).c_str());
        // With no allocation counted, nothing was failed, and the operation would pass without
        // having tested anything.
        EXPECT_GT(o.allocations, 0) << op.name << " made no allocation to fail";
        for (const std::string& f : o.faults) {
            // Does not end the test, so all faults of this operation are listed and the remaining
            // operations still run.
            ADD_FAILURE() << op.name << ": " << f;
        }
    }
    // Lets go of the texture and puts the collector back to work before the runner's own error
    // list is checked.
    EXPECT_EQ("", LuaTestRunnerError(L, "TEXTURE = nil collectgarbage('restart') collectgarbage('collect')"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

} // namespace script_allocation
