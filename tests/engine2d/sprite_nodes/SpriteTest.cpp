/*
 * Builds sprites from small generated textures and checks them at three levels: the corner data in
 * the quad, the pixels after a visit, and the quads a batch node keeps for its members. A drawn
 * sprite is checked through its own quad or the screen, while a batched one is read from the atlas
 * at its atlas index after the batch has been visited. The remaining tests cover calls a batched
 * sprite must refuse, frames taken from a named animation, and the release of script click
 * handlers.
 */
#include <gtest/gtest.h>

#include "../textures/TextureTestFixture.h"
#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

class SpriteTest : public TextureTest
{
protected:
    // The file name carries the size, so textures of different sizes never share a file or a cache
    // key. The picture is solid white, which leaves quad colours untinted.
    CCTexture2D* texture(int w, int h)
    {
        std::string name = "t" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        writeSolidPng(name, w, h, 255, 255, 255);
        return CCTextureCache::sharedTextureCache()->addImage(name.c_str());
    }
    // Flattens the corners in the order bl, br, tl, tr, u before v. The expected lists in the
    // tests below use this same order.
    static std::vector<float> uv(const ccV3F_C4B_T2F_Quad& q)
    {
        return {q.bl.texCoords.u, q.bl.texCoords.v, q.br.texCoords.u, q.br.texCoords.v,
                q.tl.texCoords.u, q.tl.texCoords.v, q.tr.texCoords.u, q.tr.texCoords.v};
    }
};

TEST_F(SpriteTest, ASpriteOfAWholeTexture)
{
    CCSprite* s = CCSprite::createWithTexture(texture(100, 50));
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(CCSize(100, 50).equals(s->getContentSize()));
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(s->getAnchorPoint()));
    // v grows downwards in the texture: the bottom left corner has (0, 1) and the top left has (0,
    // 0), so the first picture row appears at the top.
    EXPECT_EQ(std::vector<float>({0, 1, 1, 1, 0, 0, 1, 0}), uv(s->getQuad()));
    EXPECT_EQ(255, s->getQuad().tl.colors.r);
    EXPECT_EQ(255, s->getQuad().br.colors.a);
    EXPECT_EQ(nullptr, CCSprite::create("missing.png"));
    EXPECT_EQ(nullptr, CCSprite::createWithSpriteFrame(NULL));
    EXPECT_EQ(nullptr, CCSprite::createWithSpriteFrameName("unknown"));
    EXPECT_EQ(nullptr, CCSprite::create()->getTexture());
}

TEST_F(SpriteTest, TextureCoordinatesForRotationAndFlips)
{
    // Rect (10, 20, 30, 40) of a 100 x 100 texture.
    struct Case
    {
        bool rotated, flipX, flipY;
        std::vector<float> uv; // bl, br, tl, tr
    } cases[] = {
        {false, false, false, {0.1f, 0.6f, 0.4f, 0.6f, 0.1f, 0.2f, 0.4f, 0.2f}},
        {false, true, false, {0.4f, 0.6f, 0.1f, 0.6f, 0.4f, 0.2f, 0.1f, 0.2f}},
        {false, false, true, {0.1f, 0.2f, 0.4f, 0.2f, 0.1f, 0.6f, 0.4f, 0.6f}},
        // rotated: left 0.1, right (10 + 40) / 100, top 0.2, bottom (20 + 30) / 100
        {true, false, false, {0.1f, 0.2f, 0.1f, 0.5f, 0.5f, 0.2f, 0.5f, 0.5f}},
        // flipping X of a rotated rect swaps top and bottom
        {true, true, false, {0.1f, 0.5f, 0.1f, 0.2f, 0.5f, 0.5f, 0.5f, 0.2f}},
        {true, false, true, {0.5f, 0.2f, 0.5f, 0.5f, 0.1f, 0.2f, 0.1f, 0.5f}},
    };
    CCTexture2D* t = texture(100, 100);
    for (const Case& c : cases) {
        CCSprite* s = CCSprite::createWithTexture(t);
        // The flips are set before the rect, so setTextureRect has to take the current flags into
        // account when it computes the corners. Rect and size stay 30 x 40 in the rotated cases
        // too; only the area read from the texture becomes 40 wide and 30 high.
        s->setFlipX(c.flipX);
        s->setFlipY(c.flipY);
        s->setTextureRect(CCRect(10, 20, 30, 40), c.rotated, CCSize(30, 40));
        std::vector<float> got = uv(s->getQuad());
        for (int i = 0; i < 8; i++) {
            EXPECT_NEAR(c.uv[i], got[i], 1e-6) << "rotated " << c.rotated << " flip " << c.flipX << c.flipY << " #" << i;
        }
    }
}

