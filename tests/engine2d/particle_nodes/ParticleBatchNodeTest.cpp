#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CCGLProgram.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "LogCapture.h"
#include "ParticleTestFixture.h"

using namespace engine2d;

namespace {

class ParticleBatchNodeTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        root.write("strip.png", opaquePng(64, 1, 255, 255, 255));
        tex = CCTextureCache::sharedTextureCache()->addImage("strip.png");
        ASSERT_NE(nullptr, tex);
    }
    // A system of n particles whose quads carry the marker k (texture
    // column k), so that its slice can be found in the batch atlas.
    CCParticleSystemQuad* marked(unsigned int n, int k)
    {
        CCParticleSystemQuad* s = new CCParticleSystemQuad();
        EXPECT_TRUE(s->initWithTotalParticles(n));
        s->autorelease();
        s->setTextureWithRect(tex, CCRect((float)k, 0, 1, 1));
        return s;
    }
    // The marker of every quad up to the atlas total, as a string: "AAABB".
    std::string slices(CCParticleBatchNode* b)
    {
        std::string out;
        CCTextureAtlas* atlas = b->getTextureAtlas();
        for (unsigned i = 0; i < atlas->getTotalQuads(); i++) {
            int k = (int)lroundf(atlas->getQuads()[i].tl.texCoords.u * 64);
            out += (char)('A' + k);
        }
        return out;
    }
    CCTexture2D* tex = nullptr;
};

TEST_F(ParticleBatchNodeTest, SlicesFollowTheChildrenOrder)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 4);
    CCParticleSystemQuad* a = marked(10, 0);
    CCParticleSystemQuad* bb = marked(5, 1);
    CCParticleSystemQuad* c = marked(7, 2);
    b->addChild(a, 0);
    b->addChild(bb, -1);
    b->addChild(c, 0);
    EXPECT_EQ(bb, b->getChildren()->objectAtIndex(0));
    EXPECT_EQ(c, b->getChildren()->objectAtIndex(2)); // equal z: insertion order
    EXPECT_EQ(0u, bb->getAtlasIndex());
    EXPECT_EQ(5u, a->getAtlasIndex());
    EXPECT_EQ(15u, c->getAtlasIndex());
    EXPECT_EQ(std::string(5, 'B') + std::string(10, 'A') + std::string(7, 'C'), slices(b));
    EXPECT_EQ(22u, b->getTextureAtlas()->getCapacity()); // each growth here: the need passes a third more
    EXPECT_EQ(b, a->getBatchNode());
    EXPECT_EQ(nullptr, a->getQuads()); // its own storage is gone

    // Same z: nothing moves. Higher z: the slice moves after those it passes.
    b->reorderChild(a, 0);
    EXPECT_EQ(5u, a->getAtlasIndex());
    b->reorderChild(a, 3);
    EXPECT_EQ(3, a->getZOrder());
    EXPECT_EQ(5u, c->getAtlasIndex());
    EXPECT_EQ(12u, a->getAtlasIndex());
    EXPECT_EQ(std::string(5, 'B') + std::string(7, 'C') + std::string(10, 'A'), slices(b));
    b->reorderChild(a, -2);
    EXPECT_EQ(std::string(10, 'A') + std::string(5, 'B') + std::string(7, 'C'), slices(b));

    // A lower z than all takes slice 0 and shifts every other slice up.
    CCParticleSystemQuad* d = marked(3, 3);
    b->addChild(d, -5);
    EXPECT_EQ(0u, d->getAtlasIndex());
    EXPECT_EQ(3u, a->getAtlasIndex());
    EXPECT_EQ(13u, bb->getAtlasIndex());
    EXPECT_EQ(std::string(3, 'D') + std::string(10, 'A') + std::string(5, 'B') + std::string(7, 'C'), slices(b));
}

