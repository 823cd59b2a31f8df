/*
 * Pins down when a state request made through the ccGL functions reaches GL and when it is dropped
 * as already in force. Raw gl calls are used on purpose to put GL and the cache out of step, and
 * glGet reads of the real context then tell a skipped call from one that went through. The cache
 * outlives a single case, so the fixture puts both the context and the cache into a fresh state
 * before every one.
 */
#include <gtest/gtest.h>

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "GLTestContext.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

// Each case: set a state through the cache, change GL behind its back, ask
// the cache for the same state again (skipped: GL keeps the changed value),
// then invalidate and ask once more (reaches GL).
namespace {

GLint getInt(GLenum name)
{
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

// Index is the GL attribute slot; in the cases below the Position, Color and TexCoords flags
// correspond to slots 0, 1 and 2.
GLint attribEnabled(GLuint index)
{
    GLint v = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v);
    return v;
}

class GLStateCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GLTestContext::get().reset();
        // The reset changes GL without telling the cache, so whatever the cache remembers from an
        // earlier case has to be dropped too.
        ccGLInvalidateStateCache();
    }
};

} // namespace

TEST_F(GLStateCacheTest, Program)
{
    GLuint p = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor)->getProgram();
    ccGLUseProgram(p);
    EXPECT_EQ((GLint)p, getInt(GL_CURRENT_PROGRAM));
    glUseProgram(0);
    ccGLUseProgram(p);
    EXPECT_EQ(0, getInt(GL_CURRENT_PROGRAM));
    ccGLInvalidateStateCache();
    ccGLUseProgram(p);
    EXPECT_EQ((GLint)p, getInt(GL_CURRENT_PROGRAM));
    CCShaderCache::purgeSharedShaderCache();
}

TEST_F(GLStateCacheTest, DeletingTheCurrentProgramForgetsIt)
{
    CCGLProgram* p = new CCGLProgram();
    ASSERT_TRUE(CCShaderCache::sharedShaderCache()->loadDefaultShader(p, 2));
    GLuint name = p->getProgram();
    p->use();
    p->release();  // deletes through ccGLDeleteProgram
    // GL only marks a program for deletion while it is current, so its name stays valid until
    // another program is put in use.
    glUseProgram(0);  // the name is now gone for good
    // Errors left by earlier calls would otherwise be reported by the check at the end.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Had the cache kept the name, this would be skipped; it reaches GL,
    // which refuses a deleted name.
    ccGLUseProgram(name);
    EXPECT_EQ((GLenum)GL_INVALID_VALUE, glGetError());
    CCShaderCache::purgeSharedShaderCache();
}

TEST_F(GLStateCacheTest, BlendFunction)
{
    ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GL_ONE, getInt(GL_BLEND_SRC_RGB));
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, getInt(GL_BLEND_DST_RGB));
    glBlendFunc(GL_ZERO, GL_ZERO);
    ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GL_ZERO, getInt(GL_BLEND_SRC_RGB));
    // Only the source factor differs from the remembered pair, which must be enough to reach GL.
    ccGLBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GL_SRC_ALPHA, getInt(GL_BLEND_SRC_RGB));
    glBlendFunc(GL_ZERO, GL_ZERO);
    ccGLInvalidateStateCache();
    ccGLBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GL_SRC_ALPHA, getInt(GL_BLEND_SRC_RGB));
}

TEST_F(GLStateCacheTest, Texture)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    ccGLBindTexture2D(t);
    EXPECT_EQ((GLint)t, getInt(GL_TEXTURE_BINDING_2D));
    glBindTexture(GL_TEXTURE_2D, 0);
    ccGLBindTexture2D(t);
    EXPECT_EQ(0, getInt(GL_TEXTURE_BINDING_2D));
    ccGLInvalidateStateCache();
    ccGLBindTexture2D(t);
    EXPECT_EQ((GLint)t, getInt(GL_TEXTURE_BINDING_2D));

    // Deleting the bound texture: a recycled name must be bound again.
    ccGLDeleteTexture(t);
    GLuint again = 0;
    // GL may hand out the name t again; had the cache still held it, the bind below would be
    // skipped and the binding would stay 0.
    glGenTextures(1, &again);
    glBindTexture(GL_TEXTURE_2D, 0);
    ccGLBindTexture2D(again);
    EXPECT_EQ((GLint)again, getInt(GL_TEXTURE_BINDING_2D));
    ccGLDeleteTexture(again);
}

TEST_F(GLStateCacheTest, Blending)
{
    ccGLEnable(CC_GL_BLEND);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND);
    ccGLEnable(CC_GL_BLEND);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Off once, then nothing.
    glEnable(GL_BLEND);
    // Zero lacks the blend bit, so it asks for blending off; the cache still has it on from the
    // calls above.
    ccGLEnable((ccGLServerState)0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glEnable(GL_BLEND);
    ccGLEnable((ccGLServerState)0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    ccGLInvalidateStateCache();
    // Invalidation must leave the state unknown, not off: with off remembered, this request would
    // be skipped and blending would stay on.
    ccGLEnable((ccGLServerState)0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLStateCacheTest, VertexAttributes)
{
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_TexCoords);
    EXPECT_EQ(1, attribEnabled(0));
    EXPECT_EQ(0, attribEnabled(1));
    EXPECT_EQ(1, attribEnabled(2));

    glDisableVertexAttribArray(0);
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_TexCoords);
    EXPECT_EQ(0, attribEnabled(0));

    // Going from slots 0 and 2 to slot 1 must also switch off what is no longer asked for.
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Color);
    EXPECT_EQ(1, attribEnabled(1));
    EXPECT_EQ(0, attribEnabled(2));

    glEnableVertexAttribArray(2);
    ccGLInvalidateStateCache();
    // Slot 2 was enabled behind the cache, so after invalidation the slots not asked for must be
    // disabled outright.
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position);
    EXPECT_EQ(1, attribEnabled(0));
    EXPECT_EQ(0, attribEnabled(1));
    EXPECT_EQ(0, attribEnabled(2));
}

TEST_F(GLStateCacheTest, InvalidationFreesTheMatrixStacks)
{
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLPushMatrix();
    ASSERT_NE(nullptr, kmGLGetMatrixStack(KM_GL_MODELVIEW));
    ccGLInvalidateStateCache();
    // Code that invalidates must therefore load its projection and modelview matrices again before
    // drawing.
    EXPECT_EQ(nullptr, kmGLGetMatrixStack(KM_GL_MODELVIEW));
}
