// Plain sprites that follow each other under the same state are drawn
// together, their corners placed on the processor. The frame must be the
// one drawn with one draw per sprite, byte for byte: seeded random scenes mix
// plain sprites (two textures, rectangles, colours, opacity, two blend
// functions, flips, rotation, skew, scale, anchors, depth, nesting, hidden
// ones, a second program that gathers and two that do not) with every other
// kind of drawing node (a sprite batch of the same texture, a colour layer,
// a text label, drawing primitives, a particle system, a progress timer, a
// render texture drawn into during the frame, a grid), under an orthographic
// and a perspective projection, and each is drawn both ways.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../textures/TextureTestFixture.h"
#include "CCDrawingPrimitives.h"
#include "CCGLProgram.h"
#include "CCGatheredQuads.h"
#include "CCGrid3D.h"
#include "CCLabelTTF.h"
#include "CCLayerColor.h"
#include "CCParticleFire.h"
#include "CCProgressTimer.h"
#include "CCRenderTexture.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "AddressCap.h"
#include "DirectorHarness.h"
#include "SelfProcess.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// Drawing primitives between the sprites: a solid rectangle and a line.
class PrimitivesNode : public CCNode
{
public:
    static PrimitivesNode* make(float w, float h, const ccColor4F& c)
    {
        PrimitivesNode* n = new PrimitivesNode();
        n->init();
        n->autorelease();
        n->m_w = w;
        n->m_h = h;
        n->m_c = c;
        return n;
    }
    void draw() override
    {
        ccDrawSolidRect(CCPoint(0, 0), CCPoint(m_w, m_h), m_c);
        ccDrawColor4F(m_c.b, m_c.r, m_c.g, 1);
        ccDrawLine(CCPoint(0, m_h), CCPoint(m_w, 0));
    }
    float m_w = 0, m_h = 0;
    ccColor4F m_c = {0, 0, 0, 0};
};

// Draws its sprites into a render texture as it is visited, then shows the
// texture: a frame buffer switched in the middle of the frame.
class RenderTextureNode : public CCNode
{
public:
    static RenderTextureNode* make(CCRenderTexture* rt)
    {
        RenderTextureNode* n = new RenderTextureNode();
        n->init();
        n->autorelease();
        n->m_pTexture = rt;
        n->addChild(rt);
        n->m_pInside = CCNode::create();
        n->m_pInside->retain();
        return n;
    }
    ~RenderTextureNode() override { CC_SAFE_RELEASE(m_pInside); }
    void visit() override
    {
        m_pTexture->beginWithClear(0.1f, 0.2f, 0.3f, 0.5f);
        m_pInside->visit();
        m_pTexture->end();
        CCNode::visit();
    }
    CCRenderTexture* m_pTexture = NULL;
    CCNode* m_pInside = NULL;
};

class GatheredSpritesTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        quadrants = CCTextureCache::sharedTextureCache()->addImage(writeQuadrantsPng("q.png").c_str());
        quadrants->setAliasTexParameters();
        std::vector<unsigned char> px;
        for (int i = 0; i < 16; i++) {
            px.insert(px.end(), {(unsigned char)(i * 16), (unsigned char)(255 - i * 9), (unsigned char)(i * 5 + 40),
                                 (unsigned char)(i % 3 == 0 ? 96 : 255)});
        }
        root.write("g.png", png(4, 4, px));
        gradient = CCTextureCache::sharedTextureCache()->addImage(root.file("g.png").c_str());
        gradient->setAntiAliasTexParameters();
        ASSERT_TRUE(quadrants && gradient);
    }
    void TearDown() override
    {
        ccSetGatheringQuads(true);
        harness.director()->resume();
        TextureTest::TearDown();
    }

    // One frame of the director (the scene shown and the director paused
    // before), read just before it is shown.
    std::vector<uint8_t> frame(bool perspective, bool gathering)
    {
        ccSetGatheringQuads(gathering);
        harness.director()->setProjection(perspective ? kCCDirectorProjection3D : kCCDirectorProjection2D);
        std::vector<uint8_t> pixels;
        CCEGLView::setBeforeSwap([&] {
            pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
        });
        harness.tick();
        CCEGLView::setBeforeSwap(nullptr);
        return pixels;
    }

    float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int below(std::mt19937& rng, int n) { return (int)(rng() % (unsigned)n); }

    CCSprite* plainSprite(std::mt19937& rng)
    {
        const bool q = below(rng, 3) != 0;
        CCTexture2D* tex = q ? quadrants : gradient;
        const float side = q ? 2 : 4;
        const float x = (float)below(rng, (int)side), y = (float)below(rng, (int)side);
        CCSprite* s = CCSprite::createWithTexture(
            tex, CCRect(x, y, 1 + below(rng, (int)(side - x)), 1 + below(rng, (int)(side - y))));
        place(rng, s);
        if (below(rng, 3) == 0) s->setOpacity((GLubyte)below(rng, 256));
        if (below(rng, 3) == 0) s->setColor(ccc3((GLubyte)below(rng, 256), (GLubyte)below(rng, 256), 200));
        if (below(rng, 4) == 0) s->setBlendFunc(ccBlendFunc{GL_SRC_ALPHA, GL_ONE});
        s->setFlipX(below(rng, 4) == 0);
        s->setFlipY(below(rng, 4) == 0);
        s->setVisible(below(rng, 12) != 0);
        // Another program: one that places corners by the matrix alone
        // (gathered too), and one that does not.
        const int program = below(rng, 10);
        if (program == 0) {
            CCGLProgram* p = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColorAlphaTest);
            p->use();
            p->setUniformLocationWith1f(glGetUniformLocation(p->getProgram(), kCCUniformAlphaTestValue), 0.5f);
            s->setShaderProgram(p);
        } else if (program == 1) {
            s->setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureA8Color));
        }
        return s;
    }

    void place(std::mt19937& rng, CCNode* n)
    {
        n->setPosition(CCPoint(uniform(rng, -10, 138), uniform(rng, -10, 138)));
        n->setAnchorPoint(CCPoint(uniform(rng, -0.5f, 1.5f), uniform(rng, -0.5f, 1.5f)));
        n->setScaleX(uniform(rng, -20, 40));
        n->setScaleY(below(rng, 2) ? n->getScaleX() : uniform(rng, -20, 40));
        if (below(rng, 2)) n->setRotation(uniform(rng, -360, 360));
        if (below(rng, 4) == 0) n->setSkewX(uniform(rng, -40, 40));
        if (below(rng, 4) == 0) n->setSkewY(uniform(rng, -40, 40));
        if (below(rng, 5) == 0) n->setVertexZ(uniform(rng, -30, 30));
    }

    // One node of a random kind; plain sprites most often, some with plain
    // sprites below them.
    CCNode* randomNode(std::mt19937& rng, int depth)
    {
        const int kind = below(rng, 20);
        if (kind < 10 || depth > 1) {
            CCSprite* s = plainSprite(rng);
            for (int i = below(rng, depth == 0 ? 3 : 1); i > 0; i--) {
                CCSprite* child = plainSprite(rng);
                child->setScale(uniform(rng, 0.2f, 1.5f));
                s->addChild(child, below(rng, 3) - 1);
            }
            return s;
        }
        switch (kind) {
        case 10: {
            CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(quadrants);
            for (int i = 1 + below(rng, 3); i > 0; i--) {
                CCSprite* s = CCSprite::createWithTexture(quadrants);
                place(rng, s);
                s->setVertexZ(0);
                batch->addChild(s, below(rng, 3));
            }
            return batch;
        }
        case 11: {
            CCLayerColor* layer = CCLayerColor::create(
                ccc4((GLubyte)below(rng, 256), (GLubyte)below(rng, 256), (GLubyte)below(rng, 256), (GLubyte)below(rng, 256)),
                uniform(rng, 4, 60), uniform(rng, 4, 60));
            layer->setPosition(CCPoint(uniform(rng, -10, 120), uniform(rng, -10, 120)));
            return layer;
        }
        case 12: {
            CCLabelTTF* label = CCLabelTTF::create("Ag", "Arial", 10 + below(rng, 14));
            place(rng, label);
            label->setScale(uniform(rng, 0.5f, 3));
            return label;
        }
        case 13: {
            PrimitivesNode* p = PrimitivesNode::make(uniform(rng, 2, 50), uniform(rng, 2, 50),
                                                    ccc4f(uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1), 1));
            p->setPosition(CCPoint(uniform(rng, -10, 120), uniform(rng, -10, 120)));
            p->setRotation(uniform(rng, -90, 90));
            return p;
        }
        case 14: {
            CCParticleSystemQuad* fire = CCParticleFire::create();
            fire->setTexture(gradient);
            fire->setPosition(CCPoint(uniform(rng, 20, 100), uniform(rng, 20, 100)));
            for (int i = 0; i < 8; i++) fire->update(0.05f);
            return fire;
        }
        case 15: {
            CCProgressTimer* timer = CCProgressTimer::create(plainSprite(rng));
            timer->setType(below(rng, 2) ? kCCProgressTimerTypeRadial : kCCProgressTimerTypeBar);
            timer->setPercentage(uniform(rng, 5, 95));
            timer->getSprite()->setVisible(true);
            place(rng, timer);
            return timer;
        }
        case 16: {
            CCRenderTexture* rt = CCRenderTexture::create(32, 32);
            RenderTextureNode* n = RenderTextureNode::make(rt);
            for (int i = 1 + below(rng, 4); i > 0; i--) {
                CCSprite* s = plainSprite(rng);
                s->setPosition(CCPoint(uniform(rng, 0, 32), uniform(rng, 0, 32)));
                s->setScale(uniform(rng, 2, 10));
                n->m_pInside->addChild(s);
            }
            rt->setPosition(CCPoint(uniform(rng, 16, 112), uniform(rng, 16, 112)));
            rt->getSprite()->setRotation(uniform(rng, -45, 45));
            return n;
        }
        default: {
            // A grid over plain sprites (some of its vertices moved), or a
            // plain container.
            CCNode* holder = CCNode::create();
            for (int i = 1 + below(rng, 4); i > 0; i--) {
                holder->addChild(randomNode(rng, depth + 1), below(rng, 5) - 2);
            }
            if (kind == 17) {
                CCGrid3D* grid = CCGrid3D::create(ccg(2, 2));
                ccVertex3F v = grid->originalVertex(ccg(1, 1));
                v.x += uniform(rng, -8, 8);
                v.y += uniform(rng, -8, 8);
                grid->setVertex(ccg(1, 1), v);
                grid->setActive(true);
                holder->setGrid(grid);
            } else {
                place(rng, holder);
                holder->setScale(uniform(rng, 0.2f, 1.5f));
            }
            return holder;
        }
        }
    }

    DirectorHarness harness{128, 128};
    CCTexture2D* quadrants = NULL;
    CCTexture2D* gradient = NULL;
};

