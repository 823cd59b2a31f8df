#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

#include "CCDrawingPrimitives.h"
#include "CCLayer.h"
#include "CCPointExtension.h"
#include "CCRenderTexture.h"
#include "CCScrollView.h"
#include "CCTouchDispatcher.h"
#include "ExtTestSupport.h"
#include "GLTestContext.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class CountingDelegate : public CCScrollViewDelegate
{
public:
    void scrollViewDidScroll(CCScrollView*) override { ++scrolls; }
    void scrollViewDidZoom(CCScrollView*) override { ++zooms; }
    int scrolls = 0;
    int zooms = 0;
};

// A 100 x 100 view at (100, 100) over 300 x 300 content, on the stage.
class ScrollViewTest : public ::testing::Test
{
protected:
    ScrollViewTest()
    {
        view = CCScrollView::create(CCSizeMake(100, 100));
        view->setPosition(ccp(100, 100));
        view->setContentSize(CCSizeMake(300, 300));
        stage.scene->addChild(view);
    }

    void drag(float x0, float y0, std::initializer_list<CCPoint> moves, bool end = true)
    {
        stage.touch('b', 0, x0, y0);
        CCPoint last(x0, y0);
        for (const CCPoint& p : moves) {
            stage.touch('m', 0, p.x, p.y);
            last = p;
        }
        if (end) {
            stage.touch('e', 0, last.x, last.y);
        }
    }

    CCPoint offset() { return view->getContentOffset(); }

    WidgetStage stage;
    ScopedScriptEngine engine;
    CCScrollView* view;
};