TEST_F(ParticleBatchNodeTest, RemovalZeroesTheTailAndTheSystemDrawsAlone)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 30);
    CCParticleSystemQuad* a = marked(4, 0);
    CCParticleSystemQuad* c = marked(3, 2);
    b->addChild(a);
    b->addChild(c);
    a->retain();
    b->removeChild(a, true);
    EXPECT_EQ("CCC", slices(b));
    EXPECT_EQ(0u, c->getAtlasIndex());
    const ccV3F_C4B_T2F_Quad* quads = b->getTextureAtlas()->getQuads();
    for (unsigned i = 3; i < 7; i++) EXPECT_EQ(0.0f, quads[i].tr.texCoords.u);

    EXPECT_EQ(nullptr, a->getBatchNode());
    EXPECT_EQ(nullptr, a->getParent());
    ASSERT_NE(nullptr, a->getQuads());
    EXPECT_EQ(tex, a->getTexture());
    EXPECT_EQ(1.0f, a->getQuads()[0].tr.texCoords.u); // the whole batch texture

    a->setLife(10);
    a->setStartSize(8);
    a->setEndSize(-1);
    a->setStartColor(ccc4f(0, 1, 0, 1));
    a->setEndColor(ccc4f(0, 1, 0, 1));
    a->setPositionType(kCCPositionTypeGrouped);
    a->setPosition(CCPoint(32, 32));
    a->scheduleUpdate(); // cleanup took the update away
    a->addParticle();
    a->update(0.01f);
    a->visit();
    EXPECT_TRUE(colorNear(pixel(32, 32), kGreen, 1));
    a->release();
    b->removeChild(NULL, true); // nothing
}

TEST_F(ParticleBatchNodeTest, BatchedParticlesWriteTheirSlice)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    b->addChild(marked(2, 0));
    CCParticleSystemQuad* s = marked(3, 1);
    b->addChild(s);
    s->setLife(1);
    s->setStartSize(2);
    s->setEndSize(-1);
    s->setPositionType(kCCPositionTypeGrouped);
    s->setPosition(CCPoint(10, 20));
    for (int i = 0; i < 3; i++) s->addParticle();
    s->getParticles()[0].timeToLive = 0.05f;
    s->update(0.1f);
    EXPECT_EQ(2u, s->getParticleCount());
    const ccV3F_C4B_T2F_Quad* q = b->getTextureAtlas()->getQuads();
    // The batch draws in its own space: the node's position is added.
    EXPECT_EQ(9.0f, q[2 + 2].bl.vertices.x);
    EXPECT_EQ(21.0f, q[2 + 1].tr.vertices.y);
    // The dead particle's quad covers nothing, and waits for the next newborn.
    EXPECT_EQ(0.0f, q[2].tr.vertices.x);
    EXPECT_EQ(0.0f, q[2].bl.vertices.y);
    EXPECT_EQ(0u, s->getParticles()[2].atlasIndex);
    s->addParticle();
    s->update(0.01f);
    EXPECT_EQ(11.0f, q[2].tr.vertices.x);
}

TEST_F(ParticleBatchNodeTest, OneDrawCallForAllSystems)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    for (int k = 0; k < 2; k++) {
        CCParticleSystemQuad* s = marked(1, 0);
        s->setTexture(tex);
        s->setLife(10);
        s->setStartSize(6);
        s->setEndSize(-1);
        s->setStartColor(ccc4f(1, 1, 1, 1));
        s->setEndColor(ccc4f(1, 1, 1, 1));
        s->setPositionType(kCCPositionTypeGrouped);
        s->setPosition(CCPoint(20.0f + 40 * k, 20));
        b->addChild(s);
        s->addParticle();
        s->update(0.01f);
    }
    unsigned draws = g_uNumberOfDraws;
    b->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(20, 20), kWhite, 1));
    EXPECT_TRUE(colorNear(pixel(60, 20), kWhite, 1));
    EXPECT_TRUE(colorNear(pixel(40, 20), kBlack, 0));
    b->setVisible(false);
    b->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
}

