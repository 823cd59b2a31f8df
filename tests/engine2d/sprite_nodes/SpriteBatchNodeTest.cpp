#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "../textures/TextureTestFixture.h"
#include "CCGLProgram.h"
#include "CCQuadBuffers.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTextureAtlas.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class SpriteBatchNodeTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        tex = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("b.png", 4, 4, 255, 255, 255).c_str());
    }
    CCSprite* sprite(int tag)
    {
        CCSprite* s = CCSprite::createWithTexture(tex);
        s->setTag(tag);
        s->setPosition(CCPoint((float)tag, 0)); // the quad remembers the tag
        return s;
    }
    // Tags of the descendants in atlas order, checking the invariants on the way.
    std::vector<int> order(CCSpriteBatchNode* b)
    {
        std::vector<int> tags;
        CCArray* d = b->getDescendants();
        EXPECT_EQ(d->count(), b->getTextureAtlas()->getTotalQuads());
        for (unsigned i = 0; i < d->count(); i++) {
            CCSprite* s = (CCSprite*)d->objectAtIndex(i);
            EXPECT_EQ(i, s->getAtlasIndex());
            tags.push_back(s->getTag());
        }
        return tags;
    }
    // The drawing order computed independently: negative z first, then the
    // sprite, then the rest, children sorted by z then arrival.
    void expectedOrder(CCNode* node, bool self, std::vector<int>& out)
    {
        std::vector<CCNode*> kids;
        CCArray* c = node->getChildren();
        for (unsigned i = 0; c && i < c->count(); i++) kids.push_back((CCNode*)c->objectAtIndex(i));
        bool placed = !self;
        for (CCNode* k : kids) {
            if (!placed && k->getZOrder() >= 0) {
                out.push_back(node->getTag());
                placed = true;
            }
            expectedOrder(k, true, out);
        }
        if (!placed) out.push_back(node->getTag());
    }
    CCTexture2D* tex = nullptr;
};

// Children removed by index, one at a time, from a batch whose earlier
// removals left their places open (the index is found without closing them
// up): each removal takes the child the index names among those left, and
// the atlas keeps the others in drawing order. A plain node alike. Each case:
// the children count and how the next index is picked from those left.
TEST_F(SpriteBatchNodeTest, RemovalsByIndexTakeTheChildTheIndexNames)
{
    struct Case
    {
        const char* name;
        int count;
        std::function<unsigned int(unsigned int left, std::mt19937& rng)> pick;
    } cases[] = {
        {"few, from the front", 8, [](unsigned int, std::mt19937&) { return 0u; }},
        {"many, from the front", 200, [](unsigned int, std::mt19937&) { return 0u; }},
        {"many, from the back", 200, [](unsigned int left, std::mt19937&) { return left - 1; }},
        {"many, in the middle", 200, [](unsigned int left, std::mt19937&) { return left / 2; }},
        {"many, at random", 300, [](unsigned int left, std::mt19937& rng) { return (unsigned int)(rng() % left); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng((unsigned)c.count);
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 4);
        CCNode* plain = CCNode::create();
        std::vector<int> model;
        for (int i = 0; i < c.count; ++i) {
            b->addChild(sprite(i + 1));
            plain->addChild(CCNode::create(), 0, i + 1);
            model.push_back(i + 1);
        }
        // Some removed by themselves first, so that places are open.
        for (int tag = 3; tag <= c.count; tag += 7) {
            b->removeChild(b->getChildByTag(tag), true);
            plain->removeChild(plain->getChildByTag(tag), true);
            model.erase(std::find(model.begin(), model.end(), tag));
        }
        while (model.size() > 1) {
            const unsigned int at = c.pick((unsigned int)model.size(), rng);
            ASSERT_EQ(model[at], b->childAtIndex(at)->getTag()) << at;
            ASSERT_EQ(model[at], plain->childAtIndex(at)->getTag()) << at;
            b->removeChildAtIndex(at, true);
            plain->removeChild(plain->childAtIndex(at), true);
            model.erase(model.begin() + at);
            if (model.size() % 16 == 0) {
                EXPECT_EQ(model, order(b));
            }
        }
        EXPECT_EQ(nullptr, b->childAtIndex((unsigned int)model.size()));
        EXPECT_EQ(model, order(b));
        ASSERT_EQ(model.size(), plain->getChildren()->count());
        EXPECT_EQ(model[0], ((CCNode*)plain->getChildren()->objectAtIndex(0))->getTag());
    }
}

TEST_F(SpriteBatchNodeTest, DefaultCapacityAndGrowth)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 0);
    EXPECT_EQ(29u, b->getTextureAtlas()->getCapacity());
    for (int i = 0; i < 30; i++) b->addChild(sprite(i));
    EXPECT_EQ(40u, b->getTextureAtlas()->getCapacity());
    EXPECT_EQ(nullptr, CCSpriteBatchNode::create("none.png"));
    EXPECT_EQ(29u, CCSpriteBatchNode::create("b.png")->getTextureAtlas()->getCapacity());
}

