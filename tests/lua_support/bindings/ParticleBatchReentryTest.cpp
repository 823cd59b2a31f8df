// A particle batch node emptied while one of its systems' exit handlers
// adds another system to it: the added system keeps its slice of the atlas,
// so it is drawn. The quads are not visible to scripts; this test reads them.
#include <gtest/gtest.h>

#include <string>

#include "BindingTestHost.h"
#include "CCParticleBatchNode.h"
#include "CCTextureAtlas.h"
#include "tolua++.h"

namespace {

// A running scene with a particle batch node BATCH (retained) holding two
// systems, LEAVING with 3 particles and OTHER with 5; SYSTEM(n) makes another
// over the same texture.
const char* const kBatchOfTwoSystems = R"(
    bindtest.gl()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local tex = CCRenderTexture:create(16, 16):getSprite():getTexture()
    BATCH = CCParticleBatchNode:createWithTexture(tex, 4)
    BATCH:retain()
    scene:addChild(BATCH)
    function SYSTEM(n)
        local p = CCParticleSystemQuad:create()
        p:setTotalParticles(n)
        p:setTexture(tex)
        return p
    end
    LEAVING, OTHER = SYSTEM(3), SYSTEM(5)
    BATCH:addChild(LEAVING)
    BATCH:addChild(OTHER)
)";

engine2d::CCParticleBatchNode* globalBatch(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    void* p = tolua_tousertype(L, -1, 0);
    lua_pop(L, 1);
    return static_cast<engine2d::CCParticleBatchNode*>(p);
}

TEST(ParticleBatchReentryTest, SystemAddedByAnExitHandlerWhileTheBatchEmptiesKeepsItsQuads)
{
    BindingTestHost host;
    ASSERT_EQ("", host.run(std::string(kBatchOfTwoSystems) + R"(
        ADDED = SYSTEM(4)
        ADDED:retain()
        local ran = 0
        LEAVING:registerScriptHandler(function(e)
            if e.name == "exit" then
                ran = ran + 1
                if ran == 1 then BATCH:addChild(ADDED, 1) end
            end
        end)
        bindtest.drain()
        bindtest.frame()
        BATCH:removeAllChildrenWithCleanup(true)
        assert(ran == 1)
        assert(BATCH:getChildrenCount() == 1)
        assert(ADDED:getBatchNode() == BATCH)
    )"));
    engine2d::CCParticleBatchNode* batch = globalBatch(host.state(), "BATCH");
    ASSERT_NE(nullptr, batch);
    EXPECT_EQ(4u, batch->getTextureAtlas()->getTotalQuads()) << "the added system's quads are drawn";
    EXPECT_EQ("", host.run(R"(
        bindtest.frame()
        BATCH:removeChild(ADDED, true)
        bindtest.frame()
    )"));
    EXPECT_EQ(0u, batch->getTextureAtlas()->getTotalQuads());
    EXPECT_EQ("", host.run("ADDED:release(); BATCH:removeFromParentAndCleanup(true); BATCH:release(); bindtest.drain()"));
}

// A system whose exit handler changes the batch while the batch removes it.
// Each row: what the handler does (LEAVING, OTHER and BATCH are globals;
// LEAVING has 3 particles, OTHER 5) and the quads the batch draws after.
struct RemovalCase
{
    const char* name;
    const char* onExit;
    unsigned int quads;
};

const RemovalCase kRemovals[] = {
    {"removes the leaving system itself", "BATCH:removeChild(LEAVING, true)", 5},
    {"removes the other system", "BATCH:removeChild(OTHER, true)", 0},
    {"adds a system before the leaving one", "BATCH:addChild(SYSTEM(4), -1)", 9},
    {"empties the batch", "BATCH:removeAllChildrenWithCleanup(true)", 0},
};

TEST(ParticleBatchReentryTest, ExitHandlerThatChangesTheBatchWhileItRemovesTheSystem)
{
    for (const RemovalCase& c : kRemovals) {
        SCOPED_TRACE(c.name);
        BindingTestHost host;
        ASSERT_EQ("", host.run(std::string(kBatchOfTwoSystems) + R"(
            local ran = 0
            LEAVING:registerScriptHandler(function(e)
                if e.name == "exit" then
                    ran = ran + 1
                    if ran == 1 then )" + c.onExit + R"( end
                end
            end)
            bindtest.drain()
            bindtest.frame()
            BATCH:removeChild(LEAVING, true)
            assert(ran == 1)
            bindtest.frame()
        )"));
        engine2d::CCParticleBatchNode* batch = globalBatch(host.state(), "BATCH");
        ASSERT_NE(nullptr, batch);
        EXPECT_EQ(c.quads, batch->getTextureAtlas()->getTotalQuads());
        EXPECT_EQ("", host.run("BATCH:removeAllChildrenWithCleanup(true); bindtest.frame()"));
        EXPECT_EQ(0u, batch->getTextureAtlas()->getTotalQuads());
        EXPECT_EQ("", host.run("BATCH:removeFromParentAndCleanup(true); BATCH:release(); bindtest.drain()"));
    }
}

} // namespace
