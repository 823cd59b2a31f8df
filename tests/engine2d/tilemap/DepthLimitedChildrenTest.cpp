// Nodes that the engine makes and puts below a node of its own (a layer's
// tile sprite, a menu item's image or label, a label's outline): at the
// depth limit each is refused before anything keeps, lists or indexes it,
// and the node stays as it was; one level higher the same call goes through.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../textures/TextureTestFixture.h"
#include "CCLabelTTF.h"
#include "CCMenuItemImage.h"
#include "CCLayerMultiplex.h"
#include "CCMenuItemLabel.h"
#include "CCMenuItemToggle.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"
#include "CCTMXLayer.h"
#include "CCTMXTiledMap.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "LogCapture.h"
#include "NodeChains.h"
#include "TMXFixtures.h"

using namespace engine2d;

namespace {

// The deepest a node may be: a child of it would pass the limit.
const unsigned int kLastDepth = kCCNodeMaxTreeDepth - 1;

// Gives the tests a 16 x 8 image and maps built on it. With 8 x 8 tiles that image holds two
// tiles, and GID 1, the one map() puts in every cell, is the first of them.
class DepthLimitedChildrenTest : public TextureTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The image then takes the name that map() writes into
        // its tileset and that the menu item test looks up through root.
        TextureTest::SetUp();
        writeSolidPng("tiles.png", 16, 8, 200, 100, 50);
    }

    // Builds a w x h map with the single layer "a". No cell is empty, so the layer starts with
    // exactly w * h quads: 20 for the 5 x 4 map used below. The second argument is the folder in
    // which "tiles.png" is looked up.
    CCTMXTiledMap* map(int w, int h)
    {
        std::vector<uint32_t> gids(w * h, 1);
        const std::string text = tmx::map("orthogonal", w, h, 8, 8,
                                          tmx::tileset("tiles.png", 8, 8) + tmx::layer("a", w, h, gids, "zlib"));
        return CCTMXTiledMap::createWithXML(text.c_str(), root.path().c_str());
    }
};

// tileAt() makes a sprite for a tile on demand and adds it as a child of the layer. The test
// checks that a refusal leaves the child list, the descendants and the atlas agreeing with each
// other, and that the tiles can still be removed afterwards.
TEST_F(DepthLimitedChildrenTest, ALayerAtTheLimitMakesNoTileSpriteAndKeepsNoneOfThem)
{
    const int w = 5, h = 4;
    // The layer at the last depth (refused), and one level higher (taken).
    for (unsigned int layerDepth : {kLastDepth, kLastDepth - 1}) {
        SCOPED_TRACE(layerDepth);
        CCTMXTiledMap* m = map(w, h);
        ASSERT_NE(nullptr, m);
        CCTMXLayer* layer = m->layerNamed("a");
        ASSERT_NE(nullptr, layer);
        // The layer is a child of the map, so the map hangs one level above the depth wanted for
        // the layer. The assertion on the next line guards this sum.
        CCNode* top = hangBelowChain(layerDepth - 1, m);
        ASSERT_EQ(layerDepth, layer->getTreeDepth());
        const bool refused = layerDepth == kLastDepth;

        LogCapture log;
        // The second pass asks for the same tiles again. Taken sprites must be reused, so the
        // counts below stay at 20 and not 40; refused ones must be refused again without leaving
        // anything behind.
        for (int pass = 0; pass < 2; ++pass) {
            for (int x = 0; x < w; ++x) {
                for (int y = 0; y < h; ++y) {
                    CCSprite* tile = layer->tileAt(CCPoint((float)x, (float)y));
                    if (refused) {
                        EXPECT_EQ(nullptr, tile);
                    } else {
                        ASSERT_NE(nullptr, tile);
                        EXPECT_EQ(layer, tile->getParent());
                    }
                }
            }
        }
        EXPECT_EQ(refused, log.contains("depth limit"));
        const unsigned int sprites = refused ? 0 : (unsigned int)(w * h);
        EXPECT_EQ(sprites, layer->getChildrenCount());
        EXPECT_EQ(sprites, layer->getDescendants()->count()) << "the layer lists only sprites in its tree";
        // The quads number 20 in both cases: a tile whose sprite was refused is still drawn from
        // the atlas.
        EXPECT_EQ((unsigned int)(w * h), layer->getTextureAtlas()->getTotalQuads());

        // Every tile removed: no quad is left to draw, and a sprite handed
        // out before draws nothing back.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                // Removal has to work for tiles with a sprite and for those that never got one; in
                // both cases the quad must go.
                layer->removeTileAt(CCPoint((float)x, (float)y));
            }
        }
        EXPECT_EQ(0u, layer->getChildrenCount());
        EXPECT_EQ(0u, layer->getDescendants()->count());
        EXPECT_EQ(0u, layer->getTextureAtlas()->getTotalQuads());
        top->removeAllChildrenWithCleanup(true);
    }
}

