// A batch node rewrites only the quads of sprites that changed and uploads
// only when something did. Whatever changes between frames, the frame must
// be the one a batch node built from scratch with the same sprites draws:
// seeded runs of random changes (moves, hiding, reordering, adding and
// removing sprites and subtrees, texture rectangles, flips, colours, moving a
// parent sprite or the batch node itself) compare the two, frame by frame:
// the pixels, every quad of the atlas and the order of the descendants. As
// both take the same placement code, each sprite's corners are also held
// against its properties (anchor, scale, rotation, skew, up its parents)
// worked out in the test.
// Removed sprites leave holes that the batch closes in one pass before
// anything reads it: the atlas and the list of descendants, held from
// before the removals, must read as if each removal had closed its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../textures/TextureTestFixture.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "CCTextureAtlas.h"

using namespace engine2d;

namespace {

class SpriteBatchChangesTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        tex = CCTextureCache::sharedTextureCache()->addImage(writeQuadrantsPng("q.png").c_str());
        tex->setAliasTexParameters();
    }
    void TearDown() override
    {
        for (CCSprite* s : owned) s->release();
        owned.clear();
        TextureTest::TearDown();
    }

    // One of the texture's four one-pixel colours, or the whole texture.
    CCRect rect(int which) { return which == 4 ? CCRect(0, 0, 2, 2) : CCRect(which % 2, which / 2, 1, 1); }

    CCSprite* make(int which)
    {
        CCSprite* s = CCSprite::createWithTexture(tex, rect(which));
        s->retain();
        owned.push_back(s);
        return s;
    }

    // The sprite as one built now from its properties, with its subtree.
    CCSprite* clone(CCSprite* src)
    {
        CCSprite* s = CCSprite::createWithTexture(tex, src->getTextureRect());
        s->setAnchorPoint(src->getAnchorPoint());
        s->setPosition(src->getPosition());
        s->setRotation(src->getRotation());
        s->setScaleX(src->getScaleX());
        s->setScaleY(src->getScaleY());
        s->setVisible(src->isVisible());
        s->setFlipX(src->isFlipX());
        s->setFlipY(src->isFlipY());
        s->setOpacity(src->getOpacity());
        s->setColor(src->getColor());
        s->setSkewX(src->getSkewX());
        s->setSkewY(src->getSkewY());
        s->setVertexZ(src->getVertexZ());
        s->setDisplayFrame(src->displayFrame());
        return s;
    }
    void cloneChildren(CCNode* src, CCNode* dst)
    {
        CCArray* kids = src->getChildren();
        for (unsigned i = 0; kids && i < kids->count(); i++) {
            CCSprite* k = (CCSprite*)kids->objectAtIndex(i);
            CCSprite* c = clone(k);
            dst->addChild(c, k->getZOrder());
            cloneChildren(k, c);
        }
    }

    std::vector<uint8_t> frame(CCNode* root)
    {
        // The reset changes GL state behind the cache: start both frames
        // from the same known state and the fixture's pixel projection.
        GLTestContext::get().reset(0, 0, 0, 1);
        ccGLInvalidateStateCache();
        kmGLMatrixMode(KM_GL_PROJECTION);
        kmGLLoadIdentity();
        kmMat4 ortho;
        kmMat4OrthographicProjection(&ortho, 0, GLTestContext::kWidth, 0, GLTestContext::kHeight, -1024, 1024);
        kmGLMultMatrix(&ortho);
        kmGLMatrixMode(KM_GL_MODELVIEW);
        kmGLLoadIdentity();
        root->visit();
        return GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }

    // Draws the live batch (under its parent), then the same scene built
    // from scratch, and counts the pixels that differ.
    int differingPixels(CCNode* parent, CCSpriteBatchNode* live)
    {
        unsigned draws = g_uNumberOfDraws;
        std::vector<uint8_t> a = frame(parent);
        EXPECT_EQ(draws + (live->getTextureAtlas()->getTotalQuads() ? 1u : 0u), g_uNumberOfDraws);
        CCNode* freshParent = CCNode::create();
        freshParent->setPosition(parent->getPosition());
        CCSpriteBatchNode* fresh = CCSpriteBatchNode::createWithTexture(tex);
        fresh->setPosition(live->getPosition());
        fresh->setRotation(live->getRotation());
        freshParent->addChild(fresh);
        cloneChildren(live, fresh);
        std::vector<uint8_t> b = frame(freshParent);
        expectSameAtlas(live, fresh);
        int differ = 0;
        for (size_t i = 0; i < a.size(); i += 4) {
            differ += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
        }
        return differ;
    }

    // The atlas holds the same quads, and the descendants are the same
    // sprites (by their place in the tree) with the same atlas indices.
    void expectSameAtlas(CCSpriteBatchNode* live, CCSpriteBatchNode* fresh)
    {
        std::vector<CCSprite*> liveTree, freshTree;
        collect(live, liveTree);
        collect(fresh, freshTree);
        ASSERT_EQ(liveTree.size(), freshTree.size());
        auto places = [](CCSpriteBatchNode* b, const std::vector<CCSprite*>& tree) {
            std::vector<size_t> out;
            CCArray* d = b->getDescendants();
            for (unsigned i = 0; i < d->count(); i++) {
                CCSprite* s = (CCSprite*)d->objectAtIndex(i);
                EXPECT_EQ(i, s->getAtlasIndex());
                out.push_back((size_t)(std::find(tree.begin(), tree.end(), s) - tree.begin()));
            }
            return out;
        };
        EXPECT_EQ(places(fresh, freshTree), places(live, liveTree));
        CCTextureAtlas* la = live->getTextureAtlas();
        CCTextureAtlas* fa = fresh->getTextureAtlas();
        ASSERT_EQ(fa->getTotalQuads(), la->getTotalQuads());
        for (unsigned i = 0; i < la->getTotalQuads(); i++) {
            EXPECT_EQ(0, memcmp(&la->getQuads()[i], &fa->getQuads()[i], sizeof(ccV3F_C4B_T2F_Quad))) << "quad " << i;
        }
        // And each sprite's own quad is its fresh twin's.
        for (size_t i = 0; i < liveTree.size(); i++) {
            EXPECT_EQ(0, memcmp(&liveTree[i]->getQuad(), &freshTree[i]->getQuad(), sizeof(ccV3F_C4B_T2F_Quad)))
                << "sprite " << i << "'s own quad";
        }
    }

    // Read through the atlas and list held from before the changes: one
    // entry and one quad per sprite of the tree, each sprite at its index.
    void expectClosedWhenRead(CCSpriteBatchNode* b, CCTextureAtlas* atlas, CCArray* descendants)
    {
        std::vector<CCSprite*> tree;
        collect(b, tree);
        ASSERT_EQ(tree.size(), descendants->count());
        ASSERT_EQ(tree.size(), atlas->getTotalQuads());
        for (unsigned i = 0; i < descendants->count(); i++) {
            CCSprite* s = (CCSprite*)descendants->objectAtIndex(i);
            ASSERT_EQ(b, s->getBatchNode());
            EXPECT_EQ(i, s->getAtlasIndex());
        }
    }

    // Every sprite of the subtree below node.
    // A point of a batched sprite's space in its batch node's, worked out
    // in double from the properties alone (position, anchor, scale,
    // rotation, skew, up the chain of parent sprites): nothing of the
    // engine's own transform code takes part.
    static void toBatch(CCNode* n, CCNode* batch, double& x, double& y)
    {
        for (; n && n != batch; n = n->getParent()) {
            const double rad = -n->getRotation() * M_PI / 180.0;
            const double c = cos(rad), s = sin(rad);
            const double kx = tan(n->getSkewX() * M_PI / 180.0), ky = tan(n->getSkewY() * M_PI / 180.0);
            const CCPoint a = n->getAnchorPointInPoints();
            const double px = x - a.x, py = y - a.y;
            const double qx = px + kx * py, qy = ky * px + py;
            const double sx = n->getScaleX(), sy = n->getScaleY();
            x = c * sx * qx - s * sy * qy + n->getPositionX();
            y = s * sx * qx + c * sy * qy + n->getPositionY();
        }
    }

    // Every sprite of the batch has its corners in the atlas (and in its
    // own quad) where its properties put them, or all at 0 when it or a
    // parent sprite is hidden.
    void expectPlacedByTheirProperties(CCSpriteBatchNode* batch, const std::string& where)
    {
        std::vector<CCSprite*> all;
        collect(batch, all);
        ccV3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
        for (CCSprite* sp : all) {
            bool shown = true;
            for (CCNode* n = sp; n && n != batch; n = n->getParent()) shown = shown && n->isVisible();
            const ccV3F_C4B_T2F_Quad& q = quads[sp->getAtlasIndex()];
            const ccV3F_C4B_T2F* corners[] = {&q.bl, &q.br, &q.tl, &q.tr};
            const CCPoint o = sp->getOffsetPosition();
            const CCSize size = sp->getTextureRect().size;
            for (int k = 0; k < 4; k++) {
                double x = o.x + (k % 2 ? size.width : 0), y = o.y + (k / 2 ? size.height : 0);
                toBatch(sp, batch, x, y);
                const float z = shown ? sp->getVertexZ() : 0;
                if (!shown) x = y = 0;
                const double tolerance = 1e-4 * (1 + fabs(x) + fabs(y));
                ASSERT_NEAR(x, corners[k]->vertices.x, tolerance) << "corner " << k << "; " << where;
                ASSERT_NEAR(y, corners[k]->vertices.y, tolerance) << "corner " << k << "; " << where;
                ASSERT_EQ(z, corners[k]->vertices.z) << "corner " << k << "; " << where;
            }
            ASSERT_EQ(0, memcmp(&q, &sp->getQuad(), sizeof(q))) << "the sprite's own quad; " << where;
        }
    }

    void collect(CCNode* node, std::vector<CCSprite*>& out)
    {
        CCArray* kids = node->getChildren();
        for (unsigned i = 0; kids && i < kids->count(); i++) {
            out.push_back((CCSprite*)kids->objectAtIndex(i));
            collect((CCNode*)kids->objectAtIndex(i), out);
        }
    }

    CCTexture2D* tex = nullptr;
    std::vector<CCSprite*> owned;
};

