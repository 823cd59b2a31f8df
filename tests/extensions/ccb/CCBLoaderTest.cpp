/*
 * Reads small layouts and checks what their property blocks leave on the nodes: positions and
 * sizes by type, skipped or unknown properties, base values for animation and the settings
 * particular to a class. Most tests go through readRoot, which wraps the properties written by a
 * callback in a file with a single node. That root is measured against a container of 480 x 320.
 * The loader library is also checked directly, and the last test replaces the application to
 * change the resolution scale.
 */
#include <gtest/gtest.h>

#include "CCBTestSupport.h"
#include "CCControlButton.h"
#include "CCLayer.h"
#include "CCParticleSystemQuad.h"
#include "CCScrollView.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class LoaderTest : public ::testing::Test
{
protected:
    DirectorHarness harness;
};

// A root of the class with the properties written by fill (count given).
template <typename F> CCNode* readRoot(const std::string& cls, int count, F fill, int extra = 0)
{
    // fill runs between the property counts and the child count, so it must write exactly count +
    // extra properties. With a different number the reader would take property bytes for the child
    // count, or the reverse.
    LayoutFileBuilder b;
    b.sequences(0).autoPlay(-1).node(cls).props(count, extra);
    fill(b);
    b.children(0);
    return readLayout(b.bytes());
}

// Types 1, 2 and 3 measure from the top left, top right and bottom right corner: y = 10 from the
// top of 320 gives 310. Type 4 is a percentage cut to whole units, so 50% of 101 gives 50 and not
// 50.5. Type 5 follows the resolution scale, which is 1 here, and the unknown type 9 gives 0, 0.
TEST_F(LoaderTest, PositionTypesInTheParent)
{
    struct Row { float x, y; int type; float w, h; float ex, ey; };
    const Row rows[] = {
        {10, 10, 1, 480, 320, 10, 310}, {10, 10, 2, 480, 320, 470, 310}, {10, 10, 3, 480, 320, 470, 10},
        {50, 25, 4, 101, 80, 50, 20},   {10, 20, 5, 480, 320, 10, 20},   {10, 20, 9, 480, 320, 0, 0},
    };
    for (const Row& r : rows) {
        LayoutFileBuilder b;
        // The parent's contentSize stands before its children in the file, so it is already set
        // when the child's position is worked out from it.
        b.sequences(0).autoPlay(-1).node("CCNode").props(1).size("contentSize", r.w, r.h, 0).children(1);
        b.node("CCNode").props(1).position("position", r.x, r.y, r.type).children(0);
        CCNode* root = readLayout(b.bytes());
        ASSERT_NE((CCNode*)NULL, root);
        CCPoint p = static_cast<CCNode*>(root->getChildren()->objectAtIndex(0))->getPosition();
        EXPECT_EQ(r.ex, p.x) << "type " << r.type;
        EXPECT_EQ(r.ey, p.y) << "type " << r.type;
    }
    // The root's percentages are of the size given to the read.
    CCNode* root = readRoot("CCNode", 1, [](LayoutFileBuilder& b) { b.position("position", 50, 50, 4); });
    EXPECT_EQ(240.0f, root->getPosition().x);
    EXPECT_EQ(160.0f, root->getPosition().y);
}

// Type 2 is what remains of the container: 480 - 20 = 460 and 320 - 40 = 280. Type 3 takes a
// percentage for the width alone, 50% of 480 = 240, and keeps the height of 7 as stored.
TEST_F(LoaderTest, SizeTypes)
{
    CCNode* a = readRoot("CCNode", 1, [](LayoutFileBuilder& b) { b.size("contentSize", 20, 40, 2); });
    EXPECT_EQ(460.0f, a->getContentSize().width);
    EXPECT_EQ(280.0f, a->getContentSize().height);
    CCNode* c = readRoot("CCNode", 1, [](LayoutFileBuilder& b) { b.size("contentSize", 50, 7, 3); });
    EXPECT_EQ(240.0f, c->getContentSize().width);
    EXPECT_EQ(7.0f, c->getContentSize().height);
}