// Runs each setter on a new item, once where a child no longer fits and once one level higher. The
// getter is checked as well as the child count, because the item keeps its image in a slot of its
// own besides the child list.
TEST_F(DepthLimitedChildrenTest, MenuItemsKeepTheirImagesAndLabelsWhenTheTreeRefusesNewOnes)
{
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(root.file("tiles.png").c_str());
    ASSERT_NE(nullptr, texture);
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(texture, CCRect(0, 0, 8, 8));
    using Slot = std::function<CCNode*(CCMenuItemImage*)>;
    using Set = std::function<void(CCMenuItemImage*)>;
    // Pairs a setter with the getter for the slot it fills, so that one loop can check them all.
    struct Row
    {
        const char* name;
        Set set;
        Slot slot;
    };
    const std::vector<Row> rows = {
        {"setNormalSpriteFrame", [frame](CCMenuItemImage* i) { i->setNormalSpriteFrame(frame); },
         [](CCMenuItemImage* i) { return i->getNormalImage(); }},
        {"setSelectedSpriteFrame", [frame](CCMenuItemImage* i) { i->setSelectedSpriteFrame(frame); },
         [](CCMenuItemImage* i) { return i->getSelectedImage(); }},
        {"setDisabledSpriteFrame", [frame](CCMenuItemImage* i) { i->setDisabledSpriteFrame(frame); },
         [](CCMenuItemImage* i) { return i->getDisabledImage(); }},
        {"setNormalImage", [texture](CCMenuItemImage* i) { i->setNormalImage(CCSprite::createWithTexture(texture)); },
         [](CCMenuItemImage* i) { return i->getNormalImage(); }},
    };
    for (const Row& row : rows) {
        for (unsigned int itemDepth : {kLastDepth, kLastDepth - 1}) {
            SCOPED_TRACE(std::string(row.name) + " at depth " + std::to_string(itemDepth));
            CCMenuItemImage* item = CCMenuItemImage::create();
            ASSERT_NE(nullptr, item);
            // Here the item itself is at itemDepth, and its image would be at itemDepth + 1. At
            // kLastDepth that is kCCNodeMaxTreeDepth, which is refused.
            CCNode* top = hangBelowChain(itemDepth, item);
            ASSERT_EQ(itemDepth, item->getTreeDepth());
            LogCapture log;
            row.set(item);
            CCNode* image = row.slot(item);
            if (itemDepth == kLastDepth) {
                EXPECT_EQ(nullptr, image) << "a refused image is not kept";
                EXPECT_EQ(0u, item->getChildrenCount());
                EXPECT_TRUE(log.contains("depth limit"));
            } else {
                ASSERT_NE(nullptr, image);
                EXPECT_EQ(item, image->getParent());
            }
            top->removeAllChildrenWithCleanup(true);
        }
    }
}

// Replacing a label must be all or nothing: when the new one does not fit, the old one has to
// remain both the item's label and its child.
TEST_F(DepthLimitedChildrenTest, AMenuItemLabelKeepsItsLabelWhenTheTreeRefusesTheNewOne)
{
    CCLabelTTF* first = CCLabelTTF::create("a", "Arial", 12);
    ASSERT_NE(nullptr, first);
    CCMenuItemLabel* item = CCMenuItemLabel::create(first);
    // The levels below a label are measured, not assumed, so the test holds whatever children the
    // label makes for itself.
    const unsigned int height = first->getSubtreeHeight();
    // The deepest node below the label at the last depth.
    CCNode* top = hangBelowChain(kLastDepth - 1 - height, item);
    // A label of the same kind, one level higher than the first.
    CCLabelTTF* second = CCLabelTTF::create("b", "Arial", 12);
    ASSERT_EQ(height, second->getSubtreeHeight());
    CCNode* extra = CCNode::create();
    CCNode* last = extra;
    // The chain is extra plus `height` nodes below it, and it hangs one level under second. With a
    // height of 2 that makes three levels below second against two below first, so second is too
    // deep by exactly one.
    for (unsigned int i = 0; i < height; ++i) {
        CCNode* n = CCNode::create();
        last->addChild(n);
        last = n;
    }
    second->addChild(extra);
    LogCapture log;
    item->setLabel(second);
    EXPECT_TRUE(log.contains("depth limit"));
    // The getter and both parents are checked together: a swap that stopped halfway could leave
    // the item pointing at a label that is not in its tree.
    EXPECT_EQ(first, item->getLabel());
    EXPECT_EQ(item, first->getParent());
    EXPECT_EQ(nullptr, second->getParent());
    // Without the extra level it is taken.
    second->removeChild(extra, true);
    // The same label is offered again, which shows that the refusal left it usable and that only
    // its height was in the way.
    item->setLabel(second);
    EXPECT_EQ(second, item->getLabel());
    EXPECT_EQ(item, second->getParent());
    top->removeAllChildrenWithCleanup(true);
}