TEST_F(SpriteBatchNodeTest, NegativeZDrawsFirst)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    b->addChild(sprite(1), 0);
    b->addChild(sprite(2), -1);
    b->addChild(sprite(3), 1);
    b->visit();
    EXPECT_EQ(std::vector<int>({2, 1, 3}), order(b));

    CCSpriteBatchNode* b2 = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* p = sprite(10);
    b2->addChild(p);
    p->addChild(sprite(11), -1);
    p->addChild(sprite(12), 1);
    b2->visit();
    EXPECT_EQ(std::vector<int>({11, 10, 12}), order(b2));

    CCSpriteBatchNode* b3 = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* q = sprite(20);
    b3->addChild(q);
    q->addChild(sprite(21), -2);
    q->addChild(sprite(22), -1);
    b3->visit();
    EXPECT_EQ(std::vector<int>({21, 22, 20}), order(b3));
}

TEST_F(SpriteBatchNodeTest, ReorderWaitsForTheNextVisit)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* a = sprite(1);
    b->addChild(a, 0);
    b->addChild(sprite(2), 0);
    b->visit();
    b->reorderChild(a, 0);
    EXPECT_EQ(std::vector<int>({1, 2}), order(b));
    b->reorderChild(a, 5);
    EXPECT_EQ(std::vector<int>({1, 2}), order(b));
    b->setVisible(false);
    b->visit(); // an invisible batch node neither draws nor sorts
    EXPECT_EQ(std::vector<int>({1, 2}), order(b));
    b->setVisible(true);
    b->visit();
    EXPECT_EQ(std::vector<int>({2, 1}), order(b));
}

TEST_F(SpriteBatchNodeTest, RemovingADescendantRenumbers)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* mid = sprite(2);
    b->addChild(sprite(1));
    b->addChild(mid);
    b->addChild(sprite(3));
    b->removeChild(mid, true);
    EXPECT_EQ(std::vector<int>({1, 3}), order(b));
    EXPECT_EQ(nullptr, mid->getBatchNode());
    b->removeAllChildrenWithCleanup(true);
    EXPECT_TRUE(order(b).empty());
}

// Random adds, reorders and removals on trees up to three deep; after every
// visit the atlas matches an independently computed drawing order.
TEST_F(SpriteBatchNodeTest, RandomTreesStayInDrawingOrder)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; round++) {
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 4);
        std::vector<CCSprite*> all;
        int nextTag = 1;
        for (int step = 0; step < 40; step++) {
            int what = (int)(rng() % 10);
            if (what < 6 || all.empty()) {
                CCSprite* s = sprite(nextTag++);
                int z = (int)(rng() % 5) - 2;
                CCSprite* parent = all.empty() || rng() % 3 == 0 ? nullptr : all[rng() % all.size()];
                if (parent && parent->getParent() != b && parent->getParent()
                    && parent->getParent()->getParent() != b) {
                    parent = nullptr; // keep trees three deep
                }
                if (parent) parent->addChild(s, z);
                else b->addChild(s, z);
                all.push_back(s);
            } else if (what < 8) {
                CCSprite* s = all[rng() % all.size()];
                s->getParent()->reorderChild(s, (int)(rng() % 5) - 2);
            } else {
                size_t i = rng() % all.size();
                CCSprite* s = all[i];
                // Drop it and its subtree from the list.
                std::vector<CCSprite*> keep;
                for (CCSprite* o : all) {
                    CCNode* n = o;
                    while (n && n != s) n = n->getParent();
                    if (!n) keep.push_back(o);
                }
                s->getParent()->removeChild(s, true);
                all = keep;
            }
            if (rng() % 2) {
                b->visit();
                std::vector<int> expected;
                expectedOrder(b, false, expected);
                ASSERT_EQ(expected, order(b)) << "round " << round << " step " << step;
                for (unsigned i = 0; i < b->getDescendants()->count(); i++) {
                    CCSprite* s = (CCSprite*)b->getDescendants()->objectAtIndex(i);
                    EXPECT_EQ(0, memcmp(&s->getQuad(), &b->getTextureAtlas()->getQuads()[i], sizeof(ccV3F_C4B_T2F_Quad)));
                }
            }
        }
    }
}

