#include <gtest/gtest.h>

#include "CCBMFontConfiguration.h"
#include "CCDirector.h"
#include "CCFramePacedClock.h"
#include "CCManualClock.h"
#include "CCLabelTTF.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "LabelTestFixture.h"

using namespace engine2d;

namespace {

TEST(StatsLabelTest, ThreeLabelsStackAtTheBottomLeft)
{
    DirectorHarness h(800, 480);
    CCDirector* director = h.director();
    CCLabelTTF* labels[3] = {director->getFPSLabel(), director->getSPFLabel(), director->getDrawsLabel()};
    const char* texts[3] = {"00.0", "0.000", "000"};
    const float rows[3] = {1, 3, 5};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(nullptr, labels[i]) << i;
        EXPECT_STREQ(texts[i], labels[i]->getString());
        EXPECT_STREQ("Arial", labels[i]->getFontName());
        // 24 points on a 320-point screen, in proportion.
        EXPECT_FLOAT_EQ(36, labels[i]->getFontSize());
        CCSize size = labels[i]->getContentSize();
        CCPoint origin = director->getVisibleOrigin();
        EXPECT_FLOAT_EQ(origin.x + size.width / 2, labels[i]->getPosition().x) << i;
        EXPECT_FLOAT_EQ(origin.y + rows[i] * size.height / 2, labels[i]->getPosition().y) << i;
    }
    // Attaching again (a new design size) makes new labels.
    h.view()->setDesignResolutionSize(400, 240, kResolutionShowAll);
    EXPECT_NE(labels[0], director->getFPSLabel());
    EXPECT_FLOAT_EQ(18, director->getFPSLabel()->getFontSize());
}

TEST(StatsLabelTest, TheTextsRefreshEveryTenthOfASecond)
{
    DirectorHarness h(800, 480);
    CCDirector* director = h.director();
    h.show(CCScene::create());
    director->setDisplayStats(true);
    // Six frames of 1/60 s are not yet more than a tenth of a second.
    h.ticks(6);
    EXPECT_STREQ("00.0", director->getFPSLabel()->getString());
    h.ticks(2);
    EXPECT_STREQ("60.0", director->getFPSLabel()->getString());
    EXPECT_STREQ("0.000", director->getSPFLabel()->getString());
    // The draw count of the frame before, four characters wide.
    EXPECT_EQ(4u, strlen(director->getDrawsLabel()->getString()));
    EXPECT_EQ(0u, g_uNumberOfDraws);
    director->setDisplayStats(false);
}

// A node whose drawing takes the given time on a clock.
class SlowNode : public CCNode
{
public:
    SlowNode(CCManualClock* clock, double seconds) : m_clock(clock), m_seconds(seconds) {}
    void visit() override
    {
        m_clock->advance(m_seconds);
        CCNode::visit();
    }

private:
    CCManualClock* m_clock;
    double m_seconds;
};

// The seconds a frame are the time the frame's work took: on a frame-paced
// clock (a run of --frames N), which stands still while a frame is made,
// they are measured on its real clock, not read as 0.000.
TEST(StatsLabelTest, TheSecondsAFrameAreTheFramesWorkOnAFramePacedClockToo)
{
    DirectorHarness h(800, 480);
    CCDirector* director = h.director();
    CCManualClock real(100.0);
    CCScene* scene = CCScene::create();
    SlowNode* slow = new SlowNode(&real, 0.004);
    scene->addChild(slow);
    slow->release();
    h.show(scene);
    director->setDisplayStats(true);
    CCFramePacedClock paced(h.clock.now(), true, &real);
    CCClock::setSource(&paced);
    for (int i = 0; i < 8; ++i) {
        paced.sleep(1.0 / 60);
        director->mainLoop();
    }
    CCClock::setSource(&h.clock);
    EXPECT_STREQ("60.0", director->getFPSLabel()->getString());
    EXPECT_STREQ("0.004", director->getSPFLabel()->getString());
    director->setDisplayStats(false);
}

TEST(StatsLabelTest, PurgesDropTheFontCache)
{
    TempDir root;
    root.write("f.fnt", "info face=\"T\" padding=0,0,0,0\ncommon lineHeight=8 scaleW=8 scaleH=8 pages=1\n"
                        "page id=0 file=\"f.png\"\n");
    CCFileUtils::setResourceRoot(root.path().c_str());
    DirectorHarness h(800, 480);
    CCBMFontConfiguration* first = FNTConfigLoadFile("f.fnt");
    ASSERT_NE(nullptr, first);
    first->retain();
    EXPECT_EQ(first, FNTConfigLoadFile("f.fnt"));
    h.director()->purgeCachedData();
    CCBMFontConfiguration* second = FNTConfigLoadFile("f.fnt");
    EXPECT_NE(first, second);
    first->release();
    FNTConfigRemoveCache();
    CCFileUtils::setResourceRoot(NULL);
}

} // namespace