TEST_F(SpriteBatchChangesTest, EachKindOfChangeDrawsAsAFreshBatch)
{
    // One named change at a time on a small scene with a parent sprite, so
    // a failure names the kind of change that was missed.
    struct Case
    {
        const char* name;
        std::function<void(CCNode* parent, CCSpriteBatchNode* b, CCSprite* p, CCSprite* c, CCSprite* other)> change;
    };
    const Case cases[] = {
        {"moved", [](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setPosition(CCPoint(90, 30)); }},
        {"hidden", [](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setVisible(false); }},
        {"parent hidden", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) { p->setVisible(false); }},
        {"reordered", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) { b->reorderChild(o, -1); }},
        {"child reordered", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite* c, CCSprite*) { p->reorderChild(c, -1); }},
        {"removed", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) { b->removeChild(o, true); }},
        {"subtree removed", [](CCNode*, CCSpriteBatchNode* b, CCSprite* p, CCSprite*, CCSprite*) { b->removeChild(p, true); }},
        {"added", [this](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite*) {
             CCSprite* s = make(3);
             s->setScale(6);
             s->setPosition(CCPoint(52, 50));
             b->addChild(s, 0);
         }},
        {"child added", [this](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) {
             CCSprite* s = make(1);
             s->setPosition(CCPoint(0, 1));
             p->addChild(s, 1);
         }},
        {"texture rect", [this](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setTextureRect(rect(2)); }},
        {"parent texture rect", [this](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) { p->setTextureRect(rect(1)); }},
        {"flipped", [](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setFlipX(true); }},
        {"coloured", [](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setColor(ccc3(10, 200, 30)); }},
        {"faded", [](CCNode*, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite* o) { o->setOpacity(100); }},
        {"parent moved", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) { p->setPosition(CCPoint(30, 80)); }},
        // The other sprite, drawn over the child, moves out of the way.
        {"parent's rect resized", [this](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             p->setTextureRect(rect(1));
         }},
        {"parent rotated", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) { p->setRotation(90); }},
        {"parent scaled", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) { p->setScale(4); }},
        // Calls a script makes on batched sprites between two frames: each
        // leaves the sprites placed as a fresh batch places them.
        {"parent moved, the child placed at once", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite* c, CCSprite*) {
             p->setPosition(CCPoint(30, 80));
             c->updateTransform();
         }},
        {"parent moved, the child's mark cleared", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite* c, CCSprite*) {
             p->setPosition(CCPoint(30, 80));
             c->setDirty(false);
         }},
        {"parent moved, its mark cleared", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) {
             p->setPosition(CCPoint(30, 80));
             p->setDirty(false);
         }},
        {"parent moved, its marks cleared below", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) {
             p->setRotation(90);
             p->setDirtyRecursively(false);
         }},
        {"parent given its batch node again", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) {
             p->setBatchNode(p->getBatchNode());
         }},
        {"parent moved and given its batch node again", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite* c, CCSprite*) {
             p->setPosition(CCPoint(30, 80));
             p->setBatchNode(p->getBatchNode());
             c->updateTransform();
         }},
        {"parent given its own atlas index and atlas", [](CCNode*, CCSpriteBatchNode*, CCSprite* p, CCSprite*, CCSprite*) {
             p->setAtlasIndex(p->getAtlasIndex());
             p->setTextureAtlas(p->getTextureAtlas());
         }},
        {"reordered, then no reorder asked", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             b->reorderChild(o, -1);
             b->reorderBatch(false);
         }},
        {"child reordered and sorted by the script", [](CCNode*, CCSpriteBatchNode* b, CCSprite* p, CCSprite* c, CCSprite*) {
             p->reorderChild(c, -1);
             p->sortAllChildren();
             b->reorderBatch(false);
         }},
        {"batch moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite*) { b->setPosition(CCPoint(7, -5)); }},
        {"batch parent moved", [](CCNode* n, CCSpriteBatchNode*, CCSprite*, CCSprite*, CCSprite*) { n->setPosition(CCPoint(-9, 11)); }},
        // A sprite moved again after a drawn move writes only its corners
        // into the atlas, relying on the rest of its quad there being as it
        // left it: each of these changes something in between.
        {"moved, drawn, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, coloured, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             o->setColor(ccc3(10, 200, 30));
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, texture rect, moved", [this](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             o->setTextureRect(rect(1));
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, depth, drawn", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             o->setVertexZ(3);
         }},
        {"moved, drawn, reordered, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             b->reorderChild(o, -1);
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, the one before removed, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite* p, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             b->removeChild(p, true);
             o->setPosition(CCPoint(60, 20));
         }},
        // Written in the atlas at the sprite's index, by each kind of write.
        {"moved, drawn, quad overwritten in the atlas, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             ccV3F_C4B_T2F_Quad junk;
             memset(&junk, 0x3f, sizeof(junk));
             b->getTextureAtlas()->updateQuad(&junk, o->getAtlasIndex());
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, quad written through the array, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             const unsigned i = o->getAtlasIndex();
             b->getTextureAtlas()->getQuadsToChange(i, 1)[i].tl.colors = ccc4(0, 0, 255, 255);
             o->setPosition(CCPoint(60, 20));
         }},
        {"moved, drawn, quad emptied, moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite*, CCSprite*, CCSprite* o) {
             o->setPosition(CCPoint(90, 30));
             b->visit();
             b->getTextureAtlas()->fillWithEmptyQuadsFromIndex(o->getAtlasIndex(), 1);
             o->setPosition(CCPoint(60, 20));
         }},
        // A handle to the quads reaches the first one and writes it without
        // telling the atlas.
        {"first quad written through a handle, then moved", [](CCNode*, CCSpriteBatchNode* b, CCSprite* p, CCSprite*, CCSprite*) {
             CCTextureAtlas* atlas = b->getTextureAtlas();
             atlas->getQuadsHolder();
             ccV3F_C4B_T2F_Quad* quads = atlas->getQuads();
             p->setPosition(CCPoint(41, 40));
             b->visit();
             ASSERT_EQ(0u, p->getAtlasIndex());
             quads[0].tl.colors = ccc4(0, 0, 255, 255);
             quads[0].br.texCoords.u = 0.75f;
             p->setPosition(CCPoint(42, 40));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCNode* parent = CCNode::create();
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
        parent->addChild(b);
        CCSprite* p = make(4);
        p->setScale(8);
        p->setPosition(CCPoint(40, 40));
        CCSprite* child = make(0);
        child->setPosition(CCPoint(1.5f, 1.5f));
        p->addChild(child, 0);
        CCSprite* other = make(4);
        other->setScale(10);
        other->setPosition(CCPoint(48, 44));
        b->addChild(p, 0);
        b->addChild(other, 0);
        ASSERT_EQ(0, differingPixels(parent, b));
        ASSERT_EQ(0, differingPixels(parent, b)); // nothing changed in between
        c.change(parent, b, p, child, other);
        EXPECT_EQ(0, differingPixels(parent, b));
        EXPECT_EQ(0, differingPixels(parent, b));
    }
}