// The (x, y) and one-axis forms of setPosition against the point form, on
// twin trees of batched and plain sprites given the same random moves and
// transforms: the same positions, transforms, dirty marks and quads.
TEST_F(SpriteBatchNodeTest, PositionFormsMoveSpritesAsThePointFormDoes)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-300.0f, 300.0f);
    CCSpriteBatchNode* batch[2];
    CCNode* plain[2];
    std::vector<CCSprite*> sprites[2];
    for (int t = 0; t < 2; t++) {
        batch[t] = CCSpriteBatchNode::createWithTexture(tex);
        batch[t]->retain();
        plain[t] = CCNode::create();
        plain[t]->retain();
    }
    for (int i = 0; i < 24; i++) {
        const int parentIndex = i >= 4 && i % 3 == 0 ? i / 2 : -1;
        for (int t = 0; t < 2; t++) {
            CCSprite* s = CCSprite::createWithTexture(tex);
            s->setTag(i);
            if (i % 4 == 1) s->setAnchorPoint(CCPoint(0.25f, 0.75f));
            if (parentIndex >= 0) sprites[t][parentIndex]->addChild(s);
            else if (i % 2) plain[t]->addChild(s);
            else batch[t]->addChild(s);
            sprites[t].push_back(s);
        }
    }
    for (int step = 0; step < 600; step++) {
        const size_t i = rng() % sprites[0].size();
        CCSprite* a = sprites[0][i];
        CCSprite* b = sprites[1][i];
        const float x = u(rng), y = u(rng);
        switch (rng() % 6) {
        // CCSprite's override hides the (x, y) form, as for the scripts' calls through CCNode.
        case 0: static_cast<CCNode*>(a)->setPosition(x, y); b->setPosition(CCPoint(x, y)); break;
        case 1: a->setPositionX(x); b->setPosition(CCPoint(x, b->getPositionY())); break;
        case 2: a->setPositionY(y); b->setPosition(CCPoint(b->getPositionX(), y)); break;
        case 3: a->setRotation(x); b->setRotation(x); break;
        case 4: a->setScaleX(y / 100); b->setScaleX(y / 100); break;
        default: a->setVisible(x > 0); b->setVisible(x > 0); break;
        }
        ASSERT_EQ(b->getPositionX(), a->getPositionX()) << "step " << step;
        ASSERT_EQ(b->getPositionY(), a->getPositionY()) << "step " << step;
        ASSERT_EQ(b->isDirty(), a->isDirty()) << "step " << step;
        if (rng() % 8 == 0) {
            for (int t = 0; t < 2; t++) {
                batch[t]->visit();
            }
            CCTextureAtlas* atlas[2] = {batch[0]->getTextureAtlas(), batch[1]->getTextureAtlas()};
            ASSERT_EQ(atlas[1]->getTotalQuads(), atlas[0]->getTotalQuads());
            ASSERT_EQ(0, memcmp(atlas[1]->getQuads(), atlas[0]->getQuads(),
                                atlas[0]->getTotalQuads() * sizeof(ccV3F_C4B_T2F_Quad))) << "step " << step;
            for (size_t k = 0; k < sprites[0].size(); k++) {
                const CCAffineTransform ta = sprites[0][k]->nodeToParentTransform();
                const CCAffineTransform tb = sprites[1][k]->nodeToParentTransform();
                ASSERT_EQ(0, memcmp(&tb, &ta, sizeof(ta))) << "sprite " << k << " step " << step;
                ASSERT_EQ(0, memcmp(&sprites[1][k]->getQuad(), &sprites[0][k]->getQuad(), sizeof(ccV3F_C4B_T2F_Quad)));
            }
        }
    }
    for (int t = 0; t < 2; t++) {
        batch[t]->release();
        plain[t]->release();
    }
}

