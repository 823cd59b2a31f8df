#ifndef ENGINE2D_TRANSFORM_UTILS_H
#define ENGINE2D_TRANSFORM_UTILS_H

#include "CCGL.h"

#include "CCAffineTransform.h"

NS_CC_BEGIN

// Writes t into a column-major 4x4 GL matrix (z passes through unchanged).
void CGAffineToGL(const CCAffineTransform* t, GLfloat* m);
// The inverse mapping: reads a, b, c, d, tx, ty back from a 4x4 GL matrix.
void GLToCGAffine(const GLfloat* m, CCAffineTransform* t);

NS_CC_END

#endif