TEST_F(SpriteBatchChangesTest, RandomChangesDrawAsAFreshBatch)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return (int)(rng() % (unsigned)n); };
        CCNode* parent = CCNode::create();
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 4);
        parent->addChild(b);
        std::vector<CCSprite*> detached;
        auto place = [&](CCSprite* s) {
            s->setPosition(CCPoint((float)pick(128), (float)pick(128)));
            s->setScale((float)(2 + pick(12)));
        };
        for (int i = 0; i < 12; i++) {
            CCSprite* s = make(pick(5));
            place(s);
            b->addChild(s, pick(5) - 2);
        }
        CCTextureAtlas* atlas = b->getTextureAtlas();
        CCArray* descendants = b->getDescendants();
        for (int step = 0; step < 60; step++) {
            int changes = pick(4); // some frames change nothing
            for (int k = 0; k < changes; k++) {
                std::vector<CCSprite*> live;
                collect(b, live);
                CCSprite* s = live.empty() ? NULL : live[pick((int)live.size())];
                int what = pick(20);
                if (!s && (what < 9 || what >= 13)) {
                    what = 9;
                }
                switch (what) {
                case 0: s->setPosition(CCPoint((float)pick(128), (float)pick(128))); break;
                case 1: s->setVisible(!s->isVisible()); break;
                case 2: s->getParent()->reorderChild(s, pick(5) - 2); break;
                case 3: s->setTextureRect(rect(pick(5))); break;
                case 4: s->setRotation((float)(pick(8) * 45)); break;
                case 5: s->setScaleX((float)(1 + pick(10))); break;
                case 6: s->setFlipY(!s->isFlipY()); break;
                case 7: s->setOpacity((GLubyte)(pick(2) ? 255 : 128)); break;
                case 8:
                    detached.push_back(s);
                    s->removeFromParentAndCleanup(true);
                    break;
                case 9: {
                    // A new sprite or a removed subtree, at the top or below a sprite.
                    CCSprite* n = NULL;
                    if (!detached.empty() && pick(2)) {
                        n = detached.back();
                        detached.pop_back();
                    } else {
                        n = make(pick(5));
                        place(n);
                    }
                    CCNode* to = (s && pick(2)) ? (CCNode*)s : (CCNode*)b;
                    if (to != b) {
                        n->setScale(1);
                        n->setPosition(CCPoint((float)pick(3), (float)pick(3)));
                    }
                    to->addChild(n, pick(5) - 2);
                    break;
                }
                case 12: {
                    // Several removals in a row, an index read among them.
                    for (int r = pick(6); r > 0 && live.size() > 1; r--) {
                        CCSprite* gone = live[pick((int)live.size())];
                        if (gone->getBatchNode() != b) {
                            continue;
                        }
                        detached.push_back(gone);
                        gone->removeFromParentAndCleanup(true);
                        if (pick(3) == 0) {
                            CCSprite* other = live[pick((int)live.size())];
                            if (other->getBatchNode() == b) {
                                EXPECT_EQ(other, descendants->objectAtIndex(other->getAtlasIndex()));
                            }
                        }
                    }
                    break;
                }
                // The calls of the script interface that place, mark or
                // renumber a batched sprite, at any moment: after its parent
                // sprite moved as well.
                case 13: s->updateTransform(); break;
                case 14: s->setDirty(pick(2) == 0); break;
                case 15: s->setDirtyRecursively(pick(2) == 0); break;
                case 16: s->setBatchNode(s->getBatchNode()); break;
                case 17:
                    s->setAtlasIndex(s->getAtlasIndex());
                    s->setTextureAtlas(s->getTextureAtlas());
                    s->updateColor();
                    break;
                case 18:
                    s->sortAllChildren();
                    b->reorderBatch(pick(2) == 0);
                    break;
                case 19:
                    if (CCSprite* up = dynamic_cast<CCSprite*>(s->getParent())) {
                        up->setPosition(CCPoint((float)pick(3), (float)pick(3)));
                    }
                    s->updateTransform();
                    break;
                case 10: b->setPosition(CCPoint((float)(pick(21) - 10), (float)(pick(21) - 10))); break;
                default: parent->setPosition(CCPoint((float)(pick(21) - 10), (float)(pick(21) - 10))); break;
                }
            }
            if (step % 2) {
                expectClosedWhenRead(b, atlas, descendants);
            }
            ASSERT_EQ(0, differingPixels(parent, b)) << "step " << step;
        }
    }
}