TEST_F(SpriteBatchNodeTest, SpritesWithoutQuadKeepTheIndexOrder)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* s2 = sprite(2);
    CCSprite* s7 = sprite(7);
    CCSprite* s1 = sprite(1);
    for (CCSprite* s : {s2, s7, s1}) {
        b->addQuadFromSprite(s, b->getTextureAtlas()->getTotalQuads());
    }
    b->addSpriteWithoutQuad(s2, 2, 2);
    b->addSpriteWithoutQuad(s7, 7, 7);
    b->addSpriteWithoutQuad(s1, 1, 1);
    CCArray* d = b->getDescendants();
    ASSERT_EQ(3u, d->count());
    EXPECT_EQ(s1, d->objectAtIndex(0));
    EXPECT_EQ(s2, d->objectAtIndex(1));
    EXPECT_EQ(s7, d->objectAtIndex(2));
}

TEST_F(SpriteBatchNodeTest, BlendFunctionFollowsTheTexture)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    EXPECT_EQ((GLenum)GL_ONE, b->getBlendFunc().src); // decoded PNGs are premultiplied
    CCTexture2D* raw = new CCTexture2D();
    unsigned char px[4] = {1, 2, 3, 4};
    raw->initWithData(px, kCCTexture2DPixelFormat_RGBA8888, 1, 1, CCSize(1, 1));
    b->setTexture(raw);
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, b->getBlendFunc().src);
    EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, b->getBlendFunc().dst);
    raw->release();
}

TEST_F(SpriteBatchNodeTest, OverlappingSpritesDrawInOneCall)
{
    CCTexture2D* red = CCTextureCache::sharedTextureCache()->addImage(writeQuadrantsPng("q.png").c_str());
    red->setAliasTexParameters();
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(red);
    CCSprite* top = CCSprite::createWithTexture(red, CCRect(0, 0, 1, 1));    // red
    CCSprite* bottom = CCSprite::createWithTexture(red, CCRect(1, 1, 1, 1)); // white
    top->setScale(20);
    bottom->setScale(20);
    top->setPosition(CCPoint(40, 40));
    bottom->setPosition(CCPoint(50, 50));
    b->addChild(top, 1);
    b->addChild(bottom, 0);
    unsigned draws = g_uNumberOfDraws;
    b->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(45, 45), kRed, 0));
    EXPECT_TRUE(colorNear(pixel(58, 58), kWhite, 0));
}

// More sprites than one draw of 16-bit indices names are drawn in runs, in
// atlas order: a later sprite still covers an earlier one across the end of
// a run, and the last sprite shows.
TEST_F(SpriteBatchNodeTest, SpritesPastOneDrawAreDrawnInOrder)
{
    const int n = 2 * kCCQuadsPerDraw + 10;
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 0);
    struct Shown
    {
        int index;
        CCPoint at;
        ccColor3B color;
    } shown[] = {
        {0, CCPoint(50, 50), ccc3(255, 0, 0)},
        {kCCQuadsPerDraw - 1, CCPoint(10, 10), ccc3(255, 0, 0)},
        {kCCQuadsPerDraw, CCPoint(10, 10), ccc3(0, 255, 0)}, // covers the one before
        {kCCQuadsPerDraw + 1, CCPoint(30, 30), ccc3(255, 0, 0)},
        {n - 1, CCPoint(30, 30), ccc3(0, 0, 255)}, // covers the one above
        {2 * kCCQuadsPerDraw, CCPoint(70, 70), ccc3(0, 255, 0)},
    };
    for (int i = 0; i < n; i++) {
        CCSprite* s = sprite(i);
        s->setPosition(CCPoint(-100, -100));
        b->addChild(s);
    }
    for (const Shown& sh : shown) {
        CCSprite* s = (CCSprite*)b->getDescendants()->objectAtIndex((unsigned)sh.index);
        s->setPosition(sh.at);
        s->setColor(sh.color);
    }
    unsigned draws = g_uNumberOfDraws;
    b->visit();
    EXPECT_EQ(draws + 3, g_uNumberOfDraws);
    EXPECT_EQ((unsigned)n, b->getTextureAtlas()->getTotalQuads());
    EXPECT_TRUE(colorNear(pixel(50, 50), kRed));
    EXPECT_TRUE(colorNear(pixel(10, 10), kGreen));
    EXPECT_TRUE(colorNear(pixel(30, 30), kBlue));
    EXPECT_TRUE(colorNear(pixel(70, 70), kGreen));
    EXPECT_TRUE(colorNear(pixel(90, 90), kBlack));
}