TEST_F(SpriteTest, TrimmedFramesAreOffset)
{
    CCTexture2D* t = texture(64, 64);
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(t, CCRect(0, 0, 40, 30), false, CCPoint(5, -3), CCSize(60, 50));
    CCSprite* s = CCSprite::createWithSpriteFrame(frame);
    // The trimmed rect is centred in the original size and then moved by the frame's offset: x =
    // (60 - 40) / 2 + 5 = 15 and y = (50 - 30) / 2 - 3 = 7. The quad therefore starts at x 15 and
    // its top edge lies at 7 + 30 = 37.
    EXPECT_TRUE(CCPoint(15, 7).equals(s->getOffsetPosition()));
    EXPECT_TRUE(CCSize(60, 50).equals(s->getContentSize()));
    EXPECT_EQ(15, s->getQuad().bl.vertices.x);
    EXPECT_EQ(37, s->getQuad().tr.vertices.y);
    EXPECT_TRUE(s->isFrameDisplayed(frame));
    s->setFlipX(true);
    // Flipping mirrors the frame's own offset but not the centring: (60 - 40) / 2 - 5 = 5.
    // displayFrame must still report the unflipped (5, -3), or a frame read back and set again
    // would drift.
    EXPECT_TRUE(CCPoint(5, 7).equals(s->getOffsetPosition()));

    CCSpriteFrame* shown = s->displayFrame();
    EXPECT_TRUE(shown->getOffsetInPixels().equals(CCPoint(5, -3)));
    EXPECT_TRUE(shown->getOriginalSizeInPixels().equals(CCSize(60, 50)));
}

TEST_F(SpriteTest, OpacityModifiesTheShownColour)
{
    CCSprite* s = CCSprite::createWithTexture(texture(2, 2));
    ccBlendFunc before = s->getBlendFunc();
    s->setOpacity(128);
    s->setColor(ccc3(255, 255, 255));
    // With opacity modifying the colour, the quad holds 255 * 128 / 255 = 128, while getColor
    // keeps giving the colour that was set.
    EXPECT_EQ(128, s->getQuad().tl.colors.r);
    EXPECT_EQ(128, s->getQuad().tl.colors.a);
    EXPECT_EQ(255, s->getColor().r);
    s->setOpacityModifyRGB(false);
    s->setColor(ccc3(10, 20, 30));
    // Without the modification the colour reaches the quad as given; scaled by the opacity of 128
    // it would be about 5.
    EXPECT_EQ(10, s->getQuad().tl.colors.r);
    s->setTexture(texture(4, 4));
    EXPECT_EQ(before.src, s->getBlendFunc().src);
    EXPECT_EQ(before.dst, s->getBlendFunc().dst);
}

TEST_F(SpriteTest, DrawsThePictureUprightAndFlipped)
{
    CCSprite* s = CCSprite::create(writeQuadrantsPng("q.png").c_str());
    ASSERT_NE(nullptr, s);
    // Aliased sampling keeps the enlarged texels from blending into each other, which is what
    // allows the colour checks a tolerance of 0.
    s->getTexture()->setAliasTexParameters();
    s->setPosition(CCPoint(32, 32));
    // The 2 x 2 picture becomes 32 x 32 pixels centred on (32, 32), so it covers 16 to 48 on both
    // axes. The sample coordinates 24 and 40 are the middles of its quadrants, and y grows
    // upwards.
    s->setScale(16);
    unsigned draws = g_uNumberOfDraws;
    s->visit();
    EXPECT_TRUE(colorNear(pixel(24, 40), kRed, 0));
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(40, 40), kGreen, 0));
    EXPECT_TRUE(colorNear(pixel(24, 24), kBlue, 0));
    EXPECT_TRUE(colorNear(pixel(40, 24), kWhite, 0));
    s->setFlipX(true);
    GLTestContext::get().reset(0, 0, 0, 1);
    s->visit();
    EXPECT_TRUE(colorNear(pixel(24, 40), kGreen, 0));
    EXPECT_TRUE(colorNear(pixel(40, 24), kBlue, 0));

    // The same picture packed turned by 90 degrees in a sheet looks the same:
    // the sheet holds it rotated clockwise, 2 x 2 at (0, 0).
    std::string sheet = png(2, 2, {0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 255});
    // The sheet's rows are blue, red and then white, green. Turning them back anticlockwise gives
    // red, green over blue, white, the same layout as the unflipped sprite above.
    root.write("r.png", sheet);
    CCTexture2D* t = CCTextureCache::sharedTextureCache()->addImage("r.png");
    t->setAliasTexParameters();
    CCSprite* r = CCSprite::createWithSpriteFrame(
        CCSpriteFrame::createWithTexture(t, CCRect(0, 0, 2, 2), true, CCPointZero, CCSize(2, 2)));
    r->setPosition(CCPoint(96, 32));
    r->setScale(16);
    GLTestContext::get().reset(0, 0, 0, 1);
    r->visit();
    EXPECT_TRUE(colorNear(pixel(88, 40), kRed, 0));
    EXPECT_TRUE(colorNear(pixel(104, 40), kGreen, 0));
    EXPECT_TRUE(colorNear(pixel(88, 24), kBlue, 0));
    EXPECT_TRUE(colorNear(pixel(104, 24), kWhite, 0));
}