TEST_F(ScrollViewTest, CreationDefaults)
{
    CCScrollView* v = CCScrollView::create();
    EXPECT_TRUE(CCSize(200, 200).equals(v->getViewSize()));
    ASSERT_NE(nullptr, v->getContainer());
    EXPECT_EQ(v, v->getContainer()->getParent());
    EXPECT_TRUE(CCPoint(0, 0).equals(v->getContainer()->getAnchorPoint()));
    EXPECT_FALSE(v->getContainer()->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(kCCScrollViewDirectionBoth, v->getDirection());
    EXPECT_TRUE(v->isBounceable());
    EXPECT_TRUE(v->isClippingToBounds());
    EXPECT_TRUE(v->isTouchEnabled());
    EXPECT_FLOAT_EQ(30, v->getTouchSA());
    EXPECT_EQ(0, v->getCurPaget());
    EXPECT_FALSE(v->isAutoAdjust());
    // The bounding box is the window; the content size is the container's.
    EXPECT_TRUE(CCSize(300, 300).equals(view->getContentSize()));
    EXPECT_FLOAT_EQ(100, view->boundingBox().size.width);
    EXPECT_TRUE(CCPoint(-200, -200).equals(view->minContainerOffset()));
    EXPECT_TRUE(CCPoint(20, 20).equals(view->getMaxInset()));
    EXPECT_TRUE(CCPoint(-220, -220).equals(view->getMinInset()));
}

TEST_F(ScrollViewTest, OffsetsAreClampedOnlyWithoutBouncing)
{
    view->setContentOffset(ccp(-500, 50));
    EXPECT_TRUE(CCPoint(-500, 50).equals(offset()));
    view->setBounceable(false);
    view->setContentOffset(ccp(-500, 50));
    EXPECT_TRUE(CCPoint(-200, 0).equals(offset()));
}

TEST_F(ScrollViewTest, ChildrenGoIntoTheContainer)
{
    CCNode* child = CCNode::create();
    child->setTag(7);
    view->addChild(child, 3);
    EXPECT_EQ(view->getContainer(), child->getParent());
    EXPECT_EQ(7, child->getTag());
    EXPECT_EQ(3, child->getZOrder());
    EXPECT_TRUE(CCPoint(0, 0).equals(child->getAnchorPoint()));

    CCNode* other = CCNode::create();
    view->setContainer(other);
    EXPECT_EQ(other, view->getContainer());
    EXPECT_EQ(1u, view->getChildrenCount());
    view->setContainer(NULL);
    EXPECT_EQ(other, view->getContainer());
    // The container itself may be set again while only the view holds it.
    stage.harness.tick();
    view->setContainer(view->getContainer());
    EXPECT_EQ(other, view->getContainer());
    EXPECT_EQ(view, other->getParent());
}

TEST_F(ScrollViewTest, NodeVisibility)
{
    CCNode* near = CCNode::create();
    near->setContentSize(CCSizeMake(10, 10));
    near->setPosition(ccp(50, 50));
    CCNode* far = CCNode::create();
    far->setContentSize(CCSizeMake(10, 10));
    far->setPosition(ccp(250, 250));
    view->addChild(near);
    view->addChild(far);
    EXPECT_TRUE(view->isNodeVisible(near));
    EXPECT_FALSE(view->isNodeVisible(far));
    view->setContentOffset(ccp(-200, -200));
    EXPECT_FALSE(view->isNodeVisible(near));
    EXPECT_TRUE(view->isNodeVisible(far));
}

TEST_F(ScrollViewTest, TheScrollHandlerHearsEveryOffsetChange)
{
    CountingDelegate delegate;
    view->setDelegate(&delegate);
    view->registerScriptHandler(5);
    EXPECT_EQ(0, view->getScriptHandler());
    view->setContentOffset(ccp(-10, 0));
    ASSERT_EQ(1u, engine->count("executeScrollViewEvent"));
    EXPECT_EQ(5, engine->last("executeScrollViewEvent").ints.at(0));
    EXPECT_EQ(1, delegate.scrolls);

    // Every frame of an animated scroll, until the move ends.
    engine->clear();
    view->setContentOffset(ccp(-100, -50), true);
    stage.harness.ticks(20);
    size_t frames = engine->count("executeScrollViewEvent");
    EXPECT_GE(frames, 8u);
    EXPECT_LE(frames, 11u);
    EXPECT_TRUE(CCPoint(-100, -50).equals(offset()));
    stage.harness.ticks(5);
    EXPECT_EQ(frames, engine->count("executeScrollViewEvent"));

    view->registerScriptHandler(6);
    EXPECT_EQ(5, engine->last("removeScriptHandler").ints.at(0));
    view->unregisterScriptHandler();
    EXPECT_EQ(6, engine->last("removeScriptHandler").ints.at(0));
    EXPECT_EQ(0, view->getScrollScriptHandler());
    view->setDelegate(NULL);
}

// A view entered by hand is held by its touch handler alone: it stops taking
// touches and is freed once the call is over, not halfway through it.
TEST_F(ScrollViewTest, AViewHeldOnlyByItsTouchHandlerStopsTakingTouches)
{
    CCScrollView* alone = CCScrollView::create(CCSizeMake(10, 10));
    alone->onEnter();
    stage.harness.tick();  // the pool lets go: the touch handler holds it
    ASSERT_TRUE(alone->isTouchEnabled());
    alone->setTouchEnabled(false);
}

TEST_F(ScrollViewTest, AHandlerMayRemoveItsView)
{
    stage.harness.tick();  // the scene holds the only reference
    view->registerScriptHandler(5);
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeScrollViewEvent") {
            view->removeFromParentAndCleanup(true);
        }
    });
    view->setContentOffset(ccp(-10, 0));
    EXPECT_EQ(1u, engine->count("executeScrollViewEvent"));
    // The destroyed view released its handler.
    EXPECT_EQ(1u, engine->count("removeScriptHandler"));
}

TEST_F(ScrollViewTest, DraggingPastTheEndStopsAtTheInsetAndSpringsBack)
{
    view->setDirection(kCCScrollViewDirectionHorizontal);
    drag(110, 150, {ccp(190, 150)}, false);
    EXPECT_TRUE(view->isDragging());
    EXPECT_TRUE(view->isTouchMoved());
    EXPECT_TRUE(CCPoint(20, 0).equals(offset()));
    stage.touch('e', 0, 190, 150);
    EXPECT_FALSE(view->isDragging());
    stage.harness.tick();   // the glide reaches the inset edge at once
    stage.harness.ticks(15); // and the view springs back over 0.15 s
    EXPECT_TRUE(CCPoint(0, 0).equals(offset()));
}

TEST_F(ScrollViewTest, AGlideSlowsDownAndEnds)
{
    view->setDirection(kCCScrollViewDirectionHorizontal);
    drag(150, 150, {ccp(140, 150)});
    EXPECT_FLOAT_EQ(-10, offset().x);
    stage.harness.tick();  // a new timer starts counting on its first tick
    float last = offset().x;
    int frames = 0;
    for (; frames < 100; ++frames) {
        stage.harness.tick();
        if (offset().x == last) {
            break;
        }
        last = offset().x;
    }
    // 10 x 0.95^n falls to 1 point or less after 45 steps.
    EXPECT_EQ(45, frames);
    EXPECT_NEAR(-10 - 10 * (1 - std::pow(0.95, 45)) / 0.05, offset().x, 0.01);
    EXPECT_EQ(0, offset().y);
}

