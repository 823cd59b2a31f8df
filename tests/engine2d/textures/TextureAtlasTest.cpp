#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "CCNotificationCenter.h"
#include "CCShaderCache.h"
#include "CCTextureAtlas.h"
#include "LogCapture.h"
#include "TextureTestFixture.h"

using namespace engine2d;

namespace {

// A quad carrying a letter in its first colour byte, covering the given
// square of the frame buffer in a colour taken from the texture's white.
ccV3F_C4B_T2F_Quad quad(char letter, float x = 0, float y = 0, float size = 0, ccColor4B c = {0, 0, 0, 255})
{
    ccV3F_C4B_T2F_Quad q = {};
    ccV3F_C4B_T2F* corners[] = {&q.tl, &q.bl, &q.tr, &q.br};
    float xs[] = {x, x, x + size, x + size};
    float ys[] = {y + size, y, y + size, y};
    for (int i = 0; i < 4; i++) {
        corners[i]->vertices = vertex3(xs[i], ys[i], 0);
        corners[i]->colors = c;
        corners[i]->texCoords = tex2(0.5f, 0.5f);
    }
    q.tl.colors.g = (GLubyte)letter; // the letter survives any colour
    return q;
}

class TextureAtlasTest : public TextureTest
{
protected:
    CCTextureAtlas* atlas(unsigned capacity)
    {
        CCTexture2D* white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("w.png", 2, 2, 255, 255, 255).c_str());
        return CCTextureAtlas::createWithTexture(white, capacity);
    }
    // The letters of the quads in use.
    std::string letters(CCTextureAtlas* a)
    {
        std::string s;
        ccV3F_C4B_T2F_Quad* q = a->getQuads();
        for (unsigned i = 0; i < a->getTotalQuads(); i++) {
            s += q[i].tl.colors.g ? (char)q[i].tl.colors.g : '.';
        }
        return s;
    }
    CCTextureAtlas* filled(const char* text)
    {
        CCTextureAtlas* a = atlas(8);
        for (const char* p = text; *p; p++) {
            ccV3F_C4B_T2F_Quad q = quad(*p);
            a->updateQuad(&q, (unsigned)(p - text));
        }
        return a;
    }
    void useProgram()
    {
        CCGLProgram* p = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor);
        p->use();
        p->setUniformForModelViewProjectionMatrix();
    }
};

TEST_F(TextureAtlasTest, QuadOperations)
{
    struct Case
    {
        const char* start;
        std::function<void(CCTextureAtlas*)> op;
        const char* result;
    } cases[] = {
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(0, 3); }, "BCDA"},
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(3, 0); }, "DABC"},
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(2, 2); }, "ABCD"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(1, 2, 3); }, "ADEBC"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(3, 2, 1); }, "ADEBC"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(2, 1, 0); }, "CABDE"},
        {"ABC", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('X'); a->insertQuad(&q, 3); }, "ABCX"},
        {"ABC", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('X'); a->insertQuad(&q, 1); }, "AXBC"},
        {"ABCD", [](CCTextureAtlas* a) { a->removeQuadAtIndex(1); }, "ACD"},
        {"ABCDE", [](CCTextureAtlas* a) { a->removeQuadsAtIndex(1, 3); }, "AE"},
        {"AB", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('F'); a->updateQuad(&q, 5); }, "AB...F"},
        {"ABCDE", [](CCTextureAtlas* a) { a->resizeCapacity(3); }, "ABC"},
        {"ABC", [](CCTextureAtlas* a) {
             a->moveQuadsFromIndex(1, 3);
             a->fillWithEmptyQuadsFromIndex(1, 2);
             a->increaseTotalQuadsWith(2);
         }, "A..BC"},
    };
    for (const Case& c : cases) {
        CCTextureAtlas* a = filled(c.start);
        c.op(a);
        EXPECT_EQ(c.result, letters(a)) << c.start << " -> " << c.result;
    }
}

TEST_F(TextureAtlasTest, CapacityZeroAndTheIndexPattern)
{
    CCTextureAtlas* a = atlas(0);
    ASSERT_NE(nullptr, a);
    a->drawQuads();
    EXPECT_TRUE(a->resizeCapacity(2));
    const GLushort expected[] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(expected[i], a->getIndices()[i]);
    }
}

TEST_F(TextureAtlasTest, CapacitiesPastTheLimitAreRefused)
{
    LogCapture log;
    EXPECT_EQ(nullptr, atlas(kCCTextureAtlasMaxQuads + 1));
    CCTextureAtlas* a = filled("AB");
    // Past what one draw names is taken: the atlas draws in runs.
    EXPECT_TRUE(a->resizeCapacity(kCCQuadsPerDraw + 1));
    EXPECT_FALSE(a->resizeCapacity(kCCTextureAtlasMaxQuads + 1));
    // Nothing is lost by the refusal.
    EXPECT_EQ((unsigned)kCCQuadsPerDraw + 1, a->getCapacity());
    EXPECT_EQ("AB", letters(a));
    EXPECT_TRUE(log.contains("passes the limit"));
}