TEST_F(SpriteTest, BatchedCornersFollowTheParentChain)
{
    CCTexture2D* t = texture(8, 8);
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(t);
    CCSprite* parent = CCSprite::createWithTexture(t);
    // Unlike its parent, the child shows a 4 x 2 part of the texture, so its top right corner in
    // its own space is (4, 2). A non-square size also exposes swapped axes.
    CCSprite* child = CCSprite::createWithTexture(t, CCRect(0, 0, 4, 2));
    parent->setPosition(CCPoint(30, 40));
    parent->setRotation(90);
    parent->setScale(2);
    child->setPosition(CCPoint(3, 1));
    batch->addChild(parent);
    parent->addChild(child);
    batch->visit();

    // The child's transform comes first, then the parent's. Centred on (3, 1), the child maps its
    // corner (4, 2) to (3 - 2 + 4, 1 - 1 + 2) = (5, 2) in the parent, which then turns, scales and
    // moves it. Swapping the two arguments would give another point.
    CCAffineTransform world = CCAffineTransformConcat(child->nodeToParentTransform(), parent->nodeToParentTransform());
    const ccV3F_C4B_T2F_Quad& q = batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()];
    CCPoint tr = __CCPointApplyAffineTransform(CCPoint(4, 2), world);
    EXPECT_NEAR(tr.x, q.tr.vertices.x, 1e-4);
    EXPECT_NEAR(tr.y, q.tr.vertices.y, 1e-4);

    // An invisible parent hides its batched children at the next draw.
    parent->setVisible(false);
    batch->visit();
    // The quad is looked up again after the second visit. A hidden sprite keeps its place in the
    // atlas, with its corners collapsed to zero so that nothing is drawn.
    const ccV3F_C4B_T2F_Quad& hidden = batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()];
    EXPECT_EQ(0, hidden.tr.vertices.x);
    EXPECT_EQ(0, hidden.bl.vertices.y);
}

TEST_F(SpriteTest, BatchedTexturePreconditions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCTexture2D* t = texture(8, 8);
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(t);
    CCSprite* s = CCSprite::createWithTexture(t);
    batch->addChild(s);
    s->setTexture(t); // the batch node's texture: nothing changes
    EXPECT_EQ(t, s->getTexture());
    CCTexture2D* other = texture(4, 4);
    // The patterns are regular expressions matched against the assertion output, hence the escaped
    // brackets. They quote the asserted expressions down to the spacing, so rewording an assertion
    // in the sprite breaks these checks.
    EXPECT_DEATH(s->setTexture(other), "m_pobBatchNode->getTexture\\(\\)->getName\\(\\)");
    EXPECT_DEATH(s->draw(), "!m_pobBatchNode");
    EXPECT_DEATH(s->ignoreAnchorPointForPosition(true), "! m_pobBatchNode");
}

TEST_F(SpriteTest, FramesOfNamedAnimations)
{
    CCTexture2D* t = texture(16, 16);
    CCAnimation* a = CCAnimation::create();
    a->addSpriteFrameWithTexture(t, CCRect(0, 0, 8, 8));
    a->addSpriteFrameWithTexture(t, CCRect(8, 8, 4, 4));
    CCAnimationCache::sharedAnimationCache()->addAnimation(a, "walk");
    CCSprite* s = CCSprite::createWithTexture(t);
    // The frame index counts from zero, so 1 picks the second frame, the one at (8, 8).
    s->setDisplayFrameWithAnimationName("walk", 1);
    EXPECT_TRUE(CCRect(8, 8, 4, 4).equals(s->getTextureRect()));
}

TEST_F(SpriteTest, TheClickHandlerIsReleasedWithTheSprite)
{
    // Declared before the sprite is made and still alive when the sprite is released, so the final
    // handler removal is recorded.
    ScopedScriptEngine engine;
    CCSprite* s = new CCSprite();
    s->init();
    EXPECT_FALSE(s->isTouchEnabled());
    EXPECT_EQ(20.0f, s->getTouchSA());
    EXPECT_EQ(10, s->getTouchPriority());
    s->registerScriptClickHandler(3);
    // A second registration replaces the first, so handler 3 has to be given back here and not
    // when the sprite dies.
    s->registerScriptClickHandler(4);
    EXPECT_EQ(3, engine->last("removeScriptHandler").ints[0]);
    // The sprite came from new and holds a single reference, so this destroys it at once, with no
    // autorelease pool involved.
    s->release();
    EXPECT_EQ(4, engine->last("removeScriptHandler").ints[0]);
}

} // namespace