TEST_F(SpriteBatchChangesTest, AnUnchangedBatchRewritesAndUploadsNothing)
{
    CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex);
    CCSprite* s = make(4);
    CCSprite* below = make(0);
    s->addChild(below);
    b->addChild(s);
    b->visit();
    EXPECT_FALSE(b->hasDirtySprites());
    EXPECT_FALSE(b->getTextureAtlas()->isDirty());
    ccV3F_C4B_T2F_Quad before = b->getTextureAtlas()->getQuads()[1];
    b->getTextureAtlas()->drawQuads(); // clears the mark that reading the quads set
    for (int frame = 0; frame < 3; frame++) {
        b->visit();
        EXPECT_FALSE(b->hasDirtySprites());
        EXPECT_FALSE(b->getTextureAtlas()->isDirty());
    }
    // A change below a sprite marks the batch, and the next draw rewrites
    // that quad and uploads once.
    below->setPosition(CCPoint(3, 0));
    EXPECT_TRUE(b->hasDirtySprites());
    b->visit();
    EXPECT_FALSE(b->hasDirtySprites());
    EXPECT_FALSE(b->getTextureAtlas()->isDirty());
    EXPECT_NE(before.bl.vertices.x, b->getTextureAtlas()->getQuads()[1].bl.vertices.x);
}