// A batch whose atlas was drawn in part (a script drawing a range of it)
// after its sprites changed shows every sprite as it is at its next visit,
// also sprites past what one draw names.
TEST_F(SpriteBatchNodeTest, AVisitAfterADrawOfPartOfTheAtlasShowsEverySprite)
{
    struct Case
    {
        int sprites, firstShown; // sprites firstShown .. + 3 are on screen
        unsigned int partialStart, partialCount;
    } cases[] = {
        {4, 0, 0, 1},
        {4, 0, 3, 1},
        {kCCQuadsPerDraw + 4, kCCQuadsPerDraw - 2, 0, kCCQuadsPerDraw},
        {kCCQuadsPerDraw + 4, kCCQuadsPerDraw - 2, kCCQuadsPerDraw - 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sprites << " sprites, drawn " << c.partialStart << " + "
                                        << c.partialCount);
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 0);
        for (int i = 0; i < c.sprites; i++) {
            CCSprite* s = sprite(i);
            bool shown = i >= c.firstShown && i < c.firstShown + 4;
            s->setPosition(shown ? CCPoint((float)(i - c.firstShown) * 16 + 8, 8) : CCPoint(-100, -100));
            s->setScale(3);
            s->setColor(ccc3(255, 0, 0));
            b->addChild(s);
        }
        b->visit();
        for (int i = c.firstShown; i < c.firstShown + 4; i++) {
            ((CCSprite*)b->getDescendants()->objectAtIndex((unsigned)i))->setColor(ccc3(0, 255, 0));
        }
        CCGLProgram* p = b->getShaderProgram();
        p->use();
        p->setUniformForModelViewProjectionMatrix();
        b->getTextureAtlas()->drawNumberOfQuads(c.partialCount, c.partialStart);
        GLTestContext::get().reset(0, 0, 0, 1);
        b->visit();
        for (int k = 0; k < 4; k++) {
            EXPECT_TRUE(colorNear(pixel(k * 16 + 8, 8), kGreen, 0)) << "sprite " << c.firstShown + k;
        }
    }
}

// The atlas's limit refuses a sprite before anything changes; the count
// alone decides, so the atlas is told it is full without filling it.
TEST_F(SpriteBatchNodeTest, SpritesPastTheQuadLimitAreRefused)
{
    LogCapture log;
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 0);
    b->addChild(sprite(0));
    CCTextureAtlas* atlas = b->getTextureAtlas();
    const unsigned int pad = kCCTextureAtlasMaxQuads - atlas->getTotalQuads();
    atlas->increaseTotalQuadsWith(pad);
    CCSprite* extra = sprite(-1);
    b->addChild(extra);
    EXPECT_EQ(nullptr, extra->getParent());
    EXPECT_TRUE(log.contains("would pass the limit"));
    atlas->increaseTotalQuadsWith(0u - pad); // back to the one real quad
    EXPECT_EQ(1u, atlas->getTotalQuads());

    // A quad placed at the limit is refused too.
    b->addQuadFromSprite(sprite(-2), kCCTextureAtlasMaxQuads);
    EXPECT_TRUE(log.contains("passes the limit"));
    EXPECT_EQ(1u, atlas->getTotalQuads());
    EXPECT_EQ(std::vector<int>({0}), order(b));
}

TEST_F(SpriteBatchNodeTest, ChildrenMustBeSpritesOfTheTexture)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    EXPECT_DEATH(b->addChild(CCNode::create()), "dynamic_cast<CCSprite\\*>\\(child\\) != __null");
    CCTexture2D* other = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("o.png", 1, 1, 0, 0, 0).c_str());
    EXPECT_DEATH(b->addChild(CCSprite::createWithTexture(other)), "m_pobTextureAtlas->getTexture\\(\\)->getName\\(\\)");
}

