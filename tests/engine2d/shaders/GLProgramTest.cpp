/*
 * Checks the built-in shader programs, the cache that builds them and the per-program uniform
 * cache against a real GL context. The drawing tests share a fixture: each sets a texel and a
 * vertex colour, takes a program from the cache, draws a quad over the whole target and reads
 * pixels back. The context must exist before a program is built, and the matrices must be set
 * before program() uploads them. The plain tests make the context themselves and purge the shared
 * cache where they hold programs of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

// Both the compile test and the first-use test walk this list, so a built-in program left out of
// it is covered by neither.
const char* const kBuiltInNames[] = {
    kCCShader_PositionTextureColor, kCCShader_PositionTextureColorAlphaTest, kCCShader_PositionColor,
    kCCShader_PositionTexture,      kCCShader_PositionTexture_uColor,        kCCShader_PositionTextureA8Color,
    kCCShader_Position_uColor,
};

// A full-screen quad drawn with one program and identity matrices, with one
// texel on unit 0.
class ProgramDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears to blue, so a pixel that nothing was drawn on reads {0, 0, 255, 255}; several
        // tests rely on that.
        GLTestContext::get().reset(0, 0, 1, 1);
        // Drops the matrix stacks, which start again from identity when next used, so a transform
        // set by one test does not move the next test's quad.
        kmGLFreeAll();
        // The state cache skips calls it thinks are redundant. Without this, what it remembers
        // from an earlier test could suppress a bind that is needed here.
        ccGLInvalidateStateCache();
    }
    void TearDown() override
    {
        // Stays 0 in tests that never call texel().
        if (m_texture) ccGLDeleteTexture(m_texture);
        // Uniform values live in the program, so dropping the programs keeps a threshold or colour
        // from leaking into the next test.
        CCShaderCache::purgeSharedShaderCache();
    }

    // Makes a 1 x 1 texture and leaves it bound. Call it once per test: m_texture holds a single
    // name, and TearDown deletes only that one.
    void texel(GLenum format, std::vector<GLubyte> bytes)
    {
        glGenTextures(1, &m_texture);
        ccGLBindTexture2D(m_texture);
        // Rows are tightly packed here, one byte for GL_ALPHA and four for GL_RGBA, while GL's
        // default alignment is 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, format, 1, 1, 0, format, GL_UNSIGNED_BYTE, bytes.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    // Leaves the program in use with the current matrices uploaded. A later change to the matrix
    // stacks does not reach it until this is called again.
    CCGLProgram* program(const char* name)
    {
        CCGLProgram* p = CCShaderCache::sharedShaderCache()->programForKey(name);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_NE(nullptr, p) << name;
        // Must come before the matrix is set, since GL writes uniforms to the program in use.
        p->use();
        p->setUniformForModelViewProjectionMatrix();
        return p;
    }

    // With identity matrices the corners at -1 and 1 are the edges of the target, so the centre
    // pixel is always covered.
    void drawQuad(GLenum mode = GL_TRIANGLE_STRIP)
    {
        static const GLfloat pos[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        static const GLfloat tex[] = {0, 0, 1, 0, 0, 1, 1, 1};
        GLfloat col[16];
        // Repeats the one colour for all four vertices. It is read at draw time, so a test may
        // change m_color up to this call.
        for (int i = 0; i < 16; i++) col[i] = m_color[i % 4];
        ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
        glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, pos);
        // The arrays are plain client memory, and col is on the stack: GL reads it during
        // glDrawArrays, before this function returns.
        glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, col);
        glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, tex);
        glDrawArrays(mode, 0, mode == GL_POINTS ? 1 : 4);
        ASSERT_EQ((GLenum)GL_NO_ERROR, glGetError());
    }

    GLTestContext::Rgba centre() { return GLTestContext::get().readPixel(64, 64); }

    GLuint m_texture = 0;
    // White by default, so a program that multiplies by the vertex colour leaves the texel as it
    // is.
    GLfloat m_color[4] = {1, 1, 1, 1};
};

} // namespace

TEST(GLProgramTest, EveryBuiltInProgramCompilesAndLinks)
{
    GLTestContext::get();
    LogCapture log;
    CCShaderCache* cache = CCShaderCache::sharedShaderCache();
    for (const char* name : kBuiltInNames) {
        CCGLProgram* p = cache->programForKey(name);
        ASSERT_NE(nullptr, p) << name;
        GLint linked = GL_FALSE;
        glGetProgramiv(p->getProgram(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(GL_TRUE, linked) << name;
        // A location of -1 means that the linked program has no such uniform, and its geometry
        // could not be transformed.
        EXPECT_NE(-1, p->getUniformLocation(kCCUniformMVPMatrix)) << name;
        // The position must sit at the fixed slot, because drawing code passes that constant to
        // glVertexAttribPointer without asking the program.
        EXPECT_EQ(kCCVertexAttrib_Position, glGetAttribLocation(p->getProgram(), kCCAttributeNamePosition));
    }
    // Read before the lookups of unknown keys below, so only the building of the programs counts
    // here.
    EXPECT_EQ(0u, log.count()) << (log.count() ? log.lines()[0] : "");
    EXPECT_EQ(nullptr, cache->programForKey("ShaderPositionLengthTexureColor"));
    EXPECT_EQ(nullptr, cache->programForKey(nullptr));
}

TEST(GLProgramTest, PurgedCacheKeepsProgramsStillHeldAndBuildsAgain)
{
    GLTestContext::get();
    CCGLProgram* held = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor);
    held->retain();
    // The cache gives up its own reference only; the retain above keeps this program and its GL
    // object alive.
    CCShaderCache::purgeSharedShaderCache();
    GLint linked = GL_FALSE;
    glGetProgramiv(held->getProgram(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    CCGLProgram* fresh = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor);
    // The old program is still held, so its address cannot have been reused and a different
    // pointer really means a new program.
    EXPECT_NE(held, fresh);
    held->release();
    CCShaderCache::purgeSharedShaderCache();
}

// Each built-in program is built when first asked for, which may come between
// a caller's use() of another program and its draw (a texture made there asks
// for its own): the program in use stays the one drawn with. One deleted while
// in use is not put back (GL refuses it).
TEST_F(ProgramDrawTest, ProgramsBuiltOnFirstUseLeaveTheProgramInUse)
{
    texel(GL_RGBA, {255, 128, 0, 255});
    m_color[0] = 0.5f;
    CCGLProgram* drawn = program(kCCShader_PositionTextureColor);
    for (const char* name : kBuiltInNames) {
        // The first name is already built by program() above; the others are built here, while
        // that program is in use.
        ASSERT_NE(nullptr, CCShaderCache::sharedShaderCache()->programForKey(name)) << name;
        GLint inUse = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
        EXPECT_EQ((GLint)drawn->getProgram(), inUse) << name;
    }
    drawQuad();
    // Red is 255 x 0.5 = 127.5, which may land on either neighbour, hence the comparison with a
    // tolerance.
    EXPECT_TRUE(colorNear(centre(), {128, 128, 0, 255}));

    // The cache purged (its programs deleted, the one in use with them), and
    // built again from scratch.
    CCShaderCache::purgeSharedShaderCache();
    ASSERT_NE(nullptr, CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor));
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    m_color[0] = 0.25f; m_color[1] = 0.5f; m_color[2] = 0.75f; m_color[3] = 1.0f;
    // Chosen afresh, because the purge may have destroyed the program that `drawn` points to.
    program(kCCShader_PositionColor);
    drawQuad();
    EXPECT_TRUE(colorNear(centre(), {64, 128, 191, 255}));
}

TEST_F(ProgramDrawTest, TextureTimesVertexColour)
{
    texel(GL_RGBA, {255, 128, 0, 255});
    m_color[0] = 0.5f;
    program(kCCShader_PositionTextureColor);
    drawQuad();
    EXPECT_TRUE(colorNear(centre(), {128, 128, 0, 255}));
}

TEST_F(ProgramDrawTest, AlphaTestDropsTexelsAtOrBelowTheThreshold)
{
    texel(GL_RGBA, {200, 100, 50, 128});
    m_color[1] = 0.5f;
    CCGLProgram* p = program(kCCShader_PositionTextureColorAlphaTest);
    GLint threshold = glGetUniformLocation(p->getProgram(), kCCUniformAlphaTestValue);
    // GL silently ignores a write to location -1, so a missing uniform would otherwise show only
    // as a puzzling colour.
    ASSERT_NE(-1, threshold);

    // The texel's alpha is 128 / 255, about 0.5: above 0.25, so it is drawn, and below 0.75 in the
    // second draw, so it is dropped. Green is 100 x 0.5 = 50.
    p->setUniformLocationWith1f(threshold, 0.25f);
    drawQuad();
    EXPECT_TRUE(colorNear(centre(), {200, 50, 50, 128}));

    // Clears the first quad away; otherwise its colour would remain and hide that the second draw
    // left nothing.
    GLTestContext::get().reset(0, 0, 1, 1);
    p->setUniformLocationWith1f(threshold, 0.75f);
    drawQuad();
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 255, 255}), centre());
}

TEST_F(ProgramDrawTest, VertexColourOnly)
{
    m_color[0] = 0.25f; m_color[1] = 0.5f; m_color[2] = 0.75f; m_color[3] = 1.0f;
    program(kCCShader_PositionColor);
    drawQuad();
    EXPECT_TRUE(colorNear(centre(), {64, 128, 191, 255}));
}

TEST_F(ProgramDrawTest, TexelOnly)
{
    texel(GL_RGBA, {10, 20, 30, 40});
    m_color[0] = 0;  // ignored
    program(kCCShader_PositionTexture);
    drawQuad();
    // The texel arrives unchanged, although its alpha is only 40, so blending must be off for this
    // check to hold.
    EXPECT_TRUE(colorNear(centre(), {10, 20, 30, 40}));
}

TEST_F(ProgramDrawTest, TexelTimesUniformColour)
{
    texel(GL_RGBA, {255, 128, 0, 255});
    CCGLProgram* p = program(kCCShader_PositionTexture_uColor);
    const GLfloat color[4] = {0.5f, 0.5f, 1.0f, 0.5f};
    p->setUniformLocationWith4fv(glGetUniformLocation(p->getProgram(), kCCUniformColor_s), color, 1);
    drawQuad();
    // Green is 128 x 0.5 = 64, and alpha is scaled too: 255 x 0.5 = 127.5.
    EXPECT_TRUE(colorNear(centre(), {128, 64, 0, 128}));
}

TEST_F(ProgramDrawTest, AlphaTextureTakesVertexRgbAndMultipliesAlpha)
{
    // An alpha-only texture samples as black with that alpha, so the expected RGB can come only
    // from the vertex colour. The alphas multiply: 128 x 0.5 = 64.
    texel(GL_ALPHA, {128});
    m_color[0] = 1.0f; m_color[1] = 0.5f; m_color[2] = 0.25f; m_color[3] = 0.5f;
    program(kCCShader_PositionTextureA8Color);
    drawQuad();
    EXPECT_TRUE(colorNear(centre(), {255, 128, 64, 64}));
}

TEST_F(ProgramDrawTest, UniformColourWithPointSize)
{
    CCGLProgram* p = program(kCCShader_Position_uColor);
    const GLfloat color[4] = {0, 1, 0, 1};
    p->setUniformLocationWith4fv(glGetUniformLocation(p->getProgram(), kCCUniformColor_s), color, 1);
    p->setUniformLocationWith1f(glGetUniformLocation(p->getProgram(), kCCUniformPointSize_s), 6.0f);
    // One point at the origin: a 6 x 6 block around the centre.
    static const GLfloat origin[] = {0, 0};
    // Only the position array is enabled, because the colour comes from a uniform.
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position);
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, origin);
    glDrawArrays(GL_POINTS, 0, 1);
    GLTestContext& gl = GLTestContext::get();
    EXPECT_EQ((GLTestContext::Rgba{0, 255, 0, 255}), gl.readPixel(61, 61));
    EXPECT_EQ((GLTestContext::Rgba{0, 255, 0, 255}), gl.readPixel(66, 66));
    // One pixel outside the block on either side: it covers 61 to 66, so 60 and 67 keep the blue
    // background.
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 255, 255}), gl.readPixel(60, 64));
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 255, 255}), gl.readPixel(67, 64));
}

TEST_F(ProgramDrawTest, MvpIsProjectionTimesModelView)
{
    // Scale the quad to the left half: x' = 0.5x - 0.5.
    kmGLMatrixMode(KM_GL_PROJECTION);
    // The scale must act first: x = -1 goes to -1 and x = 1 to 0. In the wrong order x' = 0.5x -
    // 0.25 would span -0.75 to 0.25, leaving pixel 10 blue and turning pixel 70 white.
    kmGLTranslatef(-0.5f, 0, 0);
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLScalef(0.5f, 1, 1);
    program(kCCShader_PositionColor);
    drawQuad();
    GLTestContext& gl = GLTestContext::get();
    EXPECT_EQ((GLTestContext::Rgba{255, 255, 255, 255}), gl.readPixel(10, 64));
    EXPECT_EQ((GLTestContext::Rgba{255, 255, 255, 255}), gl.readPixel(60, 64));
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 255, 255}), gl.readPixel(70, 64));
}

TEST(GLProgramTest, CompileAndLinkFailuresAreReported)
{
    GLTestContext::get();
    LogCapture log;
    const char* badFrag = "void main() { gl_FragColor = undefinedThing; }";
    const char* goodVert = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    CCGLProgram* broken = new CCGLProgram();
    // The vertex shader is valid, so the failure and its log line come from the undefined name in
    // the fragment shader.
    EXPECT_FALSE(broken->initWithVertexShaderByteArray(goodVert, badFrag));
    EXPECT_TRUE(log.contains("fragment shader"));
    EXPECT_FALSE(broken->link());
    broken->release();  // no assertion: nothing was left unlinked

    // Both compile, but the fragment shader reads a varying the vertex
    // shader never writes.
    log.clear();
    const char* fragWithVarying = "precision lowp float; varying vec4 v_missing; void main() { gl_FragColor = v_missing; }";
    CCGLProgram* unlinkable = new CCGLProgram();
    EXPECT_TRUE(unlinkable->initWithVertexShaderByteArray(goodVert, fragWithVarying));
    EXPECT_FALSE(unlinkable->link());
    EXPECT_TRUE(log.contains("Failed to link"));
    unlinkable->release();

    CCGLProgram* unknownType = new CCGLProgram();
    // There is no default shader of type 7, so nothing is built and the GL program name stays 0.
    EXPECT_FALSE(CCShaderCache::sharedShaderCache()->loadDefaultShader(unknownType, 7));
    EXPECT_EQ(0u, unknownType->getProgram());
    unknownType->release();
    CCShaderCache::purgeSharedShaderCache();
}

TEST(GLProgramDeathTest, DestroyingAnUnlinkedProgramAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both shaders compile but link() is never called, so the vertex shader is still set when
    // release() destroys the program. The pattern matches the text of the failed assertion.
    EXPECT_DEATH({
        GLTestContext::get();
        CCGLProgram* p = new CCGLProgram();
        p->initWithVertexShaderByteArray(
            "attribute vec4 a_position; void main() { gl_Position = a_position; }",
            "void main() { gl_FragColor = vec4(1.0); }");
        p->release();
    }, "m_uVertShader == 0");
}

TEST(GLProgramTest, UniformCacheSkipsUnchangedValuesPerProgram)
{
    GLTestContext::get();
    CCGLProgram* a = new CCGLProgram();
    CCGLProgram* b = new CCGLProgram();
    ASSERT_TRUE(CCShaderCache::sharedShaderCache()->loadDefaultShader(a, 0));
    ASSERT_TRUE(CCShaderCache::sharedShaderCache()->loadDefaultShader(b, 0));
    GLint loc = a->getUniformLocation(kCCUniformMVPMatrix);
    // Both programs come from the same default shader. The test uses one location for both, so it
    // must be equal.
    ASSERT_EQ(loc, b->getUniformLocation(kCCUniformMVPMatrix));

    GLfloat m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    GLfloat other[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    GLfloat read[16];

    a->use();
    a->setUniformLocationwithMatrix4fv(loc, m, 1);
    glGetUniformfv(a->getProgram(), loc, read);
    EXPECT_EQ(2.0f, read[0]);
    // Changed behind the cache's back: the same value again is not sent.
    glUniformMatrix4fv(loc, 1, GL_FALSE, other);
    a->setUniformLocationwithMatrix4fv(loc, m, 1);
    glGetUniformfv(a->getProgram(), loc, read);
    EXPECT_EQ(3.0f, read[0]);
    // A different value is.
    m[0] = 4;
    // The same array was changed in place, so the cache must keep its own copy of the values: with
    // only a pointer it would compare m with itself and send nothing.
    a->setUniformLocationwithMatrix4fv(loc, m, 1);
    glGetUniformfv(a->getProgram(), loc, read);
    EXPECT_EQ(4.0f, read[0]);

    // The other program's cache is its own.
    b->use();
    // Program a already holds this very matrix; a cache shared by both would skip the call and
    // leave b without it.
    b->setUniformLocationwithMatrix4fv(loc, m, 1);
    glGetUniformfv(b->getProgram(), loc, read);
    EXPECT_EQ(4.0f, read[0]);

    // Raw cache answers: a different length counts as a change.
    int v = 5;
    // True means the value is new and needs sending. The first call stores 5, the second finds it
    // unchanged, and the third differs only in length, 2 bytes instead of sizeof(int).
    EXPECT_TRUE(a->updateUniformLocation(99, &v, sizeof(v)));
    EXPECT_FALSE(a->updateUniformLocation(99, &v, sizeof(v)));
    EXPECT_TRUE(a->updateUniformLocation(99, &v, 2));
    a->release();
    b->release();
    CCShaderCache::purgeSharedShaderCache();
}
