/*
 * Checks how a nine-piece sprite cuts an image rectangle into pieces, lays them out at a content
 * size and rebuilds them when insets or the frame change. Most tests build a sprite on a plain
 * white texture and read the pieces' texture rectangles, scales and positions; the last one draws
 * and reads pixels. Layout is deferred: a new content size only marks the positions dirty, and
 * updatePositions or a visit applies them. Inset setters rebuild the pieces, so the tests fetch a
 * piece again after calling one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../engine2d/textures/TextureTestFixture.h"
#include "CCPointExtension.h"
#include "CCScale9Sprite.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "ExtTestSupport.h"
#include "LogCapture.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class Scale9SpriteTest : public TextureTest
{
protected:
    // An empty rect stands for the whole texture, and empty insets for a centre of one third in
    // each direction. The batch node has room for the nine pieces.
    CCScale9Sprite* sprite(CCTexture2D* tex, CCRect rect, bool rotated, CCRect insets)
    {
        CCScale9Sprite* s = CCScale9Sprite::create();
        s->initWithBatchNode(CCSpriteBatchNode::createWithTexture(tex, 9), rect, rotated, insets);
        return s;
    }
    CCScale9Sprite* sprite30() { return sprite(makeWhiteTexture(30, 30), CCRectZero, false, CCRectZero); }
    static CCRect rectOf(CCScale9Sprite* s, int tag) { return s->getPiece(tag)->getTextureRect(); }
};

::testing::AssertionResult rectIs(const CCRect& r, float x, float y, float w, float h)
{
    // The tolerance absorbs rounding in values such as 40 / 3; on a mismatch the message shows
    // both rectangles.
    const float e = 1e-4f;
    if (std::fabs(r.origin.x - x) < e && std::fabs(r.origin.y - y) < e && std::fabs(r.size.width - w) < e &&
        std::fabs(r.size.height - h) < e) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", "
                                         << r.size.height << ") is not (" << x << ", " << y << ", " << w << ", "
                                         << h << ")";
}

TEST_F(Scale9SpriteTest, DefaultThirdsAndTheirLayout)
{
    CCScale9Sprite* s = sprite30();
    EXPECT_TRUE(rectIs(s->getEffectiveCapInsets(), 10, 10, 10, 10));
    EXPECT_TRUE(rectIs(rectOf(s, CCScale9Sprite::kPieceTopLeft), 0, 0, 10, 10));
    EXPECT_TRUE(rectIs(rectOf(s, CCScale9Sprite::kPieceBottomRight), 20, 20, 10, 10));
    EXPECT_TRUE(CCSize(30, 30).equals(s->getContentSize()));
    EXPECT_TRUE(CCSize(30, 30).equals(s->getOriginalSize()));
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(s->getAnchorPoint()));
    // z order and tag of each piece in the one batch node child
    ASSERT_EQ(1u, s->getChildrenCount());
    EXPECT_EQ(s->getBatchNode(), s->getChildren()->objectAtIndex(0));
    // Indexed by tag: one piece at the bottom, four above it and four on top.
    const int z[9] = {0, 1, 1, 1, 1, 2, 2, 2, 2};
    for (int tag = 0; tag < 9; ++tag) {
        EXPECT_EQ(s->getPiece(tag), s->getBatchNode()->getChildByTag(tag)) << tag;
        EXPECT_EQ(z[tag], s->getPiece(tag)->getZOrder()) << tag;
    }

    s->setContentSize(CCSizeMake(100, 40));
    EXPECT_TRUE(s->arePositionsDirty());
    s->updatePositions();
    CCSprite* centre = s->getPiece(CCScale9Sprite::kPieceCentre);
    // The borders keep 10 on each side, so the centre scales by (100 - 20) / 10 = 8 across and (40
    // - 20) / 10 = 2 up.
    EXPECT_FLOAT_EQ(8, centre->getScaleX());
    EXPECT_FLOAT_EQ(2, centre->getScaleY());
    // The right column starts after the left border and the stretched centre, 10 + 80 = 90; the
    // top row likewise at 10 + 20 = 30.
    EXPECT_FLOAT_EQ(90, s->getPiece(CCScale9Sprite::kPieceRight)->getPosition().x);
    EXPECT_FLOAT_EQ(30, s->getPiece(CCScale9Sprite::kPieceTop)->getPosition().y);
    EXPECT_TRUE(CCPoint(90, 30).equals(s->getPiece(CCScale9Sprite::kPieceTopRight)->getPosition()));
    EXPECT_FLOAT_EQ(8, s->getPiece(CCScale9Sprite::kPieceBottom)->getScaleX());
    EXPECT_FLOAT_EQ(2, s->getPiece(CCScale9Sprite::kPieceLeft)->getScaleY());
    EXPECT_FLOAT_EQ(1, s->getPiece(CCScale9Sprite::kPieceTopLeft)->getScaleX());

    s->setContentSize(CCSizeMake(15, 15));
    s->updatePositions();
    // Smaller than the two borders together, the centre gets a negative scale, (15 - 20) / 10 =
    // -0.5, and is not clamped to zero. A size change does not rebuild, so the centre fetched
    // above is still the current piece.
    EXPECT_FLOAT_EQ(-0.5f, centre->getScaleX());
    EXPECT_FLOAT_EQ(-0.5f, centre->getScaleY());
}

TEST_F(Scale9SpriteTest, PieceRectanglesOfGivenInsets)
{
    // Insets are in texture coordinates, not relative to the image. Unrotated, the left column is
    // 9 - 4 = 5 wide and the right one 4 + 30 - (9 + 12) = 13; the top row is 10 - 6 = 4 high and
    // the bottom one 6 + 20 - (10 + 5) = 11.
    struct Case
    {
        // A rotated region keeps its upright width and height, but the width runs along the
        // texture's y axis. The image then spans x 4 to 24 and y 6 to 36, and the centre x 9 to 14
        // and y 10 to 22. So the right piece starts at y 22 with width 36 - 22 = 14, and the top
        // piece at x 14 with height 24 - 14 = 10.
        bool rotated;
        int tag;
        float x, y, w, h;
    } cases[] = {
        // image (4, 6, 30, 20), insets (9, 10, 12, 5): not rotated
        {false, CCScale9Sprite::kPieceCentre, 9, 10, 12, 5},
        {false, CCScale9Sprite::kPieceTop, 9, 6, 12, 4},
        {false, CCScale9Sprite::kPieceBottom, 9, 15, 12, 11},
        {false, CCScale9Sprite::kPieceLeft, 4, 10, 5, 5},
        {false, CCScale9Sprite::kPieceRight, 21, 10, 13, 5},
        {false, CCScale9Sprite::kPieceTopLeft, 4, 6, 5, 4},
        {false, CCScale9Sprite::kPieceTopRight, 21, 6, 13, 4},
        {false, CCScale9Sprite::kPieceBottomLeft, 4, 15, 5, 11},
        {false, CCScale9Sprite::kPieceBottomRight, 21, 15, 13, 11},
        // the same numbers for a region stored rotated
        {true, CCScale9Sprite::kPieceCentre, 9, 10, 12, 5},
        {true, CCScale9Sprite::kPieceBottom, 4, 10, 12, 5},
        {true, CCScale9Sprite::kPieceTop, 14, 10, 12, 10},
        {true, CCScale9Sprite::kPieceRight, 9, 22, 14, 5},
        {true, CCScale9Sprite::kPieceLeft, 9, 6, 4, 5},
        {true, CCScale9Sprite::kPieceTopRight, 14, 22, 14, 10},
        {true, CCScale9Sprite::kPieceTopLeft, 14, 6, 4, 10},
        {true, CCScale9Sprite::kPieceBottomRight, 4, 22, 14, 5},
        {true, CCScale9Sprite::kPieceBottomLeft, 4, 6, 4, 5},
    };
    CCTexture2D* tex = makeWhiteTexture(64, 64);
    for (const Case& c : cases) {
        CCScale9Sprite* s = sprite(tex, CCRectMake(4, 6, 30, 20), c.rotated, CCRectMake(9, 10, 12, 5));
        EXPECT_TRUE(rectIs(rectOf(s, c.tag), c.x, c.y, c.w, c.h)) << "rotated " << c.rotated << " tag " << c.tag;
        EXPECT_EQ(c.rotated, s->getPiece(c.tag)->isTextureRectRotated());
    }
    // Default thirds of a rotated region.
    CCScale9Sprite* r = sprite(tex, CCRectMake(0, 0, 30, 18), true, CCRectZero);
    // The offsets swap with the axes: x is a third of the height, 18 / 3 = 6, and y a third of the
    // width, 30 / 3 = 10, while the size stays upright at 10 x 6.
    EXPECT_TRUE(rectIs(r->getEffectiveCapInsets(), 6, 10, 10, 6));
}

TEST_F(Scale9SpriteTest, InsetSettersRebuildFromTheImageRectangle)
{
    CCScale9Sprite* s = sprite(makeWhiteTexture(64, 64), CCRectMake(2, 3, 30, 30), false, CCRectZero);
    s->setInsetLeft(5);
    // One inset is enough to replace the default: the left edge moves to 2 + 5 = 7, the width
    // drops to 25, and the sides not set stay at the image's edges.
    EXPECT_TRUE(rectIs(s->getCapInsets(), 7, 3, 25, 30));
    s->setInsetTop(4);
    s->setInsetRight(6);
    s->setInsetBottom(7);
    // The width is 30 - 5 - 6 = 19 and the height 30 - 4 - 7 = 19, counted from the image
    // rectangle and not from the previous insets.
    EXPECT_TRUE(rectIs(s->getCapInsets(), 7, 7, 19, 19));
    EXPECT_FLOAT_EQ(6, s->getInsetRight());
    s->setInsetTop(0);
    s->setInsetRight(0);
    s->setInsetBottom(0);
    s->setInsetLeft(0);
    // With all four at zero the cap insets become the empty rectangle, not the full image, which
    // brings back the default thirds, offset by the image's origin: 2 + 10 and 3 + 10.
    EXPECT_TRUE(rectIs(s->getCapInsets(), 0, 0, 0, 0));
    EXPECT_TRUE(rectIs(s->getEffectiveCapInsets(), 12, 13, 10, 10));

    CCScale9Sprite* r = sprite(makeWhiteTexture(64, 64), CCRectMake(2, 3, 30, 20), true, CCRectZero);
    r->setInsetBottom(4);
    r->setInsetLeft(5);
    // Rotated, the bottom inset moves x, 2 + 4 = 6, and the left inset moves y, 3 + 5 = 8. The
    // size stays upright: 30 - 5 = 25 by 20 - 4 = 16.
    EXPECT_TRUE(rectIs(r->getCapInsets(), 6, 8, 25, 16));
}

TEST_F(Scale9SpriteTest, CapInsetsKeepTheSizeAndAFrameResetsIt)
{
    CCScale9Sprite* s = sprite30();
    s->setPreferredSize(CCSizeMake(80, 50));
    EXPECT_TRUE(CCSize(80, 50).equals(s->getPreferredSize()));
    // Both this setter and the next rebuild the pieces; the size asked for must survive that, and
    // the original size must still be the image's.
    s->setInsetLeft(3);
    s->setCapInsets(CCRectMake(5, 5, 20, 20));
    EXPECT_TRUE(CCSize(80, 50).equals(s->getContentSize()));
    EXPECT_TRUE(CCSize(30, 30).equals(s->getOriginalSize()));

    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(makeWhiteTexture(64, 64), CCRectMake(0, 0, 40, 24));
    // Unlike an inset change, a new frame drops the size and the insets set before and starts from
    // the frame's own 40 x 24 with default thirds.
    s->setSpriteFrame(frame);
    EXPECT_TRUE(CCSize(40, 24).equals(s->getContentSize()));
    EXPECT_EQ(0, s->getInsetLeft());
    EXPECT_TRUE(rectIs(s->getEffectiveCapInsets(), 40.0f / 3, 8, 40.0f / 3, 8));
}

TEST_F(Scale9SpriteTest, ColourReachesThePiecesFromTheSecondRebuild)
{
    CCScale9Sprite* s = CCScale9Sprite::create();
    // Set while there are no pieces, so the values are only stored.
    s->setColor(ccc3(200, 100, 50));
    s->setOpacity(128);
    EXPECT_EQ(200, s->getColor().r);
    s->initWithBatchNode(CCSpriteBatchNode::createWithTexture(makeWhiteTexture(30, 30), 9), CCRectZero, CCRectZero);
    CCSprite* centre = s->getPiece(CCScale9Sprite::kPieceCentre);
    // The first build leaves new pieces at their own white and opaque values, although the sprite
    // already reports the stored colour.
    EXPECT_EQ(255, centre->getColor().r);
    EXPECT_EQ(255, centre->getOpacity());
    s->setCapInsets(CCRectMake(5, 5, 20, 20));
    // Fetched again because the rebuild may have replaced the piece. This rebuild does hand the
    // stored colour and opacity down.
    centre = s->getPiece(CCScale9Sprite::kPieceCentre);
    EXPECT_EQ(200, centre->getColor().r);
    EXPECT_EQ(50, s->getPiece(CCScale9Sprite::kPieceTopLeft)->getColor().b);
    EXPECT_EQ(128, centre->getOpacity());
    // Once pieces exist, the setter reaches them directly, without a rebuild.
    s->setColor(ccc3(1, 2, 3));
    EXPECT_EQ(3, s->getPiece(CCScale9Sprite::kPieceBottom)->getColor().b);
}

// The stored opacity starts at the pieces' own 255: a rebuild of a sprite
// whose opacity was never set leaves it opaque.
TEST_F(Scale9SpriteTest, ARebuildOfAFreshSpriteKeepsItOpaque)
{
    CCScale9Sprite* s = sprite30();
    EXPECT_EQ(255, s->getOpacity());
    EXPECT_EQ(255, s->getColor().g);
    // The first rebuild after the initial build, and so the one that copies the stored opacity and
    // colour to the pieces; a stored default other than 255 would show here.
    s->setInsetLeft(4);
    EXPECT_EQ(255, s->getPiece(CCScale9Sprite::kPieceCentre)->getOpacity());
    EXPECT_EQ(255, s->getPiece(CCScale9Sprite::kPieceCentre)->getColor().r);
}

TEST_F(Scale9SpriteTest, DegenerateCentresAndOutsideInsetsStayFinite)
{
    CCTexture2D* tex = makeWhiteTexture(30, 30);
    // A centre without width or height does not stretch.
    CCScale9Sprite* s = sprite(tex, CCRectZero, false, CCRectMake(10, 10, 0, 0));
    s->setContentSize(CCSizeMake(100, 40));
    s->updatePositions();
    CCSprite* centre = s->getPiece(CCScale9Sprite::kPieceCentre);
    // The space left is 100 - 10 - 20 = 70 over a centre width of 0. The scale must come out as 0,
    // not as an infinity that would spread to the right column's position.
    EXPECT_EQ(0, centre->getScaleX());
    EXPECT_EQ(0, centre->getScaleY());
    EXPECT_TRUE(std::isfinite(s->getPiece(CCScale9Sprite::kPieceRight)->getPosition().x));
    // Insets reaching past the image: the pieces outside are empty, never negative.
    CCScale9Sprite* o = sprite(tex, CCRectZero, false, CCRectMake(20, 20, 25, 25));
    for (int tag = 0; tag < 9; ++tag) {
        // The insets end at 20 + 25 = 45 in an image of 30, so plain subtraction would give the
        // right column and the bottom row a size of -15.
        EXPECT_GE(rectOf(o, tag).size.width, 0) << tag;
        EXPECT_GE(rectOf(o, tag).size.height, 0) << tag;
    }
}

TEST_F(Scale9SpriteTest, AnEmptySpriteStoresOnly)
{
    CCScale9Sprite* s = CCScale9Sprite::create();
    // Without a batch node there is nothing to rebuild, so the setters must cope with missing
    // pieces.
    s->setCapInsets(CCRectMake(1, 2, 3, 4));
    s->setInsetLeft(2);
    s->setContentSize(CCSizeMake(50, 50));
    s->setOpacity(9);
    // Laying out and drawing must also pass over the missing pieces.
    s->visit();
    EXPECT_EQ(nullptr, s->getBatchNode());
    EXPECT_EQ(0u, s->getChildrenCount());
    EXPECT_EQ(9, s->getOpacity());
    // A resizable copy needs an image to share, so an empty sprite gives none.
    EXPECT_EQ(nullptr, s->resizableSpriteWithCapInsets(CCRectZero));
    EXPECT_TRUE(s->init());
    EXPECT_EQ(nullptr, s->getBatchNode());
}

TEST_F(Scale9SpriteTest, CreationFailures)
{
    LogCapture log;
    // A factory that cannot find its image returns null, not an empty sprite.
    EXPECT_EQ(nullptr, CCScale9Sprite::create("missing.png"));
    EXPECT_EQ(nullptr, CCScale9Sprite::createWithSpriteFrameName("no such frame"));
    EXPECT_EQ(nullptr, CCScale9Sprite::createWithSpriteFrame(NULL));
    CCScale9Sprite* s = CCScale9Sprite::create();
    // On an existing sprite a missing batch node is reported by the return value, and the sprite
    // stays empty.
    EXPECT_FALSE(s->updateWithBatchNode(NULL, CCRectZero, false, CCRectZero));
    s->setSpriteFrame(NULL);
    EXPECT_EQ(nullptr, s->getBatchNode());
}

TEST_F(Scale9SpriteTest, FilesFramesAndResizableCopies)
{
    writeSolidPng("box.png", 30, 30, 255, 255, 255);
    CCScale9Sprite* f = CCScale9Sprite::create("box.png");
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(rectIs(f->getEffectiveCapInsets(), 10, 10, 10, 10));
    // This overload takes the cap insets first and uses the whole file as the image; the
    // three-argument one below takes the file, then the image rectangle, then the insets.
    CCScale9Sprite* g = CCScale9Sprite::create(CCRectMake(5, 5, 20, 20), "box.png");
    ASSERT_NE(nullptr, g);
    EXPECT_TRUE(rectIs(g->getCapInsets(), 5, 5, 20, 20));
    CCScale9Sprite* h = CCScale9Sprite::create("box.png", CCRectMake(0, 0, 15, 30), CCRectMake(5, 5, 5, 20));
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(CCSize(15, 30).equals(h->getOriginalSize()));

    // Stored rotated, the 30 x 20 frame fills 20 x 30 pixels of the texture. The sprite must take
    // over the flag as well as the rectangle, or its pieces would be cut along the wrong axes.
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(makeWhiteTexture(64, 64), CCRectMake(8, 8, 30, 20),
                                                            true, CCPointZero, CCSizeMake(30, 20));
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(frame, "panel");
    CCScale9Sprite* n = CCScale9Sprite::createWithSpriteFrameName("panel", CCRectMake(10, 10, 5, 5));
    ASSERT_NE(nullptr, n);
    EXPECT_TRUE(n->isImageRotated());
    EXPECT_TRUE(rectIs(n->getImageRect(), 8, 8, 30, 20));

    CCScale9Sprite* copy = n->resizableSpriteWithCapInsets(CCRectMake(12, 12, 4, 4));
    ASSERT_NE(nullptr, copy);
    // A node has one parent, so the copy needs a batch node of its own; only the texture is
    // shared. Image rectangle and rotation come from the source, the insets from the argument.
    EXPECT_NE(n->getBatchNode(), copy->getBatchNode());
    EXPECT_EQ(n->getBatchNode()->getTexture(), copy->getBatchNode()->getTexture());
    EXPECT_TRUE(rectIs(copy->getImageRect(), 8, 8, 30, 20));
    EXPECT_TRUE(copy->isImageRotated());
    EXPECT_TRUE(rectIs(copy->getCapInsets(), 12, 12, 4, 4));
}

// A 30 x 30 image with red corners drawn at 100 x 40: the corners keep their
// 10 x 10 size, the borders and the centre stretch.
TEST_F(Scale9SpriteTest, DrawsCornersUnscaled)
{
    CCTexture2D* tex = makeTexture(30, 30, [](int x, int y) {
        bool corner = (x < 10 || x >= 20) && (y < 10 || y >= 20);
        return corner ? std::vector<unsigned char>{255, 0, 0, 255} : std::vector<unsigned char>{0, 255, 0, 255};
    });
    // Nearest-pixel sampling keeps red and green from blending where pieces meet, which lets the
    // checks below use a tolerance of 0.
    tex->setAliasTexParameters();
    CCScale9Sprite* s = sprite(tex, CCRectZero, false, CCRectZero);
    s->setAnchorPoint(ccp(0, 0));
    // With the anchor at the corner, the sprite covers x 4 to 104 and y 4 to 44. The corner
    // columns are x 4 to 14 and 94 to 104, the corner rows y 4 to 14 and 34 to 44.
    s->setPosition(ccp(4, 4));
    s->setContentSize(CCSizeMake(100, 40));
    // No updatePositions call first: the visit itself must apply the pending layout and clear the
    // dirty flag.
    s->visit();
    EXPECT_FALSE(s->arePositionsDirty());
    EXPECT_TRUE(colorNear(pixel(8, 8), kRed, 0));      // bottom-left corner
    EXPECT_TRUE(colorNear(pixel(99, 40), kRed, 0));    // top-right corner
    // Two pixels past the corner's edge at 14; a corner stretched with the sprite would still be
    // red here.
    EXPECT_TRUE(colorNear(pixel(16, 8), kGreen, 0));   // bottom border, stretched
    EXPECT_TRUE(colorNear(pixel(60, 24), kGreen, 0));  // centre
    EXPECT_TRUE(colorNear(pixel(92, 8), kGreen, 0));   // just left of the right column
    EXPECT_TRUE(colorNear(pixel(110, 20), kBlack, 0)); // outside
}

} // namespace