// A step writes a system's slice of the batch atlas; a draw of another part
// of the atlas before the batch's own draw (a script drawing a range of it)
// leaves that change to the batch's draw, which shows it.
TEST_F(ParticleBatchNodeTest, AStepShowsAfterADrawOfAnotherPartOfTheAtlas)
{
    struct Case
    {
        unsigned int partialStart, partialCount;
    } cases[] = {{0, 1}, {0, 2}, {2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drawn " << c.partialStart << " + " << c.partialCount);
        CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
        CCParticleSystemQuad* systems[2];
        for (int k = 0; k < 2; k++) {
            CCParticleSystemQuad* s = marked(1, 0);
            s->setTexture(tex);
            s->setLife(10);
            s->setStartSize(6);
            s->setEndSize(-1);
            s->setStartColor(ccc4f(1, 1, 1, 1));
            s->setEndColor(ccc4f(1, 1, 1, 1));
            s->setPositionType(kCCPositionTypeGrouped);
            s->setPosition(CCPoint(20.0f + 40 * k, 20));
            b->addChild(s);
            s->addParticle();
            s->update(0.01f);
            systems[k] = s;
        }
        GLTestContext::get().reset(0, 0, 0, 1);
        b->visit();
        ASSERT_TRUE(colorNear(pixel(60, 20), kWhite, 1));
        // The second system moves; its step rewrites its quad.
        systems[1]->setPosition(CCPoint(60, 80));
        systems[1]->update(0);
        CCGLProgram* p = b->getShaderProgram();
        p->use();
        p->setUniformForModelViewProjectionMatrix();
        b->getTextureAtlas()->drawNumberOfQuads(c.partialCount, c.partialStart);
        GLTestContext::get().reset(0, 0, 0, 1);
        b->visit();
        EXPECT_TRUE(colorNear(pixel(20, 20), kWhite, 1));
        EXPECT_TRUE(colorNear(pixel(60, 80), kWhite, 1));
        EXPECT_TRUE(colorNear(pixel(60, 20), kBlack, 0));
    }
}

TEST_F(ParticleBatchNodeTest, BlendFunctionOfTheFirstChild)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    EXPECT_EQ((GLenum)GL_ONE, b->getBlendFunc().src);
    // Setting an opaque texture moves the batch off the premultiplied default.
    b->setTexture(tex);
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, b->getBlendFunc().src);
    b->setBlendFunc(ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    CCParticleSystemQuad* a = marked(1, 0);
    a->setBlendAdditive(true);
    b->addChild(a);
    EXPECT_EQ((GLenum)GL_ONE, b->getBlendFunc().dst);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCParticleSystemQuad* other = marked(1, 0);
    EXPECT_DEATH(b->addChild(other), "different blending function");
    root.write("x.png", opaquePng(2, 2, 1, 1, 1));
    CCParticleSystemQuad* wrongTexture = CCParticleSystemQuad::create();
    wrongTexture->setTexture(CCTextureCache::sharedTextureCache()->addImage("x.png"));
    EXPECT_DEATH(b->addChild(wrongTexture), "same texture");
    EXPECT_DEATH(b->addChild(CCNode::create()), "only supports");
    EXPECT_DEATH(b->reorderChild(other, 1), "doesn't belong");
}

// Children whose slices together pass what one draw of 16-bit indices
// names are taken, and a particle in the slice past that limit is drawn.
TEST_F(ParticleBatchNodeTest, SlicesPastOneDrawAreDrawn)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    CCParticleSystemQuad* big = marked(16000, 0);
    b->addChild(big);
    CCParticleSystemQuad* more = marked(1000, 1);
    b->addChild(more);
    EXPECT_EQ(b, more->getBatchNode());
    EXPECT_EQ(16000u, more->getAtlasIndex());
    EXPECT_EQ(std::string(16000, 'A') + std::string(1000, 'B'), slices(b));

    more->setLife(10);
    more->setStartSize(8);
    more->setEndSize(-1);
    more->setStartColor(ccc4f(0, 1, 0, 1));
    more->setEndColor(ccc4f(0, 1, 0, 1));
    more->setPositionType(kCCPositionTypeGrouped);
    more->setPosition(CCPoint(32, 32));
    for (int i = 0; i < 500; i++) more->addParticle();
    more->update(0.01f);
    unsigned draws = g_uNumberOfDraws;
    b->visit();
    EXPECT_EQ(draws + 2, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(32, 32), kGreen, 1));
}