// With the platform byte at 1 the value of "visible" is read and dropped, so the node stays
// visible. Position and scale still take effect despite the same byte.
TEST_F(LoaderTest, PlatformByteSkipsHandlersButNotParsers)
{
    CCNode* n = readRoot("CCNode", 3, [](LayoutFileBuilder& b) {
        b.check("visible", false, 1).position("position", 5, 6, 0, 1).scaleLock("scale", 2, 3, 0, 1);
    });
    EXPECT_TRUE(n->isVisible());
    EXPECT_EQ(5.0f, n->getPosition().x);
    EXPECT_EQ(2.0f, n->getScaleX());
    EXPECT_EQ(3.0f, n->getScaleY());
}

// Neither kind of unknown ends the read: an unknown type and a name that a plain CCNode does not
// handle are each logged, and the tag between them is still set.
TEST_F(LoaderTest, UnknownTypesAndNames)
{
    LogCapture log;
    // Type 27 reads no value: the next property header comes right after.
    CCNode* n = readRoot("CCNode", 3, [](LayoutFileBuilder& b) {
        b.prop(27, "odd").integer("tag", 4).byteProp("opacity", 9);
    });
    ASSERT_NE((CCNode*)NULL, n);
    EXPECT_EQ(4, n->getTag());
    EXPECT_TRUE(log.contains("Unexpected property type: '27'!"));
    EXPECT_TRUE(log.contains("Unexpected property: 'opacity'!"));
}

TEST_F(LoaderTest, BaseValuesOfAnimatedProperties)
{
    LayoutFileBuilder b;
    b.sequences(1).sequence(1, "s", 0).autoPlay(-1);
    // Listing a property for a sequence is enough to make it animated, even with no keyframes.
    b.node("CCNode", 0, "", 1).animSeq(0, 2).animProp("position", 0, 0).animProp("contentSize", 1, 0);
    b.props(2).position("position", 10, 10, 1).size("contentSize", 3, 4, 0).children(0);
    CCBAnimationManager* m = NULL;
    CCNode* n = readLayout(b.bytes(), CCSizeMake(480, 320), NULL, &m);
    ASSERT_NE((CCNode*)NULL, n);
    CCArray* base = dynamic_cast<CCArray*>(m->getBaseValue(n, "position"));
    ASSERT_NE((CCArray*)NULL, base);
    // The base value keeps the numbers as the file stores them: 10 rather than the resolved y of
    // 310, followed by the position type 1. contentSize gets no base value although it is listed
    // too.
    EXPECT_EQ(10.0f, static_cast<CCBValue*>(base->objectAtIndex(1))->getFloatValue());
    EXPECT_EQ(1, static_cast<CCBValue*>(base->objectAtIndex(2))->getIntValue());
    EXPECT_EQ(NULL, m->getBaseValue(n, "contentSize"));
}

TEST_F(LoaderTest, RootCustomPropertiesListedThenCleared)
{
    LayoutFileBuilder b;
    // The second count is for custom properties. They follow the ordinary ones and still reach the
    // node's own handlers, which is why the tag is set.
    b.sequences(0).autoPlay(-1).node("CCNode").props(0, 1).integer("tag", 8).children(0);
    CCNode* n = readLayout(b.bytes());
    EXPECT_EQ(8, n->getTag());
    EXPECT_EQ(NULL, n->getUserObject());  // the top-level read clears the list
}

TEST_F(LoaderTest, BlockWithoutOwnerGivesNothing)
{
    // A control block with target type 2 and no owner adds no target.
    CCNode* n = readRoot("CCControlButton", 1, [](LayoutFileBuilder& b) {
        b.prop(25, "ccControl").str("onTap").uint(2).uint(32);
    });
    ASSERT_NE((CCNode*)NULL, n);
}

TEST_F(LoaderTest, DefaultLibrary)
{
    CCNodeLoaderLibrary* lib = CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary();
    // The exact count together with the fourteen different names below fixes the whole set, so a
    // loader added to the defaults has to be added here too.
    EXPECT_EQ(14u, lib->count());
    const char* names[] = {"CCNode", "CCLayer", "CCLayerColor", "CCLayerGradient", "CCSprite", "CCLabelBMFont",
                           "CCLabelTTF", "CCScale9Sprite", "CCScrollView", "CCBFile", "CCMenu", "CCMenuItemImage",
                           "CCControlButton", "CCParticleSystemQuad"};
    for (const char* name : names) {
        EXPECT_NE((CCNodeLoader*)NULL, lib->getCCNodeLoader(CCString::create(name))) << name;
    }
    EXPECT_EQ(NULL, lib->getCCNodeLoader(CCString::create("CCMenuItem")));
    EXPECT_EQ(NULL, lib->getCCNodeLoader(CCString::create("CCControl")));
    CCNodeLoader* first = lib->getCCNodeLoader(CCString::create("CCNode"));
    lib->registerCCNodeLoader("CCNode", CCNodeLoader::loader());
    // Registering a name again leaves the first loader in place; it does not replace it.
    EXPECT_EQ(first, lib->getCCNodeLoader(CCString::create("CCNode")));
}

