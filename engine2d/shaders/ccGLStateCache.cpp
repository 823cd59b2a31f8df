/*
 * Keeps a copy of the GL state set through these functions and skips calls that would change
 * nothing. The copy is right only while state changes go through here; code that calls GL directly
 * has to invalidate it afterwards. Deletions pass through as well, because GL can reuse a deleted
 * name and a stale copy would then suppress a needed bind.
 */
#include "ccGLStateCache.h"

#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

namespace {

const int kMaxActiveTexture = 16;
// Marks an unknown binding. 0 would not do, since using program 0 or binding texture 0 is a valid
// request.
const GLuint kNone = (GLuint)-1;
const GLenum kNoFactor = (GLenum)-1;

// What is cached about an on/off switch. Unknown (after invalidation: GL may
// have been changed behind the cache's back) makes the next call reach GL.
enum Switch { kOff = 0, kOn = 1, kUnknown = 2 };

GLuint s_uCurrentProgram = kNone;
GLenum s_eBlendingSource = kNoFactor;
GLenum s_eBlendingDest = kNoFactor;
GLuint s_uCurrentBoundTexture[kMaxActiveTexture] = {
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
};
// No operation changes the active unit.
const int s_nActiveTexture = 0;
// GL starts with blending off and every attribute array disabled.
Switch s_eBlend = kOff;
Switch s_eVertexAttrib[3] = {kOff, kOff, kOff};

// The cached value is updated before GL is called. kUnknown equals neither wanted value, so the
// first call after invalidation gets through even when it asks for off.
void setSwitch(Switch& cached, bool on, void (*enable)(GLuint), void (*disable)(GLuint), GLuint arg)
{
    Switch wanted = on ? kOn : kOff;
    if (cached == wanted) {
        return;
    }
    cached = wanted;
    if (on) {
        enable(arg);
    } else {
        disable(arg);
    }
}

// These wrappers give capabilities and attribute slots the one signature that setSwitch takes.
void enableCap(GLuint cap) { glEnable((GLenum)cap); }
void disableCap(GLuint cap) { glDisable((GLenum)cap); }
void enableAttrib(GLuint index) { glEnableVertexAttribArray(index); }
void disableAttrib(GLuint index) { glDisableVertexAttribArray(index); }

} // namespace

void ccGLInvalidateStateCache(void)
{
    // Waiting quads were gathered under the state forgotten here.
    ccFlushGatheredQuads();
    kmGLFreeAll();
    s_uCurrentProgram = kNone;
    s_eBlendingSource = kNoFactor;
    s_eBlendingDest = kNoFactor;
    for (int i = 0; i < kMaxActiveTexture; i++) {
        s_uCurrentBoundTexture[i] = kNone;
    }
    s_eBlend = kUnknown;
    for (int i = 0; i < 3; i++) {
        s_eVertexAttrib[i] = kUnknown;
    }
}

void ccGLUseProgram(GLuint program)
{
    if (program != s_uCurrentProgram) {
        s_uCurrentProgram = program;
        glUseProgram(program);
    }
}

void ccGLDeleteProgram(GLuint program)
{
    if (program == s_uCurrentProgram) {
        s_uCurrentProgram = kNone;
    }
    glDeleteProgram(program);
}

void ccGLBlendFunc(GLenum sfactor, GLenum dfactor)
{
    // GL sets both factors together, so a change in either one sends the pair.
    if (sfactor != s_eBlendingSource || dfactor != s_eBlendingDest) {
        s_eBlendingSource = sfactor;
        s_eBlendingDest = dfactor;
        glBlendFunc(sfactor, dfactor);
    }
}

void ccSetProjectionMatrixDirty(void)
{
}

void ccGLEnableVertexAttribs(unsigned int flags)
{
    for (GLuint i = 0; i < 3; i++) {
        // Each slot is switched on its own: after flags 7, flags 5 leaves slots 0 and 2 alone and
        // only disables slot 1.
        setSwitch(s_eVertexAttrib[i], (flags & (1u << i)) != 0, enableAttrib, disableAttrib, i);
    }
}

void ccGLBindTexture2D(GLuint textureId)
{
    if (s_uCurrentBoundTexture[s_nActiveTexture] != textureId) {
        s_uCurrentBoundTexture[s_nActiveTexture] = textureId;
        glBindTexture(GL_TEXTURE_2D, textureId);
    }
}

void ccGLDeleteTexture(GLuint textureId)
{
    if (s_uCurrentBoundTexture[s_nActiveTexture] == textureId) {
        // GL itself falls back to texture 0 when a bound texture is deleted, so the cached name no
        // longer holds.
        s_uCurrentBoundTexture[s_nActiveTexture] = kNone;
    }
    glDeleteTextures(1, &textureId);
}

void ccGLEnable(ccGLServerState flags)
{
    setSwitch(s_eBlend, (flags & CC_GL_BLEND) != 0, enableCap, disableCap, GL_BLEND);
}

NS_CC_END