// The atlas's limit refuses a child before anything changes. The count
// alone decides, so the atlas is told it is full without filling it.
TEST_F(ParticleBatchNodeTest, ChildrenPastTheQuadLimitAreRefused)
{
    LogCapture log;
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    CCParticleSystemQuad* first = marked(10, 0);
    b->addChild(first);
    CCTextureAtlas* atlas = b->getTextureAtlas();
    const unsigned int pad = kCCTextureAtlasMaxQuads - 10 - 999;
    atlas->increaseTotalQuadsWith(pad);
    CCParticleSystemQuad* more = marked(1000, 1);
    b->addChild(more);
    EXPECT_TRUE(log.contains("passes the limit"));
    EXPECT_EQ(nullptr, more->getParent());
    EXPECT_EQ(nullptr, more->getBatchNode());
    EXPECT_NE(nullptr, more->getQuads());
    EXPECT_EQ(1u, b->getChildrenCount());
    atlas->increaseTotalQuadsWith(0u - pad); // back to the real slice
    EXPECT_EQ(std::string(10, 'A'), slices(b));
    EXPECT_EQ(nullptr, CCParticleBatchNode::createWithTexture(tex, kCCTextureAtlasMaxQuads + 1));
}

// A batched system cannot grow: its quads would land in its siblings'
// slices or past the atlas.
TEST_F(ParticleBatchNodeTest, BatchedSystemsDoNotGrow)
{
    LogCapture log;
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    CCParticleSystemQuad* a = marked(3, 0);
    b->addChild(a);
    b->addChild(marked(2, 1));
    a->setTotalParticles(50);
    EXPECT_TRUE(log.contains("cannot grow"));
    EXPECT_EQ(3u, a->getTotalParticles());
    EXPECT_FALSE(a->initWithTotalParticles(50));
    EXPECT_EQ("AAABB", slices(b));
    a->setTotalParticles(2); // lowering stays allowed
    EXPECT_EQ(2u, a->getTotalParticles());
    a->setTotalParticles(3); // a rise, even within the records, is not
    EXPECT_EQ(2u, a->getTotalParticles());
}

// Lowering the total of a batched system shrinks its slice: the siblings
// move down, the atlas total drops, and no quad of the old total is left
// behind to be drawn (it used to stay after the system was removed).
TEST_F(ParticleBatchNodeTest, LoweringABatchedTotalShrinksItsSlice)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 20);
    CCParticleSystemQuad* a = marked(10, 0);
    CCParticleSystemQuad* c = marked(10, 1);
    for (CCParticleSystemQuad* s : {a, c}) {
        b->addChild(s);
        s->setLife(10);
        s->setStartSize(2);
        s->setEndSize(-1);
        s->setPositionType(kCCPositionTypeGrouped);
        s->setPosition(CCPoint(40, 40));
        for (int i = 0; i < 10; i++) s->addParticle();
        s->update(0.01f);
    }
    CCTextureAtlas* atlas = b->getTextureAtlas();
    auto covers = [&](unsigned i) { return atlas->getQuads()[i].tr.vertices.x != 0.0f; };
    ASSERT_EQ(20u, atlas->getTotalQuads());
    for (unsigned i = 0; i < 20; i++) ASSERT_TRUE(covers(i)) << i;

    a->setTotalParticles(5);
    EXPECT_EQ(5u, a->getTotalParticles());
    EXPECT_EQ(5u, a->getParticleCount());
    for (unsigned i = 0; i < a->getParticleCount(); i++) EXPECT_LT(a->getParticles()[i].atlasIndex, 5u);
    EXPECT_EQ(15u, atlas->getTotalQuads());
    EXPECT_EQ(5u, c->getAtlasIndex());
    EXPECT_EQ(std::string(5, 'A') + std::string(10, 'B'), slices(b));
    for (unsigned i = 0; i < 15; i++) EXPECT_TRUE(covers(i)) << i;
    for (unsigned i = 15; i < 20; i++) EXPECT_FALSE(covers(i)) << i;

    // Stepping writes only inside the smaller slice.
    a->update(0.01f);
    c->update(0.01f);
    EXPECT_EQ(std::string(5, 'A') + std::string(10, 'B'), slices(b));

    b->removeChild(a, true);
    c->update(0.01f);
    EXPECT_EQ(10u, atlas->getTotalQuads());
    EXPECT_EQ(0u, c->getAtlasIndex());
    EXPECT_EQ(std::string(10, 'B'), slices(b));
    for (unsigned i = 10; i < atlas->getCapacity(); i++) EXPECT_FALSE(covers(i)) << i;
}

