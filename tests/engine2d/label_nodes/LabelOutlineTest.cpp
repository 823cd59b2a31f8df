#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CCLabelOutline.h"
#include "CCLabelTTF.h"
#include "CCMenuItemFont.h"
#include "CCPointExtension.h"
#include "CCRenderTexture.h"
#include "CCSprite.h"
#include "DirectorHarness.h"
#include "LabelTestFixture.h"

using namespace engine2d;

namespace {

// Outlines computed on the processor against the GL stamps they replace.
class LabelOutlineTest : public LabelTest
{
protected:
    void SetUp() override
    {
        harness.reset(new DirectorHarness(GLTestContext::kWidth, GLTestContext::kHeight));
        LabelTest::SetUp();
        CCLabelTTF::m_globalStrokeEnable = true;
        CCLabelTTF::s_outlinesOnProcessor = true;
    }
    void TearDown() override
    {
        CCLabelTTF::m_globalStrokeEnable = true;
        CCLabelTTF::s_outlinesOnProcessor = true;
        LabelTest::TearDown();
        harness.reset();
    }

    // The stamps are compared with what Mesa's software rasterizer renders;
    // another driver rounds in its own way.
    static bool onLlvmpipe()
    {
        const char* renderer = (const char*)glGetString(GL_RENDERER);
        return renderer && std::strstr(renderer, "llvmpipe");
    }

    // The texels of a texture, row 0 first.
    static std::vector<uint8_t> texels(CCTexture2D* t)
    {
        const int w = (int)t->getPixelsWide(), h = (int)t->getPixelsHigh();
        GLint old = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->getName(), 0);
        std::vector<uint8_t> px((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)old);
        glDeleteFramebuffers(1, &fbo);
        return px;
    }

    static size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        if (a.size() != b.size()) {
            return a.size() + b.size();
        }
        size_t n = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            n += a[k] != b[k];
        }
        return n;
    }

    // A label of the case with its outline, made with the outline on the
    // processor or with GL stamps: what its outline texture holds, and the
    // window after drawing it on grey.
    struct Made
    {
        std::vector<uint8_t> outline, window;
        bool onProcessor = false;
        int width = 0, height = 0;
    };
    struct Case
    {
        const char* text;
        const char* font;
        float size;
        CCSize dimensions;
        CCTextAlignment h;
        CCVerticalTextAlignment v;
        float stroke;
        ccColor3B color;
        CCPoint anchor;
    };
    Made make(const Case& c, bool processor, const std::function<void(CCLabelTTF*)>& before = nullptr)
    {
        CCLabelTTF::s_outlinesOnProcessor = processor;
        // The outline's size and colour apply from the next text on.
        CCLabelTTF* l = CCLabelTTF::create("-", c.font, c.size, c.dimensions, c.h, c.v);
        l->setAnchorPoint(c.anchor);
        l->setStroke(c.stroke, c.color);
        if (before) {
            before(l);
        }
        const unsigned long made = CCLabelTTF::s_outlinesOnProcessorMade;
        l->setString(c.text);
        Made m;
        m.onProcessor = CCLabelTTF::s_outlinesOnProcessorMade != made;
        EXPECT_NE(nullptr, l->getStrokeNode()) << c.text;
        if (!l->getStrokeNode()) {
            return m;
        }
        CCTexture2D* t = l->getStrokeNode()->getSprite()->getTexture();
        m.width = (int)t->getPixelsWide();
        m.height = (int)t->getPixelsHigh();
        m.outline = texels(t);
        l->setPosition(ccp(64, 64));
        GLTestContext::get().reset(0.5f, 0.5f, 0.5f, 1);
        glEnable(GL_BLEND); // as the state cache believes it is
        l->visit();
        m.window = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
        CCLabelTTF::s_outlinesOnProcessor = true;
        return m;
    }

    std::unique_ptr<DirectorHarness> harness;
};