TEST_F(GatheredSpritesTest, RandomScenesDrawAsOneDrawPerSprite)
{
    unsigned gatheredTotal = 0, eachTotal = 0;
    for (unsigned seed = 1; seed <= 48; seed++) {
        std::mt19937 rng(seed);
        CCScene* scene = CCScene::create();
        for (int i = 10 + below(rng, 30); i > 0; i--) {
            scene->addChild(randomNode(rng, 0), below(rng, 7) - 3);
        }
        harness.director()->resume();
        harness.show(scene);
        harness.director()->pause();
        const bool perspective = seed % 2 == 0;
        const unsigned before = g_uNumberOfDraws;
        std::vector<uint8_t> gathered = frame(perspective, true);
        const unsigned gatheredDraws = g_uNumberOfDraws - before;
        std::vector<uint8_t> each = frame(perspective, false);
        const unsigned eachDraws = g_uNumberOfDraws - before - gatheredDraws;
        ASSERT_EQ(each.size(), gathered.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < each.size(); i++) {
            if (each[i] != gathered[i] && differ++ == 0) first = i;
        }
        EXPECT_EQ(0u, differ) << "seed " << seed << ": " << differ << " bytes differ, the first at pixel ("
                              << first / 4 % GLTestContext::kWidth << ", " << first / 4 / GLTestContext::kWidth
                              << ")";
        EXPECT_LE(gatheredDraws, eachDraws) << "seed " << seed;
        gatheredTotal += gatheredDraws;
        eachTotal += eachDraws;
    }
    EXPECT_LT(gatheredTotal, eachTotal);
}