// Reordering against the insertion sort the children were sorted with (by z,
// then order of arrival, equal ones keeping their places): many random
// reorders of one batch's sprites, sorted once, leave the children in the
// same order, and the atlas holds each sprite's quad at its atlas index, in
// children order.
TEST_F(SpriteBatchChangesTest, ManyReordersSortAsTheInsertionSortDidAndKeepTheAtlasInOrder)
{
    for (unsigned int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(tex);
        const int count = 200 + (int)(seed * 37 % 300);
        for (int i = 0; i < count; ++i) {
            CCSprite* s = make(i % 5);
            s->setPosition(CCPoint((float)(i % 50), (float)(i / 50)));
            batch->addChild(s, (int)(rng() % 4));
        }
        batch->sortAllChildren();
        for (int round = 0; round < 3; ++round) {
            // Sorted between rounds, so that arrivals equal after a sort (the
            // batch resets them) meet reordered ones.
            CCArray* kids = batch->getChildren();
            const int reorders = count * (round + 1) / 2;
            for (int r = 0; r < reorders; ++r) {
                CCNode* k = (CCNode*)kids->objectAtIndex(rng() % kids->count());
                batch->reorderChild(k, (int)(rng() % 6) - 1);
            }
            // The old sort, on a copy of the children as they stand.
            std::vector<CCNode*> expected;
            for (unsigned i = 0; i < kids->count(); ++i) expected.push_back((CCNode*)kids->objectAtIndex(i));
            for (size_t i = 1; i < expected.size(); ++i) {
                CCNode* item = expected[i];
                size_t j = i;
                while (j > 0 && (item->getZOrder() < expected[j - 1]->getZOrder()
                                 || (item->getZOrder() == expected[j - 1]->getZOrder()
                                     && item->getOrderOfArrival() < expected[j - 1]->getOrderOfArrival()))) {
                    expected[j] = expected[j - 1];
                    --j;
                }
                expected[j] = item;
            }
            batch->sortAllChildren();
            std::vector<CCNode*> actual;
            for (unsigned i = 0; i < kids->count(); ++i) actual.push_back((CCNode*)kids->objectAtIndex(i));
            ASSERT_EQ(expected, actual) << "round " << round;
            CCArray* descendants = batch->getDescendants();
            ASSERT_EQ((unsigned)count, descendants->count());
            ccV3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
            for (unsigned i = 0; i < descendants->count(); ++i) {
                CCSprite* s = (CCSprite*)descendants->objectAtIndex(i);
                ASSERT_EQ(actual[i], s) << i;
                ASSERT_EQ(i, s->getAtlasIndex());
                ASSERT_EQ(0, memcmp(&quads[i], &s->getQuad(), sizeof quads[i])) << i;
            }
        }
    }
}

