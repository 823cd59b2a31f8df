#ifndef ENGINE2D_GL_STATE_CACHE_H
#define ENGINE2D_GL_STATE_CACHE_H

// The last GL state the engine set (program, blend function, bound 2D
// textures, blending, enabled vertex attributes), so that repeated calls with
// the same value never reach GL. GL (main) thread only.

#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Bits of ccGLEnableVertexAttribs: attribute slots 0, 1 and 2.
enum {
    kCCVertexAttribFlag_None = 0,
    kCCVertexAttribFlag_Position = 1 << 0,
    kCCVertexAttribFlag_Color = 1 << 1,
    kCCVertexAttribFlag_TexCoords = 1 << 2,
    kCCVertexAttribFlag_PosColorTex = (kCCVertexAttribFlag_Position | kCCVertexAttribFlag_Color
                                       | kCCVertexAttribFlag_TexCoords),
};

// Server-state bits of ccGLEnable; only blending is handled.
typedef enum {
    CC_GL_BLEND = 1 << 3,
    CC_GL_ALL = CC_GL_BLEND,
} ccGLServerState;

// Forgets everything cached and frees the matrix stacks: the next call of
// each function reaches GL.
void CC_DLL ccGLInvalidateStateCache(void);
void CC_DLL ccGLUseProgram(GLuint program);
// Forgets the program if it is the current one, then deletes it.
void CC_DLL ccGLDeleteProgram(GLuint program);
void CC_DLL ccGLBlendFunc(GLenum sfactor, GLenum dfactor);
// Nothing to do: the matrix is read from the stacks at every draw.
void CC_DLL ccSetProjectionMatrixDirty(void);
// Enables the attribute slots whose bits are set, disables the others.
void CC_DLL ccGLEnableVertexAttribs(unsigned int flags);
// Binds the texture on the active unit (always unit 0).
void CC_DLL ccGLBindTexture2D(GLuint textureId);
// Forgets the texture if it is bound on the active unit, then deletes it.
void CC_DLL ccGLDeleteTexture(GLuint textureId);
// Switches blending on when flags holds CC_GL_BLEND, off otherwise.
void CC_DLL ccGLEnable(ccGLServerState flags);

NS_CC_END

#endif
