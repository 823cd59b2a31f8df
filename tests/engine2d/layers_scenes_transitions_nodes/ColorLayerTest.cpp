/*
 * Checks plain colour layers, gradient layers and the multiplex layer, partly from the arrays they
 * keep and partly from the pixels of a drawn frame. The fixture opens a harness and hooks a
 * grabber node in as the director's notification node; render() shows a node in a new scene, and
 * the test then reads colours from the copy the grabber took. Geometry and corner tests need no
 * frame, as the layers keep their arrays current after each setter. The multiplex tests look at
 * parents, slots and reference counts instead, so the order of retain, release and switch matters
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CCActionInterval.h"
#include "CCLayerColor.h"
#include "CCLayerGradient.h"
#include "CCLayerMultiplex.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "GeometryEquality.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// Visited after the scene, before the buffers are swapped: keeps the frame.
class FrameGrabber : public CCNode
{
public:
    // Does not call CCNode::visit(), so the grabber adds no drawing of its own. Each frame
    // replaces the previous copy.
    void visit() override
    {
        pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    // Needs a rendered frame first: pixels is empty until visit() has run, and the index is not
    // checked.
    GLTestContext::Rgba at(int x, int y) const
    {
        // Four bytes a pixel, row after row: at a width of 128, pixel (10, 64) starts at byte (64
        // * 128 + 10) * 4 = 32808.
        size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
        return GLTestContext::Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    std::vector<uint8_t> pixels;
};

// A window of 128 x 128 points, one pixel per point.
class ColorLayerTest : public ::testing::Test
{
protected:
    ColorLayerTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        // The release gives up the reference from new, so from then on the director's hold keeps
        // the node alive and the pointer stays usable as long as the harness does.
        grabber = new FrameGrabber();
        harness.director()->setNotificationNode(grabber);
        grabber->release();
    }

    // Tests read the grabber straight after this call, so they rely on show() having drawn a frame
    // before it returns.
    void render(CCNode* node)
    {
        CCScene* scene = CCScene::create();
        scene->addChild(node);
        harness.show(scene);
    }

    DirectorHarness harness;
    FrameGrabber* grabber;
};

struct Corner
{
    // Channels from 0 to 1, as in the layer's own colour array, not bytes.
    float r, g, b, a;
};

// Expected holds the corners in the layer's order: bottom-left, bottom-right, top-left, top-right.
// It must have at least four entries, since it is indexed unchecked.
void expectCorners(CCLayerColor* layer, const std::vector<Corner>& expected, float tol = 1e-5f)
{
    const ccColor4F* c = layer->getSquareColors();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(expected[i].r, c[i].r, tol) << "corner " << i;
        EXPECT_NEAR(expected[i].g, c[i].g, tol) << "corner " << i;
        EXPECT_NEAR(expected[i].b, c[i].b, tol) << "corner " << i;
        EXPECT_NEAR(expected[i].a, c[i].a, tol) << "corner " << i;
    }
}

TEST_F(ColorLayerTest, CreatedLayersCoverTheWindowWithTheirColourAndBlending)
{
    CCLayerColor* plain = CCLayerColor::create();
    EXPECT_EQ(CCSize(128, 128), plain->getContentSize());
    EXPECT_EQ(0, plain->getOpacity());
    EXPECT_EQ(0, plain->getColor().r);

    CCLayerColor* red = CCLayerColor::create(ccc4(255, 0, 0, 128));
    EXPECT_EQ(CCSize(128, 128), red->getContentSize());
    EXPECT_EQ(128, red->getOpacity());
    EXPECT_EQ(255, red->getColor().r);
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, red->getBlendFunc().src);
    EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, red->getBlendFunc().dst);
    // The alpha of 128 / 255 (about 0.502) stays out of the red channel, which remains 1: the
    // corner colours are not premultiplied, in keeping with the source-alpha blending above.
    expectCorners(red, {{1, 0, 0, 128 / 255.f}, {1, 0, 0, 128 / 255.f}, {1, 0, 0, 128 / 255.f}, {1, 0, 0, 128 / 255.f}});
    EXPECT_NE(nullptr, red->getShaderProgram());
    // The setter is accepted but has no effect on this kind of layer, so the getter still says
    // false.
    red->setOpacityModifyRGB(true);
    EXPECT_FALSE(red->isOpacityModifyRGB());

    // Before any init the blending adds the source.
    CCLayerColor bare;
    EXPECT_EQ((GLenum)GL_ONE, bare.getBlendFunc().src);
}

TEST_F(ColorLayerTest, ContentSizeMovesTheCorners)
{
    CCLayerColor* layer = CCLayerColor::create(ccc4(0, 0, 0, 255), 800, 480);
    // Changing one side must keep the other: the height of 480 still shows in the two top corners.
    layer->changeWidth(100);
    const ccVertex2F* v = layer->getSquareVertices();
    const float expected[4][2] = {{0, 0}, {100, 0}, {0, 480}, {100, 480}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i][0], v[i].x) << i;
        EXPECT_EQ(expected[i][1], v[i].y) << i;
    }
    layer->changeHeight(20);
    EXPECT_EQ(CCSize(100, 20), layer->getContentSize());
    layer->changeWidthAndHeight(7, 9);
    // Vertex 3 is the top-right corner, so it alone shows both the width and the height.
    EXPECT_EQ(7, v[3].x);
    EXPECT_EQ(9, v[3].y);
}

struct GradientCase
{
    // Becomes the suffix of the test's name, so gtest needs it unique and free of spaces and
    // punctuation.
    const char* name;
    CCPoint vector;
    bool compressed;
    // Opacity of the whole layer, which scales the opacities of both the start and the end colour.
    GLubyte opacity;
    // Start-colour weight of the bottom-left, bottom-right, top-left and
    // top-right corners.
    float k[4];
    // Whether the gradient applies at all (a zero vector gives the plain colour).
    bool plain;
};

class GradientTable : public ColorLayerTest, public ::testing::WithParamInterface<GradientCase>
{
};

TEST_P(GradientTable, CornerColoursFollowTheVector)
{
    const GradientCase& c = GetParam();
    // Red at 255 to blue at 128.
    CCLayerGradient* g = CCLayerGradient::create(ccc4(255, 0, 0, 255), ccc4(0, 0, 255, 128), c.vector);
    g->setCompressedInterpolation(c.compressed);
    g->setOpacity(c.opacity);
    // At an opacity of 200 the factor is about 0.784; at 0 each corner's alpha is 0 while its
    // colour still follows the vector.
    const float f = c.opacity / 255.f;
    std::vector<Corner> expected;
    for (int i = 0; i < 4; ++i) {
        if (c.plain) {
            expected.push_back({1, 0, 0, f});
        } else {
            const float k = c.k[i];
            // Colour and alpha both run from the end value (k = 0) to the start value (k = 1).
            // With f = 1 and k = 0.5 this gives red 0.5, blue 0.5 and alpha 0.502 + 0.498 * 0.5,
            // about 0.751.
            expected.push_back({k, 0, 1 - k, (128 * f / 255.f) + (255 * f / 255.f - 128 * f / 255.f) * k});
        }
    }
    expectCorners(g, expected);
}

// About 0.854. Uncompressed, the colours span the full diagonal, so along an axis the corners get
// only 0.854 and 0.146 of the start colour instead of 1 and 0.
const float kUncompressed = (float)((std::sqrt(2.0) + 1) / (2 * std::sqrt(2.0)));

// The vector points from the start colour to the end colour: (1, 0) weights the left corners with
// 1, (0, -1) the top ones. For (1, 1) the two corners off the diagonal lie halfway, hence 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, GradientTable,
    ::testing::Values(
        GradientCase{"RightCompressed", CCPoint(1, 0), true, 255, {1, 0, 1, 0}, false},
        GradientCase{"RightUncompressed", CCPoint(1, 0), false, 255,
                     {kUncompressed, 1 - kUncompressed, kUncompressed, 1 - kUncompressed}, false},
        GradientCase{"DownDefault", CCPoint(0, -1), true, 255, {0, 0, 1, 1}, false},
        GradientCase{"DiagonalCompressed", CCPoint(1, 1), true, 255, {1, 0.5f, 0.5f, 0}, false},
        GradientCase{"ZeroVector", CCPoint(0, 0), true, 200, {0, 0, 0, 0}, true},
        GradientCase{"TransparentLayer", CCPoint(1, 0), true, 0, {1, 0, 1, 0}, false}),
    [](const ::testing::TestParamInfo<GradientCase>& info) { return std::string(info.param.name); });

TEST_F(ColorLayerTest, GradientDefaultsAndSetters)
{
    CCLayerGradient* g = CCLayerGradient::create(ccc4(10, 20, 30, 40), ccc4(50, 60, 70, 80));
    EXPECT_EQ(CCPoint(0, -1), g->getVector());
    EXPECT_TRUE(g->isCompressedInterpolation());
    // The layer's own opacity is separate from the start opacity of 40.
    EXPECT_EQ(255, g->getOpacity());
    EXPECT_EQ(40, g->getStartOpacity());
    EXPECT_EQ(80, g->getEndOpacity());
    EXPECT_EQ(10, g->getStartColor().r);
    EXPECT_EQ(50, g->getEndColor().r);
    g->setStartColor(ccc3(255, 0, 0));
    // The start colour doubles as the layer's plain colour.
    EXPECT_EQ(255, g->getColor().r);
    g->setEndColor(ccc3(0, 0, 255));
    g->setStartOpacity(255);
    g->setEndOpacity(255);
    // The top edge has the start colour, the bottom edge the end colour.
    expectCorners(g, {{0, 0, 1, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}});

    CCLayerGradient* black = CCLayerGradient::create();
    // Without arguments a gradient is opaque at both ends, unlike a plain colour layer, whose
    // default opacity is 0.
    EXPECT_EQ(255, black->getStartOpacity());
    EXPECT_EQ(255, black->getEndOpacity());
    EXPECT_EQ(CCSize(128, 128), black->getContentSize());
}

TEST_F(ColorLayerTest, DrawsItsColourBlendedOverTheFrame)
{
    CCNode* root = CCNode::create();
    root->addChild(CCLayerColor::create(ccc4(0, 0, 255, 255)));
    // Added second, so it is drawn over the blue. It is 64 points wide, so x = 10 falls inside it
    // and x = 100 outside.
    CCLayerColor* half = CCLayerColor::create(ccc4(255, 0, 0, 128), 64, 128);
    root->addChild(half);
    unsigned int before = g_uNumberOfDraws;
    render(root);
    // One draw for each of the two layers at least; further draws in the frame do not fail the
    // check.
    EXPECT_LE(before + 2, g_uNumberOfDraws);
    // Half red over blue on the left, plain blue on the right.
    GLTestContext::Rgba left = grabber->at(10, 64);
    // Red is 255 * 128 / 255 = 128 and blue keeps 255 * 127 / 255 = 127; the tolerance allows for
    // rounding.
    EXPECT_NEAR(128, left.r, 2);
    EXPECT_EQ(0, left.g);
    EXPECT_NEAR(127, left.b, 2);
    EXPECT_TRUE(colorNear(grabber->at(100, 64), GLTestContext::Rgba{0, 0, 255, 255}, 0));
}

TEST_F(ColorLayerTest, DrawsAGradientFromStartToEnd)
{
    render(CCLayerGradient::create(ccc4(255, 0, 0, 255), ccc4(0, 0, 255, 255), CCPoint(1, 0)));
    GLTestContext::Rgba left = grabber->at(0, 64);
    GLTestContext::Rgba right = grabber->at(127, 64);
    GLTestContext::Rgba middle = grabber->at(64, 64);
    // Colours are sampled at pixel centres, so the edge pixels are not quite pure: at x = 0 red is
    // about 255 * (1 - 0.5 / 128) = 254.
    EXPECT_GE(left.r, 250);
    EXPECT_LE(left.b, 5);
    EXPECT_GE(right.b, 250);
    EXPECT_LE(right.r, 5);
    EXPECT_NEAR(127, middle.r, 3);
    EXPECT_NEAR(127, middle.b, 3);
    // The vertical direction does not matter here.
    EXPECT_TRUE(colorNear(grabber->at(64, 2), middle, 1));
}

// ---- multiplex

class RunningLayer : public CCLayer
{
public:
    // Returned autoreleased: it lasts until the pool drains unless a parent or a multiplex takes
    // hold of it.
    static RunningLayer* create()
    {
        RunningLayer* l = new RunningLayer();
        l->init();
        l->autorelease();
        return l;
    }
};

// Sets a flag when destroyed.
class DyingLayer : public CCLayer
{
public:
    explicit DyingLayer(bool* destroyed) : m_destroyed(destroyed) {}
    ~DyingLayer() override { *m_destroyed = true; }

private:
    // Written to in the destructor, so the flag has to outlive the layer.
    bool* m_destroyed;
};

TEST_F(ColorLayerTest, MultiplexShowsOneLayerAtATime)
{
    CCLayer* a = RunningLayer::create();
    CCLayer* b = RunningLayer::create();
    // NULL ends the variable argument list. The first layer becomes a child at once; the others
    // wait in the list without a parent.
    CCLayerMultiplex* m = CCLayerMultiplex::create(a, b, NULL);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(CCSize(0, 0), m->getContentSize()) << "the layer's own init is not run";
    EXPECT_EQ(2u, m->getLayerCount());
    EXPECT_EQ(m, a->getParent());
    EXPECT_EQ(nullptr, b->getParent());
    render(m);

    // Ten seconds long, so the action cannot finish by itself before the switch, and its absence
    // afterwards comes from the cleanup.
    a->runAction(CCMoveBy::create(10, CCPoint(5, 5)));
    ASSERT_EQ(1u, a->numberOfRunningActions());
    m->switchTo(1);
    EXPECT_EQ(nullptr, a->getParent());
    EXPECT_EQ(m, b->getParent());
    EXPECT_TRUE(b->isRunning());
    EXPECT_EQ(0u, a->numberOfRunningActions()) << "removed with cleanup";
    EXPECT_EQ(1u, m->getChildrenCount());

    m->switchTo(0);
    EXPECT_EQ(m, a->getParent());
    EXPECT_TRUE(a->isRunning());
    m->switchTo(0);
    EXPECT_EQ(m, a->getParent()) << "switching to the shown layer shows it again";

    CCLayerMultiplex* one = CCLayerMultiplex::createWithLayer(RunningLayer::create());
    EXPECT_EQ(1u, one->getLayerCount());
    EXPECT_EQ(1u, one->getChildrenCount());
    one->addLayer(RunningLayer::create());
    EXPECT_EQ(2u, one->getLayerCount());
}

TEST_F(ColorLayerTest, SwitchToAndReleaseMeEmptiesTheSlot)
{
    LogCapture log;
    bool destroyed = false;
    // Made with new rather than create(), so no autorelease pool holds it. Once the test releases
    // its reference below, the multiplex alone keeps it alive and its destruction shows at once.
    CCLayer* a = new DyingLayer(&destroyed);
    a->init();
    CCLayer* b = RunningLayer::create();
    CCLayerMultiplex* m = CCLayerMultiplex::create(a, b, NULL);
    m->retain();
    a->release();

    m->switchToAndReleaseMe(1);
    EXPECT_TRUE(destroyed);
    // The slot stays, empty, so that the index of b does not shift.
    EXPECT_EQ(2u, m->getLayerCount());
    EXPECT_EQ(nullptr, m->getLayerAt(0));
    EXPECT_EQ(b, m->getLayerAt(1));
    EXPECT_EQ(m, b->getParent());

    // An emptied slot cannot be shown: refused, the shown layer stays.
    m->switchTo(0);
    EXPECT_EQ(m, b->getParent());
    EXPECT_EQ(1u, m->getEnabledLayer());
    EXPECT_TRUE(log.contains("was released"));

    // Releasing the shown layer in favour of itself would show a freed
    // layer: it stays.
    m->switchToAndReleaseMe(1);
    EXPECT_EQ(b, m->getLayerAt(1));
    EXPECT_EQ(m, b->getParent());
    m->release();
}

TEST_F(ColorLayerTest, MultiplexRefusesLayersHeldElsewhereAndNullLayers)
{
    LogCapture log;
    CCLayer* a = RunningLayer::create();
    CCLayer* b = RunningLayer::create();
    CCLayerMultiplex* m = CCLayerMultiplex::create(a, b, NULL);
    // Gives b a parent other than the multiplex, so the switch is refused and a stays shown with
    // index 0.
    CCNode::create()->addChild(b);
    m->switchTo(1);
    EXPECT_EQ(m, a->getParent());
    EXPECT_EQ(0u, m->getEnabledLayer());
    m->addLayer(NULL);
    EXPECT_EQ(2u, m->getLayerCount());
}

TEST(ColorLayerDeathTest, SwitchingPastTheLayersStops)
{
    // In this style the child process runs the test afresh. The harness is built inside the
    // statement, so only the child ever creates it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
            CCLayerMultiplex* m = CCLayerMultiplex::createWithLayer(RunningLayer::create());
            m->switchTo(1);
        },
        "Invalid index in MultiplexLayer switchTo message");
}

} // namespace