// Many texts, fonts, sizes, boxes, alignments, outline sizes, colours and
// anchor points: the outline computed on the processor is the GL stamps'
// texture byte for byte, and so is the label drawn with it.
TEST_F(LabelOutlineTest, ProcessorOutlinesAreTheGLOutlines)
{
    if (!onLlvmpipe()) {
        GTEST_SKIP() << "the stamps are compared with llvmpipe's rendering";
    }
    const char* texts[] = {"Gold 34,567", "Quest: the old mill 111", "AV To Wa\nsecond", "jfj", "Hg|_",
                           "\xE4\xB8\xAD\xE6\x96\x87 ok", "wrap these words to the box", "i", "W.W", "Level 370"};
    const char* fonts[] = {"Arial", "Helvetica", "Times", "Marker Felt", "Courier", "Verdana"};
    const float sizes[] = {20, 21, 12, 16, 33, 9, 48};
    const float strokes[] = {1, 1, 1, 2, 0.5f, 3, 1.25f, 1.5f};
    // Black (the default), white and full primaries are computed on the
    // processor; other colours keep the GL stamps.
    const ccColor3B colors[] = {ccc3(0, 0, 0), ccc3(0, 0, 0), ccc3(255, 0, 0), ccc3(255, 255, 255),
                                ccc3(0, 255, 255), ccc3(10, 200, 77)};
    const CCPoint anchors[] = {ccp(0.5f, 0.5f), ccp(0.5f, 0.5f), ccp(0, 0), ccp(1, 0.25f), ccp(0.3f, 0.7f)};
    const CCSize dims[] = {CCSizeZero, CCSizeZero, CCSize(110, 70), CCSize(70, 0), CCSize(51, 33)};
    int onProcessor = 0, defaults = 0;
    for (int i = 0; i < 84; ++i) {
        Case c;
        c.text = texts[i % 10];
        c.font = fonts[(i / 3) % 6];
        c.size = sizes[(i * 5) % 7];
        c.dimensions = dims[(i / 2) % 5];
        c.h = (CCTextAlignment)(i % 3);
        c.v = (CCVerticalTextAlignment)((i / 3) % 3);
        c.stroke = strokes[(i / 5) % 8];
        c.color = colors[(i / 4) % 6];
        c.anchor = anchors[(i / 7) % 5];
        Made gl = make(c, false);
        Made cpu = make(c, true);
        EXPECT_FALSE(gl.onProcessor);
        ASSERT_EQ(gl.width, cpu.width);
        ASSERT_EQ(gl.height, cpu.height);
        EXPECT_EQ(0u, differing(gl.outline, cpu.outline))
            << "case " << i << ": " << c.text << " in " << c.font << " " << c.size << ", outline " << c.stroke;
        EXPECT_EQ(0u, differing(gl.window, cpu.window)) << "case " << i;
        onProcessor += cpu.onProcessor;
        const bool isDefault = c.stroke == 1 && c.color.r == 0 && c.color.g == 0 && c.color.b == 0;
        if (isDefault) {
            ++defaults;
            EXPECT_TRUE(cpu.onProcessor) << "case " << i << ": the default outline takes the processor path";
        }
        if (c.color.r == 10) {
            EXPECT_FALSE(cpu.onProcessor) << "case " << i;
        }
    }
    EXPECT_GT(defaults, 10);
    EXPECT_GT(onProcessor, 50);

    // A menu item with text makes its label the same way.
    const unsigned long before = CCLabelTTF::s_outlinesOnProcessorMade;
    CCMenuItemFont* item = CCMenuItemFont::create("Settings");
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(before + 1, CCLabelTTF::s_outlinesOnProcessorMade);
}