TEST_F(ScrollViewTest, TwoFingersZoomWithinTheScaleRange)
{
    stage.touch('b', 0, 120, 150);
    stage.touch('b', 1, 160, 150);
    EXPECT_FALSE(view->isDragging());
    stage.touch('m', 1, 190, 150);
    EXPECT_FLOAT_EQ(1.0f, view->getZoomScale());
    // Both fingers at one point give no length to zoom by.
    stage.touch('e', 0, 120, 150);
    stage.touch('e', 1, 190, 150);
    stage.touch('b', 0, 150, 150);
    stage.touch('b', 1, 150, 150);
    stage.touch('m', 1, 180, 150);
    EXPECT_FLOAT_EQ(1.0f, view->getZoomScale());
    EXPECT_FALSE(std::isnan(offset().x));
    stage.touch('c', 0, 150, 150);
    stage.touch('c', 1, 180, 150);
    EXPECT_FALSE(view->isDragging());
    view->setZoomScale(3.0f);
    EXPECT_FLOAT_EQ(1.0f, view->getZoomScale());
}

TEST_F(ScrollViewTest, TouchesOutsideOrOnAHiddenViewAreRefused)
{
    stage.touch('b', 0, 50, 50);
    EXPECT_FALSE(view->isDragging());
    stage.touch('e', 0, 50, 50);
    view->setVisible(false);
    stage.touch('b', 0, 150, 150);
    EXPECT_FALSE(view->isDragging());
    stage.touch('e', 0, 150, 150);
    view->setVisible(true);
    stage.touch('b', 0, 150, 150);
    EXPECT_TRUE(view->isDragging());
    view->setTouchEnabled(false);
    EXPECT_FALSE(view->isDragging());
    stage.touch('e', 0, 150, 150);
}

TEST_F(ScrollViewTest, PageStops)
{
    view->setDirection(kCCScrollViewDirectionHorizontal);
    view->setContentSize(CCSizeMake(300, 100));
    view->setAdjustSpaces(100);
    const std::vector<CCPoint>& stops = view->getAdjustPoints();
    ASSERT_EQ(3u, stops.size());
    EXPECT_TRUE(CCPoint(0, 0).equals(stops[0]));
    EXPECT_TRUE(CCPoint(-100, 0).equals(stops[1]));
    EXPECT_TRUE(CCPoint(-200, 0).equals(stops[2]));
    EXPECT_TRUE(view->isAutoAdjust());
    view->setAdjustSpaces(100);
    EXPECT_EQ(6u, stops.size());
    // A step that never reaches the end adds the first stop alone.
    view->setAdjustSpaces(0);
    view->setAdjustSpaces(-5);
    EXPECT_EQ(8u, stops.size());

    view->setPage(2, false);
    EXPECT_EQ(2, view->getCurPaget());
    EXPECT_TRUE(CCPoint(-200, 0).equals(offset()));
    for (int bad : {-1, 8, 100}) {
        view->setPage(bad, false);
        EXPECT_EQ(2, view->getCurPaget());
        EXPECT_TRUE(CCPoint(-200, 0).equals(offset()));
    }
    view->previousPage(false);
    EXPECT_EQ(1, view->getCurPaget());
    // A stop outside the allowed offsets is refused.
    view->addAdjustPoints(ccp(-250, 0));
    view->setPage(8, false);
    EXPECT_EQ(1, view->getCurPaget());
}

TEST_F(ScrollViewTest, SwipesTurnPagesPastTheThreshold)
{
    struct Case
    {
        CCScrollViewDirection dir;
        float dx;
        int page;
        CCPoint offset;
    } cases[] = {
        {kCCScrollViewDirectionHorizontal, -31, 1, ccp(-100, 0)},
        {kCCScrollViewDirectionHorizontal, -30, 0, ccp(0, 0)},
        // No page before the first: left where the drag took it (the bounce limit).
        {kCCScrollViewDirectionHorizontal, 31, 0, ccp(20, 0)},
        {kCCScrollViewDirectionBoth, -31, 0, ccp(0, 0)},
    };
    for (const Case& c : cases) {
        view->setDirection(c.dir);
        view->setContentSize(CCSizeMake(300, 100));
        view->setContentOffset(ccp(0, 0));
        for (float x : {0.0f, -100.0f, -200.0f}) {
            view->addAdjustPoints(ccp(x, 0));
        }
        drag(150, 150, {ccp(150 + c.dx, 150)});
        stage.harness.ticks(15);
        EXPECT_EQ(c.page, view->getCurPaget()) << c.dx;
        EXPECT_TRUE(c.offset.equals(offset())) << c.dx << ": " << offset().x;
        EXPECT_FALSE(view->isDragging());
        view->removeFromParentAndCleanup(true);
        view = CCScrollView::create(CCSizeMake(100, 100));
        view->setPosition(ccp(100, 100));
        stage.scene->addChild(view);
    }
}

