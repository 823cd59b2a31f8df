#ifndef KAZMATH_GL_MATRIX_H
#define KAZMATH_GL_MATRIX_H

// The fixed-function style matrix stacks of the engine: model-view,
// projection and texture, with one of them current. Main (GL) thread only.
//
// The module initializes itself on first use: three stacks holding one
// identity matrix each, model-view current. The base matrix of a stack is
// never popped: a pop that would remove it is refused with a log line.

#include "mat4stack.h"

typedef unsigned int kmGLEnum;

#define KM_GL_MODELVIEW 0x1700
#define KM_GL_PROJECTION 0x1701
#define KM_GL_TEXTURE 0x1702

// Frees the three stacks; the next call starts afresh.
void kmGLFreeAll(void);
void kmGLPushMatrix(void);
void kmGLPopMatrix(void);
// Asserts a valid mode.
void kmGLMatrixMode(kmGLEnum mode);
void kmGLLoadIdentity(void);
void kmGLLoadMatrix(const kmMat4* pIn);
// top = top * pIn.
void kmGLMultMatrix(const kmMat4* pIn);
void kmGLTranslatef(float x, float y, float z);
// angle in degrees.
void kmGLRotatef(float angle, float x, float y, float z);
void kmGLScalef(float x, float y, float z);
// Copies the top of the stack of mode; any other mode leaves pOut as it was.
void kmGLGetMatrix(kmGLEnum mode, kmMat4* pOut);

// The stack of a mode, for inspection; NULL before initialization or for
// another mode value.
const km_mat4_stack* kmGLGetMatrixStack(kmGLEnum mode);

#endif