TEST_F(LoaderTest, ClassLoaders)
{
    LogCapture log;
    CCLayer* layer = dynamic_cast<CCLayer*>(readRoot("CCLayer", 2, [](LayoutFileBuilder& b) {
        b.check("isMouseEnabled", true).check("isTouchEnabled", true);
    }));
    ASSERT_NE((CCLayer*)NULL, layer);
    EXPECT_TRUE(layer->isTouchEnabled());
    // Checked before the reads below add lines of their own: the mouse property is accepted
    // without a message.
    EXPECT_EQ(0u, log.count());

    CCScrollView* view = dynamic_cast<CCScrollView*>(readRoot("CCScrollView", 2, [](LayoutFileBuilder& b) {
        b.size("contentSize", 100, 50, 0).integer("direction", 7, 20);
    }));
    ASSERT_NE((CCScrollView*)NULL, view);
    // On a scroll view contentSize sets the size of the view.
    EXPECT_EQ(100.0f, view->getViewSize().width);
    EXPECT_EQ(kCCScrollViewDirectionBoth, view->getDirection());  // 7 refused

    CCParticleSystemQuad* ps = dynamic_cast<CCParticleSystemQuad*>(readRoot("CCParticleSystemQuad", 4,
        [](LayoutFileBuilder& b) {
            // The order matters: emitterMode 1 is already set when speed arrives, and speed
            // belongs to mode 0, so it is logged. The negative particle count does not stop the
            // read.
            b.floatVar("life", 2, 0.5f).integer("emitterMode", 1, 20).floatVar("speed", 3, 1).integer("totalParticles", -5);
        }));
    ASSERT_NE((CCParticleSystemQuad*)NULL, ps);
    EXPECT_EQ(2.0f, ps->getLife());
    EXPECT_EQ(0.5f, ps->getLifeVar());
    EXPECT_TRUE(log.contains("particle property speed needs emitter mode 0"));

    CCControlButton* button = dynamic_cast<CCControlButton*>(readRoot("CCControlButton", 3,
        [](LayoutFileBuilder& b) {
            // The number after the bar picks the control state: 1 is normal and 3 is disabled, as
            // the titles checked below show.
            b.text("title|1", "normal", 24).text("title|3", "off", 24).spriteFrame("backgroundSpriteFrame|2", "", "");
        }));
    ASSERT_NE((CCControlButton*)NULL, button);
    EXPECT_STREQ("off", button->getTitleForState(CCControlStateDisabled)->getCString());
    EXPECT_STREQ("normal", button->getTitleForState(CCControlStateNormal)->getCString());
}

// A suite of its own, since gtest does not allow TEST and TEST_F under one suite name. The tablet
// doubles the scale: position type 5 turns 10, 20 into 20, 40, and scale type 1 turns 1.5, 2 into
// 3, 4.
TEST(LoaderTablet, ResolutionScaleOnTheTablet)
{
    struct Tablet : TestApplication
    {
        TargetPlatform getTargetPlatform() override { return kTargetIpad; }
    } app;
    EXPECT_EQ(2.0f, CCBReader::getResolutionScale());
    CCNode* n = readRoot("CCNode", 2, [](LayoutFileBuilder& b) {
        b.position("position", 10, 20, 5).scaleLock("scale", 1.5f, 2, 1);
    });
    ASSERT_NE((CCNode*)NULL, n);
    EXPECT_EQ(20.0f, n->getPosition().x);
    EXPECT_EQ(40.0f, n->getPosition().y);
    EXPECT_EQ(3.0f, n->getScaleX());
    EXPECT_EQ(4.0f, n->getScaleY());
}

} // namespace