TEST_F(ParticleBatchNodeTest, RemovingAllAndDestroyingTheBatch)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 10);
    CCParticleSystemQuad* a = marked(3, 0);
    CCParticleSystemQuad* c = marked(2, 1);
    b->addChild(a);
    b->addChild(c);
    a->retain();
    b->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(0u, b->getTextureAtlas()->getTotalQuads());
    EXPECT_EQ(nullptr, a->getBatchNode());
    EXPECT_NE(nullptr, a->getQuads());

    // A child that outlives its batch must not point at it any more.
    CCParticleBatchNode* owner = new CCParticleBatchNode();
    ASSERT_TRUE(owner->initWithTexture(tex, 10));
    owner->addChild(a);
    EXPECT_EQ(owner, a->getBatchNode());
    owner->release();
    EXPECT_EQ(nullptr, a->getBatchNode());
    EXPECT_NE(nullptr, a->getQuads());
    a->setLife(1);
    a->addParticle();
    a->update(2.0f);
    a->release();
}

TEST_F(ParticleBatchNodeTest, CreatorsAndIndexes)
{
    CCParticleBatchNode* b = CCParticleBatchNode::create("strip.png");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(500u, b->getTextureAtlas()->getCapacity());
    EXPECT_EQ(tex, b->getTexture());
    EXPECT_EQ(nullptr, CCParticleBatchNode::create("missing.png", 10));

    b->addChild(marked(2, 0));
    b->addChild(marked(2, 1), 0, 7);
    EXPECT_EQ(7, ((CCNode*)b->getChildren()->objectAtIndex(1))->getTag());
    b->disableParticle(1000); // past the capacity: ignored
    b->removeChildAtIndex(0, true);
    EXPECT_EQ("BB", slices(b));
}

// A batch filled one system at a time grows its atlas geometrically: a
// thousand systems take a few dozen growths, not a thousand, and the atlas
// never holds more than a third beyond what the systems need.
TEST_F(ParticleBatchNodeTest, FillingGrowsTheAtlasGeometrically)
{
    CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 1);
    unsigned int growths = 0;
    unsigned int last = b->getTextureAtlas()->getCapacity();
    const unsigned int sizes[] = {1, 3, 50, 7, 100};
    for (unsigned int i = 0; i < 1000; i++) {
        b->addChild(marked(sizes[i % 5], 0));
        const unsigned int capacity = b->getTextureAtlas()->getCapacity();
        growths += capacity != last ? 1 : 0;
        last = capacity;
        const unsigned int total = b->getTextureAtlas()->getTotalQuads();
        ASSERT_GE(capacity, total);
        ASSERT_LE(capacity, total + total / 3 + 100) << "after " << i + 1;
    }
    EXPECT_EQ(1000u * (1 + 3 + 50 + 7 + 100) / 5, b->getTextureAtlas()->getTotalQuads());
    EXPECT_LE(growths, 40u);
}