// Labels the processor path does not draw as GL would keep the GL stamps:
// drawn turned, scaled, with children (stamped with the label), in a
// translucent or tinted colour, or at another content scale.
TEST_F(LabelOutlineTest, OtherLabelsKeepTheGLStamps)
{
    const Case c = {"Keep 42", "Arial", 20, CCSizeZero, kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop, 1,
                    ccc3(0, 0, 0), ccp(0.5f, 0.5f)};
    struct Setting
    {
        const char* name;
        std::function<void(CCLabelTTF*)> apply;
    } settings[] = {
        {"turned", [](CCLabelTTF* l) { l->setRotation(30); }},
        {"scaled", [](CCLabelTTF* l) { l->setScaleX(1.5f); }},
        {"skewed", [](CCLabelTTF* l) { l->setSkewY(10); }},
        {"with a child",
         [](CCLabelTTF* l) {
             CCSprite* s = CCSprite::create();
             l->addChild(s);
         }},
        {"translucent", [](CCLabelTTF* l) { l->setOpacity(128); }},
        {"flipped", [](CCLabelTTF* l) { l->setFlipY(true); }},
        {"hidden", [](CCLabelTTF* l) { l->setVisible(false); }},
    };
    for (const Setting& s : settings) {
        Made gl = make(c, false, s.apply);
        Made cpu = make(c, true, s.apply);
        EXPECT_FALSE(cpu.onProcessor) << s.name;
        EXPECT_EQ(0u, differing(gl.outline, cpu.outline)) << s.name;
    }
    // The plain label takes the processor path (the settings above are
    // what kept it off).
    Made plain = make(c, true);
    EXPECT_TRUE(plain.onProcessor);

    // Matrices that do not map the outline one to one: a modelview
    // scaled by whoever sets the text.
    auto scaled = [](CCLabelTTF*) {
        kmGLPushMatrix();
        kmGLScalef(2, 2, 1);
    };
    Made gl = make(c, false, scaled);
    kmGLPopMatrix();
    Made cpu = make(c, true, scaled);
    kmGLPopMatrix();
    EXPECT_FALSE(cpu.onProcessor);
    EXPECT_EQ(0u, differing(gl.outline, cpu.outline));

    // Switched off: the GL stamps.
    CCLabelTTF::s_outlinesOnProcessor = false;
    const unsigned long before = CCLabelTTF::s_outlinesOnProcessorMade;
    CCLabelTTF::create("Off", "Arial", 20);
    EXPECT_EQ(before, CCLabelTTF::s_outlinesOnProcessorMade);
}

// The stamping itself: edges clamp, sums saturate, a stamp off the texture
// draws nothing, colour channels follow the colour.
TEST(LabelOutlineStamps, SumsClampAndColours)
{
    // 2 x 2 text, top row 255 255, bottom row 0 128 (white, premultiplied).
    const unsigned char text[] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 128, 128, 128, 128};
    std::vector<unsigned char> out(4 * 4 * 4, 7);
    // One stamp at (1, 1), whole pixels: the text as it is, squared.
    const float one[1][2] = {{1, 1}};
    ccStampOutline(text, 2, 2, out.data(), 4, 4, one, 1, ccc4(0, 0, 0, 255));
    auto at = [&](int x, int y, int c) { return (int)out[((size_t)y * 4 + x) * 4 + c]; };
    EXPECT_EQ(0, at(0, 0, 3));
    EXPECT_EQ(255, at(1, 2, 3)); // top row of the text is row 2
    EXPECT_EQ(255, at(2, 2, 3));
    EXPECT_EQ(0, at(1, 1, 3));
    EXPECT_EQ(64, at(2, 1, 3)); // 128 x 128 / 255 = 64.25
    EXPECT_EQ(0, at(2, 1, 0));  // black
    // Twelve stamps on one place saturate instead of wrapping.
    float same[12][2];
    for (auto& c : same) {
        c[0] = 1;
        c[1] = 1;
    }
    ccStampOutline(text, 2, 2, out.data(), 4, 4, same, 12, ccc4(255, 0, 255, 255));
    EXPECT_EQ(255, at(2, 1, 3)); // 12 x 64
    EXPECT_EQ(255, at(2, 1, 0));
    EXPECT_EQ(0, at(2, 1, 1));
    EXPECT_EQ(255, at(2, 1, 2));
    // Half a texel across: the edge texel repeats past the border.
    const float half[1][2] = {{0.5f, 1}};
    ccStampOutline(text, 2, 2, out.data(), 4, 4, half, 1, ccc4(0, 0, 0, 255));
    EXPECT_EQ(255, at(0, 2, 3));                         // texels 0 and 0 (clamped)
    EXPECT_EQ(255, at(1, 2, 3));                         // 255 and 255
    EXPECT_EQ(16, at(1, 1, 3));                          // 0 and 128: 64, squared
    // Off the texture: nothing, and nothing written out of bounds.
    const float off[2][2] = {{-10, -10}, {50, 3}};
    ccStampOutline(text, 2, 2, out.data(), 4, 4, off, 2, ccc4(0, 0, 0, 255));
    for (unsigned char b : out) {
        EXPECT_EQ(0, b);
    }
}

} // namespace
