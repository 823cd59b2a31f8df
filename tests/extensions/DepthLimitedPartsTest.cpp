// Widgets that build nodes of their own below themselves (a background
// sprite's batch node and pieces, a button's state parts, a scroll view's
// container): where the tree would pass the depth limit, the widget keeps
// what it had and says so in the log; one level higher it takes the new.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../engine2d/textures/TextureTestFixture.h"
#include "CCControlButton.h"
#include "CCLabelTTF.h"
#include "CCScale9Sprite.h"
#include "CCScrollView.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "ExtTestSupport.h"
#include "LogCapture.h"
#include "NodeChains.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// The deepest a node may be.
const unsigned int kLastDepth = kCCNodeMaxTreeDepth - 1;

class DepthLimitedPartsTest : public TextureTest
{
};

TEST_F(DepthLimitedPartsTest, ABackgroundSpriteKeepsItsPiecesWhenNewOnesWouldPassTheLimit)
{
    CCTexture2D* tex = makeWhiteTexture(6, 6);
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(tex, CCRect(0, 0, 6, 6));
    const CCRect rect(0, 0, 6, 6);
    struct Row
    {
        const char* name;
        std::function<bool(CCScale9Sprite*)> call;   // false: the call reported a failure
    };
    const std::vector<Row> rows = {
        {"setSpriteFrame", [frame](CCScale9Sprite* s) { s->setSpriteFrame(frame); return true; }},
        {"initWithSpriteFrame", [frame](CCScale9Sprite* s) { return s->initWithSpriteFrame(frame); }},
        {"initWithBatchNode",
         [tex, rect](CCScale9Sprite* s) {
             return s->initWithBatchNode(CCSpriteBatchNode::createWithTexture(tex, 9), rect, CCRectZero);
         }},
        {"updateWithBatchNode",
         [tex, rect](CCScale9Sprite* s) {
             return s->updateWithBatchNode(CCSpriteBatchNode::createWithTexture(tex, 9), rect, false, CCRectZero);
         }},
    };
    for (const Row& row : rows) {
        // One level above the last: the batch node would fit, its pieces not.
        for (unsigned int depth : {kLastDepth - 1, kLastDepth - 2}) {
            SCOPED_TRACE(std::string(row.name) + " at depth " + std::to_string(depth));
            CCScale9Sprite* s = CCScale9Sprite::create();
            CCNode* top = hangBelowChain(depth, s);
            LogCapture log;
            const bool reported = row.call(s);
            if (depth == kLastDepth - 1) {
                EXPECT_EQ(0u, s->getChildrenCount());
                EXPECT_EQ(nullptr, s->getBatchNode());
                EXPECT_TRUE(log.contains("depth limit"));
                EXPECT_FALSE(reported && std::string(row.name) != "setSpriteFrame") << "a refusal is no success";
            } else {
                EXPECT_TRUE(reported);
                ASSERT_EQ(1u, s->getChildrenCount());
                EXPECT_EQ(s, s->getBatchNode()->getParent());
                EXPECT_EQ(9u, s->getBatchNode()->getChildrenCount());
            }
            top->removeAllChildrenWithCleanup(true);
        }
    }
}

TEST_F(DepthLimitedPartsTest, AButtonKeepsItsStatePartWhenTheTreeRefusesTheNewOne)
{
    CCTexture2D* tex = makeWhiteTexture(6, 6);
    CCScale9Sprite* background = CCScale9Sprite::create();
    background->initWithBatchNode(CCSpriteBatchNode::createWithTexture(tex, 9), CCRect(0, 0, 6, 6), CCRectZero);
    CCControlButton* button = CCControlButton::create(CCLabelTTF::create("a", "Arial", 12), background);
    ASSERT_NE(nullptr, button);
    const unsigned int height = button->getSubtreeHeight();
    CCNode* top = hangBelowChain(kLastDepth - height, button);   // its deepest node at the last depth
    // A background one level higher than the one the button has.
    CCScale9Sprite* taller = CCScale9Sprite::create();
    taller->initWithBatchNode(CCSpriteBatchNode::createWithTexture(tex, 9), CCRect(0, 0, 6, 6), CCRectZero);
    CCNode* extra = CCNode::create();
    CCNode* tip = CCNode::create();
    extra->addChild(tip);
    tip->addChild(CCNode::create());
    taller->addChild(extra);
    ASSERT_GT(taller->getSubtreeHeight(), background->getSubtreeHeight());
    {
        LogCapture log;
        button->setBackgroundSpriteForState(taller, CCControlStateNormal);
        EXPECT_TRUE(log.contains("depth limit"));
    }
    EXPECT_EQ(background, button->getBackgroundSpriteForState(CCControlStateNormal));
    EXPECT_EQ(button, background->getParent());
    EXPECT_EQ(nullptr, taller->getParent());
    // A title label too tall, likewise.
    CCNode* title = button->getTitleLabelForState(CCControlStateNormal);
    CCLabelTTF* tallTitle = CCLabelTTF::create("b", "Arial", 12);
    CCNode* chain = CCNode::create();
    CCNode* link = chain;
    for (unsigned int i = 0; i < height; ++i) {
        CCNode* n = CCNode::create();
        link->addChild(n);
        link = n;
    }
    tallTitle->addChild(chain);
    button->setTitleLabelForState(tallTitle, CCControlStateNormal);
    EXPECT_EQ(title, button->getTitleLabelForState(CCControlStateNormal));
    EXPECT_EQ(nullptr, tallTitle->getParent());
    // Without the extra levels both are taken.
    taller->removeChild(extra, true);
    button->setBackgroundSpriteForState(taller, CCControlStateNormal);
    EXPECT_EQ(taller, button->getBackgroundSpriteForState(CCControlStateNormal));
    EXPECT_EQ(button, taller->getParent());
    top->removeAllChildrenWithCleanup(true);
}

TEST_F(DepthLimitedPartsTest, AScrollViewKeepsItsContainerWhenTheTreeRefusesTheNewOne)
{
    CCScrollView* view = CCScrollView::create(CCSize(10, 10));
    ASSERT_NE(nullptr, view);
    CCNode* container = view->getContainer();
    CCNode* top = hangBelowChain(kLastDepth - 1, view);   // the container at the last depth
    CCNode* taller = CCNode::create();
    taller->addChild(CCNode::create());
    {
        LogCapture log;
        view->setContainer(taller);
        EXPECT_TRUE(log.contains("depth limit"));
    }
    EXPECT_EQ(container, view->getContainer());
    EXPECT_EQ(view, container->getParent());
    EXPECT_EQ(nullptr, taller->getParent());
    CCNode* flat = CCNode::create();
    view->setContainer(flat);
    EXPECT_EQ(flat, view->getContainer());
    EXPECT_EQ(view, flat->getParent());
    top->removeAllChildrenWithCleanup(true);
}

} // namespace