// Differential: a batch that grows from one quad and a batch made with room
// for everything first end every step of a random schedule of additions
// (any z), removals and reorders with the same slices, atlas indexes and
// quads up to the total.
TEST_F(ParticleBatchNodeTest, GrowingBatchMatchesOneMadeWithRoom)
{
    const unsigned int seeds[] = {1, 2, 3, 58, 2026};
    for (unsigned int seed : seeds) {
        std::mt19937 random(seed);
        CCParticleBatchNode* grown = CCParticleBatchNode::createWithTexture(tex, 1);
        CCParticleBatchNode* roomy = CCParticleBatchNode::createWithTexture(tex, 20000);
        std::ostringstream schedule;
        for (int step = 0; step < 120; step++) {
            const int op = (int)(random() % 6);
            const unsigned int count = grown->getChildren() ? grown->getChildren()->count() : 0;
            if (op < 3 || count == 0) {
                const unsigned int n = 1 + random() % 60;
                const int k = (int)(random() % 26);
                const int z = (int)(random() % 5) - 2;
                schedule << " add(" << n << "," << k << "," << z << ")";
                grown->addChild(marked(n, k), z);
                roomy->addChild(marked(n, k), z);
            } else if (op < 5) {
                const unsigned int at = random() % count;
                schedule << " remove(" << at << ")";
                grown->removeChildAtIndex(at, true);
                roomy->removeChildAtIndex(at, true);
            } else {
                const unsigned int at = random() % count;
                const int z = (int)(random() % 5) - 2;
                schedule << " reorder(" << at << "," << z << ")";
                grown->reorderChild((CCNode*)grown->getChildren()->objectAtIndex(at), z);
                roomy->reorderChild((CCNode*)roomy->getChildren()->objectAtIndex(at), z);
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", schedule:" + schedule.str());
            CCTextureAtlas* ga = grown->getTextureAtlas();
            CCTextureAtlas* ra = roomy->getTextureAtlas();
            ASSERT_EQ(ra->getTotalQuads(), ga->getTotalQuads());
            ASSERT_EQ(slices(roomy), slices(grown));
            ASSERT_EQ(0, memcmp(ra->getQuads(), ga->getQuads(), sizeof(ga->getQuads()[0]) * ga->getTotalQuads()));
            const unsigned int children = grown->getChildren()->count();
            ASSERT_EQ(roomy->getChildren()->count(), children);
            unsigned int packed = 0;
            for (unsigned int i = 0; i < children; i++) {
                CCParticleSystem* g = (CCParticleSystem*)grown->getChildren()->objectAtIndex(i);
                CCParticleSystem* r = (CCParticleSystem*)roomy->getChildren()->objectAtIndex(i);
                ASSERT_EQ(r->getAtlasIndex(), g->getAtlasIndex()) << "child " << i;
                ASSERT_EQ(r->getTotalParticles(), g->getTotalParticles()) << "child " << i;
                // Slices packed in children order, children sorted by z: what
                // an append relies on to skip the walks.
                ASSERT_EQ(packed, g->getAtlasIndex()) << "child " << i;
                packed += g->getTotalParticles();
                if (i > 0) {
                    ASSERT_LE(((CCNode*)grown->getChildren()->objectAtIndex(i - 1))->getZOrder(), g->getZOrder())
                        << "child " << i;
                }
            }
        }
    }
}