// Quads wait for whatever reaches GL next: a read of the pixels right after
// a sprite's draw sees it, and so does a draw that shares its state.
TEST_F(GatheredSpritesTest, TheNextGLCallDrawsTheWaitingQuads)
{
    CCSprite* s = CCSprite::createWithTexture(quadrants);
    s->getTexture()->setAliasTexParameters();
    s->setPosition(CCPoint(32, 32));
    s->setScale(16);
    const unsigned draws = g_uNumberOfDraws;
    s->visit();
    EXPECT_EQ(1u, g_uGatheredQuads);
    EXPECT_EQ(draws, g_uNumberOfDraws) << "gathered, not drawn yet";
    EXPECT_TRUE(colorNear(pixel(24, 40), kRed, 0));
    EXPECT_EQ(0u, g_uGatheredQuads);
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);

    // A batch of the same texture, program and blending drawn over the
    // sprite covers it: the sprite went first.
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(quadrants);
    CCSprite* over = CCSprite::createWithTexture(quadrants, CCRect(1, 1, 1, 1));
    over->setPosition(CCPoint(32, 32));
    over->setScale(32);
    batch->addChild(over);
    GLTestContext::get().reset(0, 0, 0, 1);
    ccGLInvalidateStateCache();
    kmGLMatrixMode(KM_GL_PROJECTION);
    kmMat4 ortho;
    kmGLLoadMatrix(kmMat4OrthographicProjection(&ortho, 0, GLTestContext::kWidth, 0, GLTestContext::kHeight, -1024, 1024));
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    s->visit();
    batch->visit();
    EXPECT_TRUE(colorNear(pixel(24, 40), kWhite, 0));
}

// Switches on the helper below.
const char kCappedHelper[] = "TARVEX_GATHERED_SPRITES_CAPPED";

// Run by NoMemoryForTheBufferDrawsEachSprite as a process of its own: the
// buffer the quads wait in (about 2 MB, made at the first gathered sprite)
// cannot be had under a cap of the address space 1 MB above what the
// process holds. The sprite must then draw on its own, and gathering comes
// back once the cap is lifted. Writes "<step> <pixel>" lines.
TEST(GatheredSpritesCapTest, HelperDrawsUnderTheCap)
{
    if (!getenv(kCappedHelper)) {
        GTEST_SKIP() << "run by GatheredSpritesCapTest.NoMemoryForTheBufferDrawsEachSprite";
    }
    GLTestContext& gl = GLTestContext::get();
    ccGLInvalidateStateCache();
    kmGLMatrixMode(KM_GL_PROJECTION);
    kmMat4 ortho;
    kmGLLoadMatrix(kmMat4OrthographicProjection(&ortho, 0, GLTestContext::kWidth, 0, GLTestContext::kHeight, -1, 1));
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    const unsigned char red[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    CCTexture2D* tex = new CCTexture2D();
    tex->initWithData(red, kCCTexture2DPixelFormat_RGBA8888, 2, 2, CCSize(2, 2));
    CCSprite* s = CCSprite::createWithTexture(tex);
    tex->release();
    s->setPosition(CCPoint(64, 64));
    s->setScale(16);
    // One frame each sprite on its own first: the driver's own first draw
    // is made before the cap.
    ccSetGatheringQuads(false);
    auto step = [&](const char* name) {
        gl.reset(0, 0, 0, 1);
        s->visit();
        const unsigned waiting = g_uGatheredQuads;
        const GLTestContext::Rgba p = gl.readPixel(64, 64);
        printf("%s %u %d %d %d %d\n", name, waiting, p.r, p.g, p.b, p.a);
        fflush(stdout);
    };
    step("before");
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    rlimit cap = limit;
    cap.rlim_cur = (rlim_t)(addressSpaceKB() + 1024) * 1024;
    if (addressSpaceKB() <= 0 || setrlimit(RLIMIT_AS, &cap) != 0) {
        printf("setup failed\n");
        return;
    }
    ccSetGatheringQuads(true);
    step("capped");
    setrlimit(RLIMIT_AS, &limit);
    step("lifted");
}

TEST(GatheredSpritesCapTest, NoMemoryForTheBufferDrawsEachSprite)
{
#ifdef TARVEX_NO_ADDRESS_CAP
    GTEST_SKIP() << "the sanitizers reserve more address space than a cap would leave";
#else
    TempDir dir;
    std::string error;
    const int status = runThisTestBinary("GatheredSpritesCapTest.HelperDrawsUnderTheCap",
                                         {std::string(kCappedHelper) + "=1"}, "", dir.file("helper.out"), &error);
    ASSERT_NE(-1, status) << error;
    const std::string out = dir.read("helper.out");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // Drawn at once under the cap (nothing waits), gathered again after it.
    for (const char* line : {"before 0 255 0 0 255\n", "capped 0 255 0 0 255\n", "lifted 1 255 0 0 255\n"}) {
        EXPECT_NE(std::string::npos, out.find(line)) << line << out;
    }
    EXPECT_NE(std::string::npos, out.find("no memory to draw plain sprites together")) << out;
#endif
}

} // namespace
