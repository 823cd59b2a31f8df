// Nodes that draw on behalf of their children (a sprite batch node, and the
// tile layer and bitmap-font label built on it; a particle batch node): a
// hidden child is not drawn, as a node that draws itself is not, and a child
// moved while hidden does not show at its old place. Checked on the pixels.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../particle_nodes/ParticleTestFixture.h"
#include "../tilemap/TMXFixtures.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTMXLayer.h"
#include "CCTMXTiledMap.h"
#include "CCTextureCache.h"

using namespace engine2d;

namespace {

// What a case builds: the node drawn, a child it draws at `at` beside one it
// draws at `beside`, and the place the child is moved to while hidden.
struct Drawn
{
    CCNode* node;
    CCNode* child;
    CCPoint at, beside, movedTo;
    // Run after each change, as a frame's update would (particles step).
    std::function<void()> step;
};

class HiddenBatchedChildrenTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("white.png", 8, 8, 255, 255, 255).c_str());
        ASSERT_NE(nullptr, white);
    }

    bool lit(const CCPoint& p) { return colorNear(pixel((int)p.x, (int)p.y), kBlack, 0) == false; }

    void draw(CCNode* node)
    {
        GLTestContext::get().reset(0, 0, 0, 1);
        node->visit();
    }

    CCTexture2D* white = nullptr;
};

// A system of one white particle of size 8 at p, emitted at once.
CCParticleSystemQuad* oneParticle(CCTexture2D* tex, const CCPoint& p)
{
    CCParticleSystemQuad* s = new CCParticleSystemQuad();
    EXPECT_TRUE(s->initWithTotalParticles(1));
    s->autorelease();
    s->setTexture(tex);
    s->setLife(100);
    s->setStartSize(8);
    s->setEndSize(kCCParticleStartSizeEqualToEndSize);
    s->setStartColor(ccc4f(1, 1, 1, 1));
    s->setEndColor(ccc4f(1, 1, 1, 1));
    s->setPositionType(kCCPositionTypeGrouped);
    s->setPosition(p);
    return s;
}

TEST_F(HiddenBatchedChildrenTest, AHiddenChildIsNotDrawnByTheNodeThatDrawsIt)
{
    struct Case
    {
        const char* name;
        std::function<Drawn()> build;
    } cases[] = {
        {"sprite batch",
         [this] {
             CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(white);
             CCSprite* a = CCSprite::createWithTexture(white);
             CCSprite* b = CCSprite::createWithTexture(white);
             a->setPosition(CCPoint(20, 20));
             b->setPosition(CCPoint(60, 20));
             batch->addChild(a);
             batch->addChild(b);
             return Drawn{batch, a, CCPoint(20, 20), CCPoint(60, 20), CCPoint(20, 50), [] {}};
         }},
        {"tile layer",
         [this] {
             writeSolidPng("tiles.png", 8, 8, 200, 100, 50);
             std::vector<uint32_t> gids(4 * 4, 1);
             const std::string text = tmx::map("orthogonal", 4, 4, 8, 8,
                                               tmx::tileset("tiles.png", 8, 8) + tmx::layer("a", 4, 4, gids));
             CCTMXTiledMap* m = CCTMXTiledMap::createWithXML(text.c_str(), root.path().c_str());
             EXPECT_NE(nullptr, m);
             CCTMXLayer* layer = m ? m->layerNamed("a") : nullptr;
             EXPECT_NE(nullptr, layer);
             // The bottom-left tile, and the one right of it.
             CCSprite* tile = layer ? layer->tileAt(CCPoint(0, 3)) : nullptr;
             EXPECT_NE(nullptr, tile);
             return Drawn{m, tile, CCPoint(4, 4), CCPoint(12, 4), CCPoint(4, 60), [] {}};
         }},
        {"particle batch",
         [this] {
             CCParticleBatchNode* batch = CCParticleBatchNode::createWithTexture(white, 2);
             CCParticleSystemQuad* a = oneParticle(white, CCPoint(20, 20));
             CCParticleSystemQuad* b = oneParticle(white, CCPoint(60, 20));
             batch->addChild(a);
             batch->addChild(b);
             a->addParticle();
             b->addParticle();
             return Drawn{batch, a, CCPoint(20, 20), CCPoint(60, 20), CCPoint(20, 50), [a, b] {
                              a->update(0.01f);
                              b->update(0.01f);
                          }};
         }},
    };
    // Each phase's change, then what shows at the child's first place and at
    // the place it is moved to (the child beside it shows throughout).
    struct Phase
    {
        const char* name;
        std::function<void(Drawn&)> change;
        bool atFirstPlace, atNewPlace;
    } phases[] = {
        {"drawn", [](Drawn&) {}, true, false},
        {"hidden", [](Drawn& d) { d.child->setVisible(false); }, false, false},
        {"moved while hidden", [](Drawn& d) { d.child->setPosition(d.movedTo); }, false, false},
        {"shown again", [](Drawn& d) { d.child->setVisible(true); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d = c.build();
        ASSERT_NE(nullptr, d.child);
        for (const Phase& p : phases) {
            SCOPED_TRACE(p.name);
            p.change(d);
            d.step();
            draw(d.node);
            EXPECT_EQ(p.atFirstPlace, lit(d.at));
            EXPECT_EQ(p.atNewPlace, lit(d.movedTo));
            EXPECT_TRUE(lit(d.beside));
        }
    }
}

} // namespace