// Random fills in mixed z, removals, reorders and lowered totals against the
// order the batch kept before (children by z, equal ones in the order added;
// slices packed in children order, each with its own quads): read after any
// change, the children, the atlas indexes and the atlas are the same.
// Systems moved one by one draw, once the batch is drawn, as the same
// systems added in their final order do: opaque systems on one spot, the
// last drawn on top. Each case gives the z of red, green and blue as added,
// then the moves in turn, and the colour on top afterwards.
TEST_F(ParticleBatchNodeTest, MovedSystemsDrawAsSystemsAddedInTheirOrder)
{
    struct Move
    {
        int which, z;
    };
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
        GLTestContext::Rgba top;
    } cases[] = {
        {"none moved", {}, kBlue},
        {"red up", {{0, 5}}, kRed},
        {"red then green up to one z", {{0, 5}, {1, 5}}, kGreen},
        {"green up to one z, then red", {{1, 5}, {0, 5}}, kRed},
        {"blue down, red moved twice (back after green)", {{2, -1}, {0, 4}, {0, 1}}, kRed},
        {"all to one z, in turn", {{2, 3}, {1, 3}, {0, 3}}, kRed},
        {"a move back to its z", {{2, -1}, {2, 2}}, kBlue},
    };
    const ccColor4F colors[] = {ccc4f(1, 0, 0, 1), ccc4f(0, 1, 0, 1), ccc4f(0, 0, 1, 1)};
    const ccBlendFunc normal = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    auto system = [&](int which) {
        CCParticleSystemQuad* s = marked(1, 0);
        s->setLife(10);
        s->setStartSize(8);
        s->setEndSize(-1);
        s->setStartColor(colors[which]);
        s->setEndColor(colors[which]);
        s->setPositionType(kCCPositionTypeGrouped);
        s->setPosition(CCPoint(20, 20));
        s->setBlendFunc(normal);
        s->setTag(which);
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved: added at z 0, 1, 2, then moved.
        CCParticleBatchNode* moved = CCParticleBatchNode::createWithTexture(tex, 3);
        int z[3] = {0, 1, 2};
        std::vector<int> order = {0, 1, 2};
        for (int which = 0; which < 3; ++which) {
            moved->addChild(system(which), z[which]);
        }
        for (const Move& m : c.moves) {
            moved->reorderChild(moved->getChildByTag(m.which), m.z);
            if (m.z != z[m.which]) {
                // As a move takes effect: after every other of its z or less.
                z[m.which] = m.z;
                order.erase(std::find(order.begin(), order.end(), m.which));
                auto at = std::find_if(order.begin(), order.end(), [&](int o) { return z[o] > m.z; });
                order.insert(at, m.which);
            }
        }
        // Added: the same systems, in that order, at those z.
        CCParticleBatchNode* added = CCParticleBatchNode::createWithTexture(tex, 3);
        for (int which : order) {
            added->addChild(system(which), z[which]);
        }
        std::vector<GLTestContext::Rgba> frames[2];
        CCParticleBatchNode* batches[2] = {moved, added};
        for (int k = 0; k < 2; ++k) {
            CCObject* o = NULL;
            CCARRAY_FOREACH(batches[k]->getChildren(), o)
            {
                ((CCParticleSystem*)o)->addParticle();
                ((CCParticleSystem*)o)->update(0.01f);
            }
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            batches[k]->visit();
            for (int y = 14; y <= 26; y += 3) {
                for (int x = 14; x <= 26; x += 3) {
                    frames[k].push_back(pixel(x, y));
                }
            }
        }
        EXPECT_TRUE(colorNear(pixel(20, 20), c.top, 1));
        EXPECT_EQ(frames[1], frames[0]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(((CCNode*)added->getChildren()->objectAtIndex(i))->getTag(),
                      ((CCNode*)moved->getChildren()->objectAtIndex(i))->getTag())
                << i;
        }
    }
}

TEST_F(ParticleBatchNodeTest, RandomChangesKeepTheSlicesOfTheChildrenOrder)
{
    struct Model
    {
        CCParticleSystemQuad* system;
        int z;
        char marker;
        unsigned int total;
    };
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 4);
        std::vector<Model> model;
        for (int step = 0; step < 120; ++step) {
            const unsigned int what = rng() % 10;
            if (what < 5 || model.empty()) {
                const int k = (int)(rng() % 26);
                const int z = (int)(rng() % 7) - 3;
                const unsigned int n = 1 + rng() % 4;
                CCParticleSystemQuad* sys = marked(n, k);
                b->addChild(sys, z);
                size_t at = model.size();
                for (size_t i = 0; i < model.size(); ++i) {
                    if (model[i].z > z) {
                        at = i;
                        break;
                    }
                }
                model.insert(model.begin() + (long)at, Model{sys, z, (char)('A' + k), n});
            } else if (what < 8) {
                const size_t i = rng() % model.size();
                b->removeChild(model[i].system, rng() % 2 == 0);
                model.erase(model.begin() + (long)i);
            } else if (what < 9) {
                const size_t i = rng() % model.size();
                const int z = (int)(rng() % 7) - 3;
                Model m = model[i];
                b->reorderChild(m.system, z);
                if (z != m.z) {
                    model.erase(model.begin() + (long)i);
                    m.z = z;
                    size_t at = model.size();
                    for (size_t j = 0; j < model.size(); ++j) {
                        if (model[j].z > z) {
                            at = j;
                            break;
                        }
                    }
                    model.insert(model.begin() + (long)at, m);
                }
            } else {
                const size_t i = rng() % model.size();
                if (model[i].total > 1) {
                    model[i].total -= 1;
                    model[i].system->setTotalParticles(model[i].total);
                }
            }
            // Read only now and then, so that changes pile up between packs.
            if (rng() % 4 != 0) {
                continue;
            }
            std::string expected;
            unsigned int index = 0;
            ASSERT_EQ(model.size(), b->getChildren() ? b->getChildren()->count() : 0u);
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(model[i].system, b->getChildren()->objectAtIndex((unsigned int)i)) << i;
                EXPECT_EQ(index, model[i].system->getAtlasIndex()) << i;
                index += model[i].total;
                // A lowered total's quads are disabled (for the next update
                // to write): only their place counts.
                const bool lowered = model[i].system->getAllocatedParticles() > model[i].total;
                expected += std::string(model[i].total, lowered ? '?' : model[i].marker);
            }
            std::string actual = slices(b);
            ASSERT_EQ(expected.size(), actual.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] == '?') {
                    actual[i] = '?';
                }
            }
            EXPECT_EQ(expected, actual);
        }
    }
}