// The same kind of run with more kinds of change, two batch nodes and sprites
// that draw themselves, compared after every frame quad by quad as well as
// pixel by pixel: each batch node's atlas holds what a batch node built now
// from the same sprites holds, and every sprite's own quad (getQuad) is its
// fresh twin's: a change that leaves either the atlas or the sprite's own
// quad behind shows here.
TEST_F(SpriteBatchChangesTest, RandomChangesLeaveTheQuadsOfAFreshBatch)
{
    CCSpriteFrame* frames[] = {
        CCSpriteFrame::createWithTexture(tex, CCRect(0, 0, 1, 2), false, CCPoint(0.5f, -1), CCSize(3, 4)),
        CCSpriteFrame::createWithTexture(tex, CCRect(1, 0, 1, 2), true, CCPoint(-1, 0), CCSize(2, 2)),
        CCSpriteFrame::createWithTexture(tex, CCRect(0, 1, 2, 1), false, CCPointZero, CCSize(2, 1)),
    };
    for (CCSpriteFrame* f : frames) f->retain();
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return (int)(rng() % (unsigned)n); };
        auto coord = [&pick]() { return (float)pick(256) / 2; };
        CCNode* root = CCNode::create();
        // Capacity 2: the atlases grow (and their arrays move) as sprites come.
        CCSpriteBatchNode* batches[2] = {CCSpriteBatchNode::createWithTexture(tex, 2),
                                         CCSpriteBatchNode::createWithTexture(tex, 2)};
        CCNode* loose = CCNode::create(); // its sprites draw themselves
        CCNode* holders[3] = {batches[0], loose, batches[1]};
        for (int i = 0; i < 3; i++) root->addChild(holders[i], i);
        std::vector<CCSprite*> detached;
        auto newSprite = [&]() {
            CCSprite* n = make(pick(5));
            n->setPosition(CCPoint(coord(), coord()));
            n->setScale((float)(1 + pick(8)));
            return n;
        };
        for (int i = 0; i < 12; i++) holders[i % 3]->addChild(newSprite(), pick(5) - 2);

        // A change to one sprite s of the scene (batched or not).
        struct Change
        {
            const char* name;
            std::function<void(CCSprite* s)> apply;
        };
        auto batchedOwnerOf = [&](CCSpriteBatchNode* b, unsigned index) -> CCSprite* {
            std::vector<CCSprite*> all;
            collect(b, all);
            for (CCSprite* x : all) {
                if (x->getAtlasIndex() == index) return x;
            }
            return NULL;
        };
        const Change changes[] = {
            {"move", [&](CCSprite* s) { s->setPosition(CCPoint(coord(), coord())); }},
            {"rotate", [&](CCSprite* s) { s->setRotation((float)(pick(16) * 22.5)); }},
            {"scale", [&](CCSprite* s) { s->setScaleY((float)(1 + pick(6))); }},
            {"skew", [&](CCSprite* s) { s->setSkewX((float)(pick(5) * 10 - 20)); }},
            {"colour", [&](CCSprite* s) { s->setColor(ccc3(pick(256), pick(256), pick(256))); }},
            {"opacity", [&](CCSprite* s) { s->setOpacity((GLubyte)(pick(2) ? 255 : 64 + pick(128))); }},
            {"flip", [&](CCSprite* s) { pick(2) ? s->setFlipX(!s->isFlipX()) : s->setFlipY(!s->isFlipY()); }},
            {"texture rect", [&](CCSprite* s) { s->setTextureRect(rect(pick(5))); }},
            {"display frame", [&](CCSprite* s) { s->setDisplayFrame(frames[pick(3)]); }},
            {"visible", [&](CCSprite* s) { s->setVisible(!s->isVisible()); }},
            {"z reorder", [&](CCSprite* s) { s->getParent()->reorderChild(s, pick(5) - 2); }},
            {"vertex z", [&](CCSprite* s) { s->setVertexZ((float)(pick(5) - 2)); }},
            {"anchor", [&](CCSprite* s) {
                 const CCPoint anchors[] = {CCPoint(0, 0), CCPoint(0.5f, 0.5f), CCPoint(1, 0.25f), CCPoint(-0.5f, 2)};
                 s->setAnchorPoint(anchors[pick(4)]);
             }},
            {"scale to zero, below or back", [&](CCSprite* s) {
                 const float scales[] = {0, -1, -2.5f, 0.5f, 1};
                 pick(2) ? s->setScaleX(scales[pick(5)]) : s->setScale(scales[pick(5)]);
             }},
            {"read quad, move", [&](CCSprite* s) {
                 s->getQuad();
                 s->setPosition(CCPoint(coord(), coord()));
                 s->getQuad();
             }},
            {"remove", [&](CCSprite* s) {
                 detached.push_back(s);
                 s->removeFromParentAndCleanup(true);
             }},
            {"to the other batch", [&](CCSprite* s) {
                 CCSpriteBatchNode* from = s->getBatchNode();
                 s->removeFromParentAndCleanup(true);
                 holders[from == batches[0] ? 2 : 0]->addChild(s, pick(5) - 2);
             }},
            {"out of the batch, batch node nil", [&](CCSprite* s) {
                 s->removeFromParentAndCleanup(true);
                 s->setBatchNode(NULL);
                 loose->addChild(s, pick(5) - 2);
             }},
            {"add a sprite or a removed subtree", [&](CCSprite* s) {
                 CCSprite* n = NULL;
                 if (!detached.empty() && pick(2)) {
                     n = detached.back();
                     detached.pop_back();
                 } else {
                     n = newSprite();
                 }
                 CCNode* to = pick(2) ? (CCNode*)s : holders[pick(3)];
                 if (to == s) {
                     n->setScale(1);
                     n->setPosition(CCPoint((float)pick(3), (float)pick(3)));
                 }
                 to->addChild(n, pick(5) - 2);
             }},
            {"many sprites", [&](CCSprite*) {
                 for (int i = 0, n = 8 + pick(24); i < n; i++) holders[pick(3)]->addChild(newSprite(), pick(5) - 2);
             }},
            {"quad overwritten in the atlas, owner moved", [&](CCSprite* s) {
                 CCSpriteBatchNode* b = s->getBatchNode();
                 if (!b || s->getAtlasIndex() == CCSpriteIndexNotInitialized) return;
                 ccV3F_C4B_T2F_Quad junk;
                 memset(&junk, 0x3f, sizeof(junk));
                 if (pick(2)) {
                     b->getTextureAtlas()->updateQuad(&junk, s->getAtlasIndex());
                 } else {
                     b->getTextureAtlas()->getQuads()[s->getAtlasIndex()] = junk;
                 }
                 s->setPosition(CCPoint(s->getPositionX() + 1, s->getPositionY()));
             }},
            {"first quad written through a handle, owner moved", [&](CCSprite*) {
                 CCSpriteBatchNode* b = batches[pick(2)];
                 CCTextureAtlas* atlas = b->getTextureAtlas();
                 atlas->getQuadsHolder();
                 CCSprite* owner = batchedOwnerOf(b, 0);
                 ccV3F_C4B_T2F_Quad* quads = atlas->getQuads();
                 if (!owner) return;
                 quads[0].tl.colors = ccc4(1, 2, 3, 4);
                 quads[0].br.texCoords.u = 0.75f;
                 owner->setPosition(CCPoint(owner->getPositionX(), owner->getPositionY() + 1));
             }},
        };
        const int nChanges = (int)(sizeof(changes) / sizeof(changes[0]));
        const int nQuiet = 15; // the changes before "remove"

        for (int step = 0; step < 80; step++) {
            std::string done;
            for (int k = 0, n = pick(4); k < n; k++) {
                std::vector<CCSprite*> live;
                for (CCNode* h : holders) collect(h, live);
                if (live.empty()) {
                    holders[pick(3)]->addChild(newSprite(), 0);
                    continue;
                }
                // Mostly changes that leave the atlas's other quads as they
                // are, so that sprites keep relying on their quads there.
                const Change& c = changes[pick(4) ? pick(nQuiet) : pick(nChanges)];
                done += std::string(c.name) + "; ";
                c.apply(live[pick((int)live.size())]);
            }
            std::vector<uint8_t> drawn = frame(root);

            CCNode* freshRoot = CCNode::create();
            CCNode* freshHolders[3] = {CCSpriteBatchNode::createWithTexture(tex), CCNode::create(),
                                       CCSpriteBatchNode::createWithTexture(tex)};
            for (int i = 0; i < 3; i++) {
                freshRoot->addChild(freshHolders[i], i);
                cloneChildren(holders[i], freshHolders[i]);
            }
            std::vector<uint8_t> expected = frame(freshRoot);
            const std::string where =
                "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", after: " + done;
            ASSERT_TRUE(drawn == expected) << "pixels differ; " << where;
            for (int i = 0; i < 3; i += 2) {
                expectPlacedByTheirProperties((CCSpriteBatchNode*)holders[i], where);
                CCTextureAtlas* a = ((CCSpriteBatchNode*)holders[i])->getTextureAtlas();
                CCTextureAtlas* f = ((CCSpriteBatchNode*)freshHolders[i])->getTextureAtlas();
                ASSERT_EQ(f->getTotalQuads(), a->getTotalQuads()) << "batch " << i / 2 << "; " << where;
                for (unsigned q = 0; q < a->getTotalQuads(); q++) {
                    ASSERT_EQ(0, memcmp(&f->getQuads()[q], &a->getQuads()[q], sizeof(ccV3F_C4B_T2F_Quad)))
                        << "batch " << i / 2 << ", atlas quad " << q << "; " << where;
                }
            }
            for (int i = 0; i < 3; i++) {
                std::vector<CCSprite*> live, twins;
                collect(holders[i], live);
                collect(freshHolders[i], twins);
                ASSERT_EQ(twins.size(), live.size()) << where;
                for (size_t j = 0; j < live.size(); j++) {
                    ASSERT_EQ(0, memcmp(&twins[j]->getQuad(), &live[j]->getQuad(), sizeof(ccV3F_C4B_T2F_Quad)))
                        << "holder " << i << ", sprite " << j << "; " << where;
                    const CCAffineTransform tl = live[j]->nodeToParentTransform();
                    const CCAffineTransform tt = twins[j]->nodeToParentTransform();
                    ASSERT_EQ(0, memcmp(&tt, &tl, sizeof(CCAffineTransform)))
                        << "transform, holder " << i << ", sprite " << j << "; " << where;
                }
            }
        }
    }
    for (CCSpriteFrame* f : frames) f->release();
}

} // namespace