// Draws a full-screen colour inside the container: only the view's window
// shows it, also when the view is scaled away from the origin.
// A solid rectangle in the node's space, red over the whole screen by
// default.
class Filler : public CCNode
{
public:
    void draw() override { ccDrawSolidRect(from, to, colour); }
    CCPoint from = CCPoint(-500, -500);
    CCPoint to = CCPoint(500, 500);
    ccColor4F colour = ccColor4F{1, 0, 0, 1};
};

class ScrollViewClipTest : public ::testing::Test
{
protected:
    class FrameGrabber : public CCNode
    {
    public:
        void visit() override
        {
            pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
        }
        bool red(int x, int y) const
        {
            size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
            return pixels[i] > 200 && pixels[i + 1] < 50;
        }
        bool green(int x, int y) const
        {
            size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
            return pixels[i] < 50 && pixels[i + 1] > 200;
        }
        std::vector<uint8_t> pixels;
    };

    ScrollViewClipTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight, GLTestContext::kWidth, GLTestContext::kHeight)
    {
        grabber = new FrameGrabber();
        harness.director()->setNotificationNode(grabber);
        grabber->release();
    }
    ~ScrollViewClipTest() override { harness.director()->setNotificationNode(NULL); }

    DirectorHarness harness;
    FrameGrabber* grabber;
};

TEST_F(ScrollViewClipTest, DrawsOnlyInsideTheView)
{
    struct Case
    {
        float x, scale;
        // a point inside, two outside
        int ix, iy, ox, oy, px, py;
    } cases[] = {
        {20, 1.0f, 25, 25, 15, 25, 65, 25},
        // A 40 x 40 view at (40, 40) scaled 0.5 about its centre covers (50..70).
        {40, 0.5f, 60, 60, 30, 30, 75, 60},
    };
    for (const Case& c : cases) {
        CCScene* scene = CCScene::create();
        CCScrollView* v = CCScrollView::create(CCSizeMake(40, 40));
        v->setPosition(ccp(c.x, c.x));
        v->setScale(c.scale);
        Filler* f = new Filler();
        f->autorelease();
        v->addChild(f);
        scene->addChild(v);
        harness.show(scene);
        EXPECT_TRUE(grabber->red(c.ix, c.iy)) << c.scale;
        EXPECT_FALSE(grabber->red(c.ox, c.oy)) << c.scale;
        EXPECT_FALSE(grabber->red(c.px, c.py)) << c.scale;
    }
}

// A view whose size went negative or NaN (a setter from code that does not
// check) clips everything away instead of stopping on the rect's size check.
TEST_F(ScrollViewClipTest, AViewWithoutAreaClipsEverything)
{
    const CCSize sizes[] = {CCSizeMake(65535, -1000), CCSizeMake(-5, 40), CCSizeMake(NAN, 40)};
    for (const CCSize& size : sizes) {
        CCScene* scene = CCScene::create();
        CCScrollView* v = CCScrollView::create(CCSizeMake(40, 40));
        v->setPosition(ccp(20, 20));
        v->setViewSize(size);
        Filler* f = new Filler();
        f->autorelease();
        v->addChild(f);
        scene->addChild(v);
        harness.show(scene);
        EXPECT_FALSE(grabber->red(25, 25)) << size.width << " x " << size.height;
        EXPECT_FALSE(grabber->red(5, 5)) << size.width << " x " << size.height;
    }
}