TEST_F(SpriteBatchNodeTest, SpritesOutlivingTheirBatchNodeLeaveIt)
{
    // Sprites held elsewhere (a script, an action) outlive the batch node:
    // they are no longer batched, and changing them touches nothing freed.
    CCSprite* top = sprite(1);
    CCSprite* below = sprite(2);
    top->retain();
    below->retain();
    CCSpriteBatchNode* b = new CCSpriteBatchNode();
    ASSERT_TRUE(b->initWithTexture(tex, 4));
    b->addChild(top);
    top->addChild(below);
    b->visit();
    b->release();
    for (CCSprite* s : {top, below}) {
        EXPECT_EQ(nullptr, s->getBatchNode());
        EXPECT_EQ(nullptr, s->getTextureAtlas());
        s->setPosition(CCPoint(3, 4));
        s->setOpacity(100);
        s->setTextureRect(CCRect(0, 0, 2, 2));
    }
    EXPECT_EQ(top, below->getParent());
    below->release();
    top->release();
}

// An atlas is marked as drawn from while any node draws from it (C++ may
// give one atlas to two nodes): the mark goes only when the last of them
// lets it go, by taking another atlas or by its end.
TEST_F(SpriteBatchNodeTest, AnAtlasIsMarkedWhileAnyNodeDrawsFromIt)
{
    CCTextureAtlas* shared = CCTextureAtlas::createWithTexture(tex, 2);
    shared->retain();
    CCSpriteBatchNode* first = new CCSpriteBatchNode();
    CCSpriteBatchNode* second = new CCSpriteBatchNode();
    ASSERT_TRUE(first->initWithTexture(tex, 2));
    ASSERT_TRUE(second->initWithTexture(tex, 2));
    CCTextureAtlas* firstOwn = first->getTextureAtlas();
    firstOwn->retain();
    EXPECT_TRUE(firstOwn->isKeptByNode());
    EXPECT_FALSE(shared->isKeptByNode());

    first->setTextureAtlas(shared);
    EXPECT_FALSE(firstOwn->isKeptByNode()) << "the atlas the batch let go of";
    second->setTextureAtlas(shared);
    first->setTextureAtlas(shared); // the same atlas again changes nothing
    first->setTextureAtlas(CCTextureAtlas::createWithTexture(tex, 2));
    EXPECT_TRUE(shared->isKeptByNode()) << "the second batch still draws from it";
    second->release();
    EXPECT_FALSE(shared->isKeptByNode()) << "no node draws from it any more";
    first->release();
    shared->release();
    firstOwn->release();
}

// An atlas given to a batch node holds one quad per sprite: fewer grow to
// them, more are cut (a quad past the sprites was drawn with no sprite's look).
TEST_F(SpriteBatchNodeTest, AGivenAtlasHoldsOneQuadPerSprite)
{
    for (unsigned given : {0u, 2u, 3u, 7u}) {
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 2);
        for (int t = 1; t <= 3; t++) b->addChild(sprite(t));
        CCTextureAtlas* atlas = CCTextureAtlas::createWithTexture(tex, 8);
        ccV3F_C4B_T2F_Quad q = {};
        for (unsigned k = 0; k < given; k++) atlas->insertQuad(&q, 0);
        b->setTextureAtlas(atlas);
        EXPECT_EQ(3u, atlas->getTotalQuads()) << given << " quads given";
        EXPECT_EQ((std::vector<int>{1, 2, 3}), order(b)) << given << " quads given";
    }
}

// A sprite class that says itself whether it is dirty: the batch's walk asks
// it, whatever its own mark says.
class SaysDirtySprite : public CCSprite
{
public:
    explicit SaysDirtySprite(bool dirty) : says(dirty) {}
    bool isDirty() override { return says; }
    bool says;
};

TEST_F(SpriteBatchNodeTest, TheWalkAsksASpriteWhetherItIsDirty)
{
    struct Case
    {
        const char* name;
        bool says;        // what the class's isDirty answers
        bool marked;      // moved by the setter that marks it, or behind it
        float expectedX;  // its quad's left edge after the next draw
    } cases[] = {
        {"dirty by its class, moved unmarked", true, false, 48.0f},
        {"clean by its class, moved and marked", false, true, 8.0f},
    };
    for (const Case& c : cases) {
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
        SaysDirtySprite* s = new SaysDirtySprite(true);
        ASSERT_TRUE(s->initWithTexture(tex));
        s->autorelease();
        s->setPosition(CCPoint(10, 0));
        b->addChild(s);
        CCSprite* other = sprite(100);
        b->addChild(other);
        b->visit();
        ASSERT_EQ(8.0f, b->getTextureAtlas()->getQuads()[0].bl.vertices.x) << c.name;
        s->says = c.says;
        if (c.marked) {
            s->setPosition(CCPoint(50, 0));
        } else {
            s->CCNode::setPosition(CCPoint(50, 0));
        }
        other->setPosition(CCPoint(200, 0)); // the batch walks its sprites
        b->visit();
        EXPECT_EQ(c.expectedX, b->getTextureAtlas()->getQuads()[0].bl.vertices.x) << c.name;
        EXPECT_EQ(198.0f, b->getTextureAtlas()->getQuads()[1].bl.vertices.x) << c.name;
    }
}