TEST_F(SpriteBatchChangesTest, RemovalThenAnotherChangeInTheSameFrameDrawsAsAFreshBatch)
{
    // A sprite from the middle leaves, then before the next draw something
    // else reads or writes the atlas: each later sprite writes its quad at
    // its own index, so every one of these must find the holes closed.
    struct Case
    {
        const char* name;
        std::function<void(CCSpriteBatchNode* b, std::vector<CCSprite*>& s)> after;
    };
    const Case cases[] = {
        {"nothing", [](CCSpriteBatchNode*, std::vector<CCSprite*>&) {}},
        {"later moved", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[4]->setPosition(CCPoint(20, 100)); }},
        {"later hidden", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[4]->setVisible(false); }},
        {"later rect", [this](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[5]->setTextureRect(rect(4)); }},
        {"later faded", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[5]->setOpacity(90); }},
        {"later frame", [this](CCSpriteBatchNode*, std::vector<CCSprite*>& s) {
             s[4]->setDisplayFrame(CCSpriteFrame::createWithTexture(tex, rect(3)));
         }},
        {"later reordered", [](CCSpriteBatchNode* b, std::vector<CCSprite*>& s) {
             b->reorderChild(s[5], -2);
             b->sortAllChildren();
         }},
        {"earlier reordered", [](CCSpriteBatchNode* b, std::vector<CCSprite*>& s) { b->reorderChild(s[0], 3); }},
        {"re-added", [](CCSpriteBatchNode* b, std::vector<CCSprite*>& s) { b->addChild(s[2], -1); }},
        {"added", [this](CCSpriteBatchNode* b, std::vector<CCSprite*>&) {
             CCSprite* n = make(2);
             n->setScale(9);
             n->setPosition(CCPoint(70, 70));
             b->addChild(n, 0);
         }},
        {"second removed", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[4]->removeFromParentAndCleanup(true); }},
        {"child removed", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[1]->removeChild(s[6], true); }},
        {"parent removed", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[1]->removeFromParentAndCleanup(true); }},
        {"children removed", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[1]->removeAllChildrenWithCleanup(true); }},
        {"parent hidden", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) { s[1]->setVisible(false); }},
        {"child of later added", [this](CCSpriteBatchNode*, std::vector<CCSprite*>& s) {
             CCSprite* n = make(0);
             n->setPosition(CCPoint(1, 0));
             s[3]->addChild(n, -1);
         }},
        {"moved to another batch", [this](CCSpriteBatchNode* b, std::vector<CCSprite*>& s) {
             CCSpriteBatchNode* other = CCSpriteBatchNode::createWithTexture(tex);
             b->getParent()->addChild(other);
             s[4]->removeFromParentAndCleanup(false);
             other->addChild(s[4]);
             other->removeFromParentAndCleanup(true);
         }},
        {"capacity raised", [](CCSpriteBatchNode* b, std::vector<CCSprite*>&) { b->increaseAtlasCapacity(); }},
        {"all removed then one added", [](CCSpriteBatchNode* b, std::vector<CCSprite*>& s) {
             b->removeAllChildrenWithCleanup(true);
             b->addChild(s[5]);
         }},
        {"later removed one by one", [](CCSpriteBatchNode*, std::vector<CCSprite*>& s) {
             for (int i : {5, 3, 0}) {
                 s[i]->removeFromParentAndCleanup(true);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCNode* parent = CCNode::create();
        CCSpriteBatchNode* b = CCSpriteBatchNode::createWithTexture(tex, 4);
        parent->addChild(b);
        std::vector<CCSprite*> s;
        for (int i = 0; i < 6; i++) {
            CCSprite* x = make(i % 5);
            x->setScale((float)(6 + i));
            x->setPosition(CCPoint((float)(14 * i + 10), (float)(11 * i + 12)));
            b->addChild(x, i % 3 - 1);
            s.push_back(x);
        }
        // Children below and above s[1].
        for (int z : {-1, 1}) {
            CCSprite* k = make(z < 0 ? 3 : 0);
            k->setPosition(CCPoint(0.5f, 0.5f));
            s[1]->addChild(k, z);
            s.push_back(k);
        }
        ASSERT_EQ(0, differingPixels(parent, b));
        s[2]->removeFromParentAndCleanup(false);
        c.after(b, s);
        EXPECT_EQ(0, differingPixels(parent, b));
        EXPECT_EQ(0, differingPixels(parent, b));
    }
}

TEST_F(SpriteBatchChangesTest, ABatchFreedWithHolesLeavesItsAtlasAndListClosed)
{
    // The atlas, the list of descendants and a sprite outlive the batch,
    // freed with holes in it: each reads closed, and nothing reaches back
    // into the freed batch.
    CCSpriteBatchNode* b = new CCSpriteBatchNode();
    ASSERT_TRUE(b->initWithTexture(tex, 4));
    std::vector<CCSprite*> s;
    for (int i = 0; i < 6; i++) {
        s.push_back(make(i % 5));
        b->addChild(s.back(), i % 2);
    }
    CCTextureAtlas* atlas = b->getTextureAtlas();
    CCArray* descendants = b->getDescendants();
    atlas->retain();
    descendants->retain();
    for (int i : {1, 4, 0}) {
        s[i]->removeFromParentAndCleanup(true);
    }
    b->release();
    EXPECT_EQ(3u, atlas->getTotalQuads());
    ASSERT_EQ(3u, descendants->count());
    for (int i : {2, 3, 5}) {
        EXPECT_TRUE(descendants->containsObject(s[i])) << i;
        EXPECT_EQ(nullptr, s[i]->getBatchNode()) << i;
    }
    s[2]->setOpacity(10); // no longer batched: draws on its own
    descendants->release();
    atlas->release();
}