// A view inside another one's container draws only where both windows
// overlap, and what the outer view draws after it is still clipped to the
// outer window: the inner clip is cut from the outer one and the outer one
// comes back after it.
TEST_F(ScrollViewClipTest, AViewInsideAnotherClipsToBothAndTheOuterClipComesBack)
{
    CCScene* scene = CCScene::create();
    // The outer window covers (20..60), the inner one (50..90).
    CCScrollView* outer = CCScrollView::create(CCSizeMake(40, 40));
    outer->setPosition(ccp(20, 20));
    CCScrollView* inner = CCScrollView::create(CCSizeMake(40, 40));
    inner->setPosition(ccp(30, 30));
    Filler* red = new Filler();
    red->autorelease();
    inner->addChild(red);
    outer->addChild(inner);
    // Drawn after the inner view: green over (0..45) on both axes.
    Filler* green = new Filler();
    green->autorelease();
    green->from = CCPoint(-20, -20);
    green->to = CCPoint(25, 25);
    green->colour = ccColor4F{0, 1, 0, 1};
    outer->addChild(green, 1);
    scene->addChild(outer);
    harness.show(scene);

    EXPECT_TRUE(grabber->red(55, 55));     // both windows
    EXPECT_FALSE(grabber->red(75, 75));    // the inner window alone
    EXPECT_FALSE(grabber->red(55, 75));
    EXPECT_TRUE(grabber->green(25, 25));   // the outer window
    EXPECT_FALSE(grabber->green(10, 10));  // outside it, after the inner view
    EXPECT_FALSE(grabber->green(10, 30));

    // Without clipping of its own the inner view draws within the outer
    // window still.
    inner->setClippingToBounds(false);
    harness.tick();
    EXPECT_TRUE(grabber->red(35, 55));
    EXPECT_FALSE(grabber->red(75, 75));
    EXPECT_FALSE(grabber->red(10, 55));
}

// The red pixels' bounding box, [x0, x1) x [y0, y1), in a w x h read-back;
// all zeros when there are none.
struct Box
{
    int x0, y0, x1, y1;
    bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "(" << b.x0 << ", " << b.y0 << ") - (" << b.x1 << ", " << b.y1 << ")";
}
Box redBox(const std::vector<uint8_t>& px, int w, int h)
{
    Box b{w, h, 0, 0};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const size_t i = ((size_t)y * w + x) * 4;
            if (px[i] > 200 && px[i + 1] < 50) {
                b = Box{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
            }
        }
    }
    return b.x1 > 0 ? b : Box{0, 0, 0, 0};
}

// A view drawn into a render texture (as the transitions capture scenes)
// clips the same part of the scene as it does on the screen, also with a
// window scaled from the design size: the clip is in the pixels of the
// target drawn into (one a point in the texture), not the window's (two a
// point here). A view inside another one still clips to both there, and the
// clip is off again after the texture.
TEST(ScrollViewTargetClipTest, AViewInARenderTextureClipsTheSameAreaAsOnTheScreen)
{
    // A 64 x 64 design in the 128 x 128 window.
    DirectorHarness harness(64, 64, GLTestContext::kWidth, GLTestContext::kHeight);
    struct Case
    {
        const char* what;
        bool nested;
        Box design;
    } cases[] = {
        {"an 8 x 8 view at (8, 8)", false, {8, 8, 16, 16}},
        // The outer window covers (8..24), the inner one (16..32).
        {"a view inside another", true, {16, 16, 24, 24}},
    };
    for (const Case& c : cases) {
        CCScene* scene = CCScene::create();
        CCScrollView* v = CCScrollView::create(c.nested ? CCSizeMake(16, 16) : CCSizeMake(8, 8));
        v->setPosition(ccp(8, 8));
        CCNode* parent = v;
        if (c.nested) {
            CCScrollView* inner = CCScrollView::create(CCSizeMake(16, 16));
            inner->setPosition(ccp(8, 8));
            v->addChild(inner);
            parent = inner;
        }
        Filler* f = new Filler();
        f->autorelease();
        parent->addChild(f);
        scene->addChild(v);
        harness.show(scene);

        GLTestContext::get().reset(0, 0, 0, 1);
        scene->visit();
        const Box onScreen = redBox(GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight),
                                    GLTestContext::kWidth, GLTestContext::kHeight);
        EXPECT_EQ((Box{c.design.x0 * 2, c.design.y0 * 2, c.design.x1 * 2, c.design.y1 * 2}), onScreen) << c.what;

        // A texture of the design's size and a smaller one.
        for (int size : {64, 32}) {
            CCRenderTexture* rt = CCRenderTexture::create(size, size);
            ASSERT_NE(nullptr, rt);
            rt->beginWithClear(0, 0, 0, 1);
            scene->visit();
            const Box inTexture = redBox(GLTestContext::get().readPixels(0, 0, size, size), size, size);
            rt->end();
            EXPECT_EQ(c.design, inTexture) << c.what << ", " << size;
            EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << c.what << ", " << size;
        }
    }
}

} // namespace