// An array of the children taken once, at the start, read after every
// change: removals by object and by index (holes among many systems),
// moves, additions and look-ups by tag all see the order a model kept
// beside the batch gives, moves included, before any getChildren or draw.
TEST_F(ParticleBatchNodeTest, AHeldChildrenArrayAndLookUpsReadTheOrderAfterMoves)
{
    for (unsigned int seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CCParticleBatchNode* b = CCParticleBatchNode::createWithTexture(tex, 4);
        std::vector<std::pair<CCParticleSystemQuad*, int>> model;
        auto insert = [&](CCParticleSystemQuad* sys, int z) {
            size_t at = model.size();
            for (size_t i = 0; i < model.size(); ++i) {
                if (model[i].second > z) {
                    at = i;
                    break;
                }
            }
            model.insert(model.begin() + (long)at, {sys, z});
        };
        for (int i = 0; i < 60; ++i) {
            CCParticleSystemQuad* sys = marked(1, i % 26);
            const int z = (int)(rng() % 5);
            b->addChild(sys, z, 1 + (int)(rng() % 8));
            insert(sys, z);
        }
        CCArray* held = b->getChildren();
        for (int step = 0; step < 300; ++step) {
            const unsigned int what = rng() % 10;
            if (what < 4 && !model.empty()) {
                const size_t i = rng() % model.size();
                const int z = (int)(rng() % 5);
                CCParticleSystemQuad* sys = model[i].first;
                b->reorderChild(sys, z);
                if (z != model[i].second) {
                    model.erase(model.begin() + (long)i);
                    insert(sys, z);
                }
            } else if (what < 6 && !model.empty()) {
                const size_t i = rng() % model.size();
                b->removeChildAtIndex((unsigned int)i, true);
                model.erase(model.begin() + (long)i);
            } else if (what < 7 && !model.empty()) {
                const size_t i = rng() % model.size();
                b->removeChild(model[i].first, true);
                model.erase(model.begin() + (long)i);
            } else if (what < 8) {
                CCParticleSystemQuad* sys = marked(1, step % 26);
                const int z = (int)(rng() % 5);
                b->addChild(sys, z, 1 + (int)(rng() % 8));
                insert(sys, z);
            } else {
                const int tag = 1 + (int)(rng() % 8);
                CCNode* first = NULL;
                for (const auto& m : model) {
                    if (m.first->getTag() == tag) {
                        first = m.first;
                        break;
                    }
                }
                ASSERT_EQ(first, b->getChildByTag(tag)) << "step " << step;
            }
            ASSERT_EQ(model.size(), held->count()) << "step " << step;
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(model[i].first, held->objectAtIndex((unsigned int)i)) << "step " << step << ", " << i;
            }
        }
    }
}

} // namespace