TEST_F(TextureAtlasTest, DrawsTheAskedRangeAndUploadsChanges)
{
    CCTextureAtlas* a = atlas(8);
    const ccColor4B colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}};
    for (int i = 0; i < 5; i++) {
        ccV3F_C4B_T2F_Quad q = quad('A' + i, i * 20.0f, 10, 16, colours[i]);
        q.tl.colors = q.bl.colors;
        a->updateQuad(&q, i);
    }
    useProgram();
    unsigned draws = g_uNumberOfDraws;
    a->drawNumberOfQuads(2, 3);
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_FALSE(a->isDirty());
    for (int i = 0; i < 5; i++) {
        GLTestContext::Rgba shown = pixel(i * 20 + 8, 18);
        GLTestContext::Rgba c = {colours[i].r, colours[i].g, colours[i].b, 255};
        EXPECT_TRUE(colorNear(shown, i >= 3 ? c : kBlack, 0)) << "quad " << i;
    }

    // A change after a draw shows in the next one.
    ccV3F_C4B_T2F_Quad moved = quad('Z', 100, 100, 16, {255, 255, 255, 255});
    moved.tl.colors = moved.bl.colors;
    a->updateQuad(&moved, 3);
    GLTestContext::get().reset(0, 0, 0, 1);
    a->drawNumberOfQuads(2, 3);
    EXPECT_TRUE(colorNear(pixel(108, 108), kWhite, 0));
    EXPECT_TRUE(colorNear(pixel(68, 18), kBlack, 0));
}

// Past kCCQuadsPerDraw quads the atlas draws in runs: any range, across any
// number of block boundaries, shows exactly its quads, one draw per block
// it touches, and a later draw of the first block alone is not disturbed.
TEST_F(TextureAtlasTest, RangesAcrossBlocksOfQuads)
{
    const unsigned int K = kCCQuadsPerDraw;
    CCTextureAtlas* a = atlas(3 * K + 5);
    ASSERT_NE(nullptr, a);
    // The index pattern repeats every block.
    for (unsigned int i = 0; i < 6; i++) {
        EXPECT_EQ(a->getIndices()[i], a->getIndices()[K * 6 + i]);
        EXPECT_EQ(a->getIndices()[i], a->getIndices()[2 * K * 6 + i]);
    }
    // Every quad off screen but for these, each on its own square.
    const unsigned int marked[] = {0, 1, K - 1, K, K + 1, 2 * K - 1, 2 * K, 3 * K, 3 * K + 4};
    const int n = sizeof(marked) / sizeof(marked[0]);
    ccV3F_C4B_T2F_Quad hidden = quad('.', -50, -50, 4, {255, 255, 255, 255});
    for (unsigned int i = 0; i < 3 * K + 5; i++) a->updateQuad(&hidden, i);
    for (int m = 0; m < n; m++) {
        ccV3F_C4B_T2F_Quad q = quad('A' + m, (float)(m % 5) * 24 + 4, (float)(m / 5) * 24 + 4, 16, {255, 255, 255, 255});
        q.tl.colors = q.bl.colors;
        a->updateQuad(&q, marked[m]);
    }
    struct Range
    {
        unsigned int start, count, draws;
    } ranges[] = {
        {0, 3 * K + 5, 4},     {0, K, 1},         {1, K, 2},     {K - 1, 2, 2},
        {K, K, 1},             {K + 1, 2 * K, 3}, {2 * K - 1, 2, 2}, {3 * K + 4, 1, 1},
        {K - 1, 2 * K + 2, 4}, {2, K - 3, 1},
    };
    useProgram();
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "quads " << r.start << " + " << r.count);
        GLTestContext::get().reset(0, 0, 0, 1);
        unsigned int draws = g_uNumberOfDraws;
        a->drawNumberOfQuads(r.count, r.start);
        EXPECT_EQ(draws + r.draws, g_uNumberOfDraws);
        for (int m = 0; m < n; m++) {
            bool in = marked[m] >= r.start && marked[m] < r.start + r.count;
            EXPECT_TRUE(colorNear(pixel((m % 5) * 24 + 12, (m / 5) * 24 + 12), in ? kWhite : kBlack, 0))
                << "quad " << marked[m];
        }
    }
}

// An atlas that tells its buffer names.
class NamedAtlas : public CCTextureAtlas
{
public:
    GLuint vertexBuffer() const { return m_pBuffersVBO[0]; }
    GLuint indexBuffer() const { return m_pBuffersVBO[1]; }
};

TEST_F(TextureAtlasTest, ForegroundNotificationReplacesTheGLObjects)
{
    NamedAtlas* a = new NamedAtlas();
    CCTexture2D* white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("w.png", 2, 2, 255, 255, 255).c_str());
    ASSERT_TRUE(a->initWithTexture(white, 8));
    a->autorelease();
    const char text[] = "AB";
    for (unsigned i = 0; text[i]; i++) {
        ccV3F_C4B_T2F_Quad q = quad(text[i]);
        a->updateQuad(&q, i);
    }
    a->drawQuads();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The atlas's own buffer names before and after: atlases of earlier
    // tests still alive in the process get the notification too, and make
    // names of their own anew.
    const GLuint before[] = {a->vertexBuffer(), a->indexBuffer()};
    for (GLuint n : before) EXPECT_TRUE(glIsBuffer(n));
    CCNotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_foreground");
    const GLuint after[] = {a->vertexBuffer(), a->indexBuffer()};
    std::set<GLuint> names(before, before + 2);
    names.insert(after, after + 2);
    std::vector<GLuint> live;
    for (GLuint n : names) {
        if (glIsBuffer(n)) live.push_back(n);
    }
    // As many buffers as before: the replaced ones were deleted.
    EXPECT_EQ(2u, live.size());
    for (GLuint n : after) EXPECT_TRUE(glIsBuffer(n));
    EXPECT_TRUE(a->isDirty());
    useProgram();
    a->drawQuads();
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
}

TEST_F(TextureAtlasTest, IndexPreconditionsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCTextureAtlas* a = filled("AB");
    ccV3F_C4B_T2F_Quad q = quad('X');
    EXPECT_DEATH(a->updateQuad(&q, 8), "index < m_uCapacity");
    EXPECT_DEATH(a->removeQuadAtIndex(2), "index < m_uTotalQuads");
    EXPECT_DEATH(a->insertQuadFromIndex(0, 2), "newIndex >= 0 && newIndex < m_uTotalQuads");
}

} // namespace