// A sprite class whose placement changes the batch it is placed in, once:
// adds a sprite to it, or removes its last sprite.
class ChangesBatchSprite : public CCSprite
{
public:
    std::function<void(CCSpriteBatchNode*)> change;
    void updateTransform() override
    {
        CCSprite::updateTransform();
        if (change) {
            std::function<void(CCSpriteBatchNode*)> once;
            once.swap(change);
            once(getBatchNode());
        }
    }
};

// The batch's first sprite, tagged 1 at x 1, held by the batch alone.
void addFirst(CCSpriteBatchNode* b, ChangesBatchSprite* first)
{
    first->autorelease();
    first->setTag(1);
    first->setPosition(CCPoint(1, 0));
    b->addChild(first);
}

// The walk over a batch's sprites takes the sprites as they stand at each
// step: one added during it is placed in the same draw, one removed is not
// touched after its removal.
TEST_F(SpriteBatchNodeTest, TheWalkTakesSpritesChangedDuringIt)
{
    for (bool adds : {true, false}) {
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
        ChangesBatchSprite* first = new ChangesBatchSprite();
        ASSERT_TRUE(first->initWithTexture(tex));
        addFirst(b, first);
        for (int t = 2; t <= 8; t++) b->addChild(sprite(t));
        // Held by the batch alone: a removal ends it.
        CCSprite* ninth = new CCSprite();
        ASSERT_TRUE(ninth->initWithTexture(tex));
        ninth->setTag(9);
        ninth->setPosition(CCPoint(9, 0));
        b->addChild(ninth);
        ninth->release();
        b->visit();
        CCSprite* added = sprite(20);
        CCNode* last = (CCNode*)b->getChildren()->lastObject();
        first->change = [&](CCSpriteBatchNode* batch) {
            if (adds) {
                batch->addChild(added);
            } else {
                batch->removeChild(last, true);
            }
        };
        first->setPosition(CCPoint(30, 0));
        b->visit();
        CCTextureAtlas* atlas = b->getTextureAtlas();
        ASSERT_EQ(adds ? 10u : 8u, atlas->getTotalQuads());
        EXPECT_EQ(28.0f, atlas->getQuads()[0].bl.vertices.x);
        if (adds) {
            EXPECT_EQ(18.0f, atlas->getQuads()[added->getAtlasIndex()].bl.vertices.x) << "the added sprite";
            EXPECT_EQ(-2.0f, atlas->getQuads()[added->getAtlasIndex()].bl.vertices.y) << "the added sprite";
        }
        EXPECT_EQ(adds ? std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 20}) : std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}),
                  order(b));
    }
}

// With many sprites a removal leaves an empty place in the batch's children
// until they are next read; a placement that removes a sprite further on
// leaves such a place in the walk, which steps over it.
TEST_F(SpriteBatchNodeTest, TheWalkStepsOverASpriteRemovedFromManyDuringIt)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    ChangesBatchSprite* first = new ChangesBatchSprite();
    ASSERT_TRUE(first->initWithTexture(tex));
    addFirst(b, first);
    std::vector<int> kept = {1};
    for (int t = 2; t <= 40; t++) {
        b->addChild(sprite(t));
        if (t != 10) kept.push_back(t);
    }
    // The children's index is laid out by a search.
    ASSERT_NE(nullptr, b->getChildByTag(40));
    b->visit();
    CCNode* tenth = b->getChildByTag(10);
    first->change = [&](CCSpriteBatchNode* batch) { batch->removeChild(tenth, true); };
    first->setPosition(CCPoint(30, 0));
    b->visit();
    EXPECT_EQ(28.0f, b->getTextureAtlas()->getQuads()[0].bl.vertices.x);
    EXPECT_EQ(kept, order(b));
    EXPECT_EQ(nullptr, b->getChildByTag(10));
}

} // namespace