TEST_F(DepthLimitedChildrenTest, ATogglesOrMultiplexsHiddenChildThatGrewTooDeepIsNotShown)
{
    // Each row: a node with two children of which the first is shown; the
    // second grows one level while hidden; `show` asks for the second.
    struct Row
    {
        const char* name;
        // The first node becomes index 0, the one shown at the start; the second becomes index 1
        // and stays outside the tree until `show` selects it.
        std::function<CCNode*(CCNode*, CCNode*)> make;   // (first, second) -> holder
        std::function<void(CCNode*)> show;
        std::function<CCNode*()> child;
    };
    const std::vector<Row> rows = {
        {"CCMenuItemToggle::setSelectedIndex",
         [](CCNode* a, CCNode* b) {
             CCMenuItemToggle* t = CCMenuItemToggle::create(static_cast<CCMenuItem*>(a));
             t->addSubItem(static_cast<CCMenuItem*>(b));
             return (CCNode*)t;
         },
         [](CCNode* t) { static_cast<CCMenuItemToggle*>(t)->setSelectedIndex(1); },
         []() { return (CCNode*)CCMenuItem::create(); }},
        {"CCLayerMultiplex::switchTo",
         [](CCNode* a, CCNode* b) {
             // NULL ends the variable list of layers.
             CCLayerMultiplex* m = CCLayerMultiplex::create(static_cast<CCLayer*>(a), NULL);
             m->addLayer(static_cast<CCLayer*>(b));
             return (CCNode*)m;
         },
         [](CCNode* m) { static_cast<CCLayerMultiplex*>(m)->switchTo(1); },
         []() { return (CCNode*)CCLayer::create(); }},
    };
    for (const Row& row : rows) {
        // The run without growth is the control: the same switch at the same depth succeeds, so
        // the extra level alone causes the refusal.
        for (bool grown : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (grown ? " (grown)" : ""));
            CCNode* first = row.child();
            CCNode* second = row.child();
            CCNode* holder = row.make(first, second);
            ASSERT_EQ(holder, first->getParent());
            // The shown child at the last depth.
            CCNode* top = hangBelowChain(kLastDepth - 1, holder);
            ASSERT_EQ(kLastDepth, first->getTreeDepth());
            if (grown) {
                // This is accepted because second has no parent yet, and its depth counts only
                // from itself. Once second took the place at kLastDepth, its child would be one
                // level past the last allowed depth, so the check has to come at the switch.
                second->addChild(CCNode::create());
            }
            LogCapture log;
            row.show(holder);
            if (grown) {
                EXPECT_TRUE(log.contains("depth limit"));
                // A refused switch must not leave the holder with nothing shown.
                EXPECT_EQ(holder, first->getParent()) << "the shown child stays";
                EXPECT_EQ(nullptr, second->getParent());
            } else {
                EXPECT_EQ(holder, second->getParent());
                EXPECT_EQ(nullptr, first->getParent());
            }
            top->removeAllChildrenWithCleanup(true);
        }
    }
}

TEST_F(DepthLimitedChildrenTest, ALabelTooDeepForItsOutlineShowsItsTextWithoutOne)
{
    // With the global stroke switched off no outline would be made, and neither depth would test
    // anything.
    ASSERT_TRUE(CCLabelTTF::m_globalStrokeEnable);
    // The outline is a render texture with a sprite: two levels below.
    for (unsigned int depth : {kLastDepth - 1, kLastDepth - 2}) {
        SCOPED_TRACE(depth);
        CCLabelTTF* label = CCLabelTTF::create("", "Arial", 12);
        CCNode* top = hangBelowChain(depth, label);
        LogCapture log;
        // The text is set only after the label hangs in the chain, so the outline is made at the
        // depth under test.
        label->setString("text");
        EXPECT_NE(nullptr, label->getTexture()) << "the text is shown";
        if (depth == kLastDepth - 1) {
            // At kLastDepth - 1 the render texture alone would fit, but its sprite would not. The
            // count of 0 shows that no half-built outline remains.
            EXPECT_EQ(0u, label->getChildrenCount());
            EXPECT_TRUE(log.contains("depth limit"));
        } else {
            // Only the render texture is a direct child of the label; the sprite is below that, at
            // kLastDepth, and so it is not counted here.
            EXPECT_EQ(1u, label->getChildrenCount()) << "the outline";
        }
        top->removeAllChildrenWithCleanup(true);
    }
}

} // namespace
