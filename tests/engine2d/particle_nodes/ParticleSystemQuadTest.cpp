/*
 * Covers the quad-based particle system at three levels: the vertex, colour and index data it
 * computes, the GL objects it owns, and the pixels it draws. The data cases mostly read the arrays
 * back right after a setter or a direct updateQuadWithParticle call. The drawing cases follow one
 * path: set a texture, fix the particles in place, step with update so that the quads are filled
 * and uploaded, visit, then read pixels. Three cases also put the system into a batch node, where
 * it has no quads or buffer of its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CCDirector.h"
#include "CCNotificationCenter.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"
#include "CCSpriteFrame.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "LogCapture.h"
#include "ParticleTestFixture.h"

using namespace engine2d;

namespace {

class ParticleSystemQuadTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        root.write("white.png", opaquePng(4, 4, 255, 255, 255));
        white = CCTextureCache::sharedTextureCache()->addImage("white.png");
        ASSERT_NE(nullptr, white);
    }
    CCParticleSystemQuad* quad(unsigned int n)
    {
        CCParticleSystemQuad* s = new CCParticleSystemQuad();
        // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(s->initWithTotalParticles(n));
        s->autorelease();
        return s;
    }
    static tCCParticle particle(float size, float rotation, ccColor4F color)
    {
        tCCParticle p = {};
        p.size = size;
        p.rotation = rotation;
        p.color = color;
        return p;
    }
    // Long-lived particles of size 10 and one colour, emitted at once and
    // kept in place around (64, 64): the set-up the drawing cases share.
    static void steadyAt64(CCParticleSystemQuad* s, ccColor4F color)
    {
        s->setLife(10);
        s->setStartSize(10);
        s->setEndSize(kCCParticleStartSizeEqualToEndSize);
        s->setStartColor(color);
        s->setEndColor(color);
        // At 100 a second, a step of 0.02 s is long enough to emit a particle, so one step fills a
        // system of one.
        s->setEmissionRate(100);
        s->setPositionType(kCCPositionTypeGrouped);
        s->setPosition(CCPoint(64, 64));
    }
    // 4 x 1, unfiltered: two red texels, then two green ones.
    CCTexture2D* redGreenHalves()
    {
        root.write("halves.png", png(4, 1, {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}));
        CCTexture2D* halves = CCTextureCache::sharedTextureCache()->addImage("halves.png");
        if (halves) {
            // Without filtering each texel stays pure; smoothing would mix red and green near
            // their border when a half is stretched over a 10 point quad.
            halves->setAliasTexParameters();
        }
        return halves;
    }
    CCTexture2D* white = nullptr;
};

TEST_F(ParticleSystemQuadTest, CornersUnrotatedAndRotated)
{
    struct Case
    {
        float rotation;
        float bl[2], br[2], tl[2], tr[2];
    };
    // Size 10 at (5, 5). A positive rotation turns the quad clockwise on
    // screen: a quarter turn brings the bottom-left corner to the top left.
    const Case cases[] = {
        {0, {0, 0}, {10, 0}, {0, 10}, {10, 10}},
        {90, {0, 10}, {0, 0}, {10, 10}, {10, 0}},
        {180, {10, 10}, {0, 10}, {10, 0}, {0, 0}},
        {-90, {10, 0}, {10, 10}, {0, 0}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        CCParticleSystemQuad* s = quad(1);
        tCCParticle p = particle(10, c.rotation, ccc4f(1, 1, 1, 1));
        // Worked through for 90 degrees: the bottom-left corner is (-5, -5) from the centre, a
        // clockwise quarter turn maps (x, y) to (y, -x), giving (-5, 5), and adding (5, 5) gives
        // (0, 10).
        s->updateQuadWithParticle(&p, CCPoint(5, 5));
        const ccV3F_C4B_T2F_Quad& q = s->getQuads()[0];
        EXPECT_NEAR(c.bl[0], q.bl.vertices.x, 1e-4);
        EXPECT_NEAR(c.bl[1], q.bl.vertices.y, 1e-4);
        EXPECT_NEAR(c.br[0], q.br.vertices.x, 1e-4);
        EXPECT_NEAR(c.br[1], q.br.vertices.y, 1e-4);
        EXPECT_NEAR(c.tl[0], q.tl.vertices.x, 1e-4);
        EXPECT_NEAR(c.tl[1], q.tl.vertices.y, 1e-4);
        EXPECT_NEAR(c.tr[0], q.tr.vertices.x, 1e-4);
        EXPECT_NEAR(c.tr[1], q.tr.vertices.y, 1e-4);
        EXPECT_EQ(0.0f, q.tl.vertices.z);
    }
    // Exactly 0 takes the plain corners: no rounding from cos and sin.
    CCParticleSystemQuad* s = quad(1);
    tCCParticle p = particle(0.3f, 0, ccc4f(1, 1, 1, 1));
    s->updateQuadWithParticle(&p, CCPoint(0.1f, 0.7f));
    EXPECT_EQ(0.1f - 0.15f, s->getQuads()[0].bl.vertices.x);
    EXPECT_EQ(0.7f + 0.15f, s->getQuads()[0].tr.vertices.y);
}

TEST_F(ParticleSystemQuadTest, ColourBytes)
{
    struct Case
    {
        bool premultiply;
        ccColor4F color;
        int r, g, b, a;
    };
    // Each channel is multiplied by 255 and truncated: 0.5 gives 127.5 and so 127. Premultiplying
    // scales r, g and b by alpha first. For 1.5 the product truncates to 382, and 382 - 256 is
    // 126; for -0.3 it is -76, and 256 - 76 is 180. A float as large as 1e30 is a multiple of 256,
    // so its low byte is 0.
    const Case cases[] = {
        {true, {1, 1, 1, 0.5f}, 127, 127, 127, 127},
        {false, {1, 1, 1, 0.5f}, 255, 255, 255, 127},
        {false, {0.2f, 0.4f, 0.6f, 1}, 51, 102, 153, 255},
        // Unclamped colours keep the low byte of the truncated product.
        {false, {1.5f, -0.3f, 0, 1}, 126, 180, 0, 255},
        {false, {1e30f, 0, 0, 1}, 0, 0, 0, 255},
    };
    for (const Case& c : cases) {
        CCParticleSystemQuad* s = quad(1);
        s->setOpacityModifyRGB(c.premultiply);
        tCCParticle p = particle(2, 0, c.color);
        s->updateQuadWithParticle(&p, CCPoint(0, 0));
        for (const ccV3F_C4B_T2F* v : {&s->getQuads()[0].bl, &s->getQuads()[0].tr}) {
            EXPECT_EQ(c.r, v->colors.r);
            EXPECT_EQ(c.g, v->colors.g);
            EXPECT_EQ(c.b, v->colors.b);
            EXPECT_EQ(c.a, v->colors.a);
        }
    }
}

TEST_F(ParticleSystemQuadTest, IndicesAndTheQuadLimit)
{
    CCParticleSystemQuad* s = quad(3);
    // Four vertices and six indices per quad: two triangles, 0 1 2 and 3 2 1, sharing the edge
    // between vertices 1 and 2. Each later quad adds 4 to these.
    const GLushort expected[] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9};
    for (int i = 0; i < 18; i++) EXPECT_EQ(expected[i], s->getIndices()[i]);
    EXPECT_NE(0u, s->getVertexBufferName());

    LogCapture log;
    CCParticleSystemQuad* max = quad(kCCQuadsPerDraw);
    // The limit follows from the 16-bit indices: 16384 quads use 65536 vertices, numbered 0 to
    // 65535. The fourth index of the last quad is 4 * 16383 + 3, the largest a GLushort can hold.
    EXPECT_EQ(65535, max->getIndices()[kCCQuadsPerDraw * 6 - 3]);
    CCParticleSystemQuad* big = new CCParticleSystemQuad();
    EXPECT_FALSE(big->initWithTotalParticles(kCCQuadsPerDraw + 1));
    EXPECT_TRUE(log.contains("pass the limit of 16384 quads"));
    big->release();

    // The same limit reached through a file: 20000 exceeds 16384, so creation gives null.
    root.write("huge.plist", plist({{"maxParticles", "20000"}, {"textureFileName", "white.png"}}));
    EXPECT_EQ(nullptr, CCParticleSystemQuad::create("huge.plist"));
    // Growth past the limit is refused too, leaving the system as it was.
    s->setTotalParticles(kCCQuadsPerDraw + 1);
    EXPECT_EQ(3u, s->getTotalParticles());
    EXPECT_EQ(3u, s->getAllocatedParticles());
}

TEST_F(ParticleSystemQuadTest, TextureCoordinatesFromARect)
{
    struct Case
    {
        float scale;
        CCRect rect;
        float left, top, right, bottom;
    };
    // Rects are in points and the scale turns them into pixels: at scale 2, (0, 1, 1, 1) is pixels
    // (0, 2, 2, 2) of the 4 x 4 image, so u runs from 0 to 0.5 and v from 0.5 to 1.
    const Case cases[] = {
        {1, CCRect(0, 0, 4, 4), 0, 0, 1, 1},
        {1, CCRect(1, 1, 2, 2), 0.25f, 0.25f, 0.75f, 0.75f},
        {2, CCRect(0, 1, 1, 1), 0, 0.5f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        CCDirector::sharedDirector()->setContentScaleFactor(c.scale);
        CCParticleSystemQuad* s = quad(2);
        s->setTextureWithRect(white, c.rect);
        // No particle has been emitted, so this shows that the rect reaches every quad and not
        // just those in use.
        for (int i = 0; i < 2; i++) {
            const ccV3F_C4B_T2F_Quad& q = s->getQuads()[i];
            EXPECT_FLOAT_EQ(c.left, q.bl.texCoords.u);
            // v grows downwards through the image, so the bottom corners take the larger value.
            EXPECT_FLOAT_EQ(c.bottom, q.bl.texCoords.v);
            EXPECT_FLOAT_EQ(c.right, q.br.texCoords.u);
            EXPECT_FLOAT_EQ(c.top, q.tl.texCoords.v);
            EXPECT_FLOAT_EQ(c.right, q.tr.texCoords.u);
            EXPECT_FLOAT_EQ(c.top, q.tr.texCoords.v);
        }
    }
    // The director is shared, so the scale is put back before the remaining checks and later
    // tests.
    CCDirector::sharedDirector()->setContentScaleFactor(1);
    // The whole texture.
    CCParticleSystemQuad* s = quad(1);
    s->setTexture(white);
    EXPECT_EQ(white, s->getTexture());
    EXPECT_EQ(1.0f, s->getQuads()[0].tr.texCoords.u);
    EXPECT_EQ(1.0f, s->getQuads()[0].bl.texCoords.v);
}

TEST_F(ParticleSystemQuadTest, DisplayFrames)
{
    root.write("other.png", opaquePng(8, 8, 0, 0, 255));
    CCTexture2D* other = CCTextureCache::sharedTextureCache()->addImage("other.png");
    CCParticleSystemQuad* s = quad(1);
    s->setTexture(white);
    // Only the frame's texture counts: the whole of it is mapped.
    s->setDisplayFrame(CCSpriteFrame::createWithTexture(other, CCRect(2, 2, 4, 4)));
    EXPECT_EQ(other, s->getTexture());
    // The rect (2, 2, 4, 4) of the 8 x 8 image would end at 0.75; a value of 1 shows that it was
    // ignored.
    EXPECT_EQ(1.0f, s->getQuads()[0].tr.texCoords.u);
    EXPECT_EQ(0.0f, s->getQuads()[0].tr.texCoords.v);

    // This style runs the test again in a fresh process up to the death statement, instead of
    // continuing from a bare fork, which is risky once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCSpriteFrame* offset =
        CCSpriteFrame::createWithTexture(other, CCRect(0, 0, 4, 4), false, CCPoint(1, 0), CCSize(8, 8));
    EXPECT_DEATH(s->setDisplayFrame(offset), "no offsets");
}

// Growing wipes the particles and every quad, texture coordinates included.
TEST_F(ParticleSystemQuadTest, GrowingWipesEverything)
{
    CCParticleSystemQuad* s = quad(2);
    s->setTexture(white);
    s->setLife(10);
    s->addParticle();
    s->addParticle();
    s->update(0.1f);
    s->setTotalParticles(1); // lowering only lowers the total
    EXPECT_EQ(2u, s->getAllocatedParticles());
    EXPECT_EQ(1.0f, s->getQuads()[1].tr.texCoords.u);

    // Six exceeds the two allocated, so the arrays really grow; texture coordinates have to be set
    // again after that.
    s->setTotalParticles(6);
    EXPECT_EQ(6u, s->getTotalParticles());
    EXPECT_EQ(6u, s->getAllocatedParticles());
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(0.0f, s->getQuads()[i].tr.texCoords.u);
        EXPECT_EQ(0.0f, s->getQuads()[i].tl.vertices.x);
    }
    // Entry 33 is the fourth index of quad 5, vertex 23; less 2 that is 21.
    EXPECT_EQ(21, s->getIndices()[6 * 5 + 3] - 2); // quad 5: 20, 21, 22, 23
    s->update(0.1f);
    EXPECT_EQ(0u, s->getParticleCount()); // the wiped particles die
}

TEST_F(ParticleSystemQuadTest, DrawsOneParticle)
{
    CCParticleSystemQuad* s = quad(1);
    s->setTexture(white);
    steadyAt64(s, ccc4f(1, 0, 0, 1));
    s->update(0.02f);
    ASSERT_EQ(1u, s->getParticleCount());
    unsigned draws = g_uNumberOfDraws;
    s->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    // The quad is 10 wide around 64 and covers 59 to 69 both ways, so (60, 68) lies just inside,
    // while x 70 and y 58 below lie outside.
    EXPECT_TRUE(colorNear(pixel(64, 64), kRed, 1));
    EXPECT_TRUE(colorNear(pixel(60, 68), kRed, 1));
    EXPECT_TRUE(colorNear(pixel(70, 64), kBlack, 0));
    EXPECT_TRUE(colorNear(pixel(64, 58), kBlack, 0));
}

// New texture coordinates show from the next draw, with or without a step
// between: the draw uploads quads changed since the last step.
TEST_F(ParticleSystemQuadTest, ANewTextureRectShowsWithoutAStep)
{
    CCTexture2D* halves = redGreenHalves();
    ASSERT_NE(nullptr, halves);
    struct Case
    {
        const char* name;
        bool stepFirst; // a step (upload) between the draw and the change
    } cases[] = {{"change right after a draw", false}, {"change after a step", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCParticleSystemQuad* s = quad(1);
        s->setTextureWithRect(halves, CCRect(0, 0, 2, 1));
        steadyAt64(s, ccc4f(1, 1, 1, 1));
        s->update(0.02f);
        ASSERT_EQ(1u, s->getParticleCount());
        // Clearing before each visit keeps pixels of an earlier draw from passing the check.
        GLTestContext::get().reset(0, 0, 0, 1);
        s->visit();
        EXPECT_TRUE(colorNear(pixel(64, 64), kRed, 1));
        if (c.stepFirst) {
            // A step of zero time ages nothing but still uploads the quads.
            s->update(0);
        }
        s->setTextureWithRect(halves, CCRect(2, 0, 2, 1));
        GLTestContext::get().reset(0, 0, 0, 1);
        s->visit();
        EXPECT_TRUE(colorNear(pixel(64, 64), kGreen, 1));
        // And the next step keeps it.
        s->update(0);
        GLTestContext::get().reset(0, 0, 0, 1);
        s->visit();
        EXPECT_TRUE(colorNear(pixel(64, 64), kGreen, 1));
    }
}

// A total lowered and raised again within the quads the system has: the
// particles in the quads past the lowered total show the texture rect set
// meanwhile, as the others do (drawn alone, or after leaving a batch).
TEST_F(ParticleSystemQuadTest, ARaisedTotalShowsTheCurrentTextureRect)
{
    CCTexture2D* halves = redGreenHalves();
    ASSERT_NE(nullptr, halves);
    struct Case
    {
        const char* name;
        bool viaBatch; // lowered while batched, then out of the batch
    } cases[] = {{"drawn alone", false}, {"after a batch", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCParticleSystemQuad* s = quad(2);
        s->setTextureWithRect(halves, CCRect(0, 0, 2, 1));
        steadyAt64(s, ccc4f(1, 1, 1, 1));
        s->setDuration(kCCParticleDurationInfinity);
        if (c.viaBatch) {
            CCParticleBatchNode* batch = CCParticleBatchNode::createWithTexture(halves, 2);
            batch->addChild(s);
            s->setTotalParticles(1);
            // The system leaves the batch while its total is 1, though 2 are allocated. It
            // outlives the removal because quad() left a reference in the autorelease pool; false
            // asks for no cleanup.
            batch->removeChild(s, false);
            s->setTextureWithRect(halves, CCRect(2, 0, 2, 1));
        } else {
            s->setTotalParticles(1);
            s->setTextureWithRect(halves, CCRect(2, 0, 2, 1));
        }
        // Still within the two allocated quads, so nothing is wiped and the second quad must carry
        // the new rect.
        s->setTotalParticles(2);
        // Stops once both particles live, and after four steps at the latest, so that missing
        // particles end in the ASSERT and not in an endless loop.
        for (int i = 0; i < 4 && s->getParticleCount() < 2; i++) {
            s->update(0.02f);
        }
        ASSERT_EQ(2u, s->getParticleCount());
        GLTestContext::get().reset(0, 0, 0, 1);
        s->visit();
        // Both particles on the same spot: the second quad shows on top.
        EXPECT_TRUE(colorNear(pixel(64, 64), kGreen, 1)) << pixel(64, 64);
    }
}

// The foreground notification makes new GL objects for a self-rendering
// system and frees the old ones; a batched system has none and is skipped.
TEST_F(ParticleSystemQuadTest, ForegroundRebuildsGLObjects)
{
    CCParticleSystemQuad* s = quad(4);
    s->setTexture(white);
    GLuint oldBuffer = s->getVertexBufferName();
    GLuint oldVao = s->getVAOName();
    CCNotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_foreground");
    EXPECT_NE(0u, s->getVertexBufferName());
    EXPECT_TRUE(glIsBuffer(s->getVertexBufferName()));
    // GL may hand out a freed name again, so the old one is only required to be gone when the
    // names differ.
    if (oldBuffer != s->getVertexBufferName()) {
        EXPECT_FALSE(glIsBuffer(oldBuffer));
    }
    // Zero means there was no vertex array object to rebuild, so a new one is demanded only if
    // there was one before.
    EXPECT_TRUE(oldVao == 0 || s->getVAOName() != 0);

    CCParticleBatchNode* batch = CCParticleBatchNode::createWithTexture(white, 10);
    batch->addChild(s);
    EXPECT_EQ(0u, s->getVertexBufferName());
    CCNotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_foreground");
    EXPECT_EQ(0u, s->getVertexBufferName());
    EXPECT_EQ(nullptr, s->getQuads());
}

TEST_F(ParticleSystemQuadTest, CreatorsAndPreconditions)
{
    CCParticleSystemQuad* s = CCParticleSystemQuad::create();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(150u, s->getTotalParticles());
    EXPECT_NE(nullptr, s->getShaderProgram());
    EXPECT_EQ(nullptr, CCParticleSystemQuad::create("none.plist"));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCParticleBatchNode* batch = CCParticleBatchNode::createWithTexture(white, 10);
    s->setTexture(white);
    batch->addChild(s);
    // While batched, both calls must end the process with a message that matches the pattern. Each
    // runs in a child process, so s is still usable for the next line.
    EXPECT_DEATH(s->draw(), "particleBatchNode");
    EXPECT_DEATH(s->setBlendFunc(ccBlendFunc{GL_ONE, GL_ONE}), "being batched");
}

} // namespace
