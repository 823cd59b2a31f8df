/*
 * Copies 2D affine transforms into and out of column-major 4x4 GL matrices, whose translation sits
 * in elements 12 and 13.
 */
#include "TransformUtils.h"

NS_CC_BEGIN

void CGAffineToGL(const CCAffineTransform* t, GLfloat* m)
{
    for (int i = 0; i < 16; ++i) {
        m[i] = 0.0f;
    }
    m[0] = t->a;
    m[1] = t->b;
    m[4] = t->c;
    m[5] = t->d;
    m[12] = t->tx;
    m[13] = t->ty;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

void GLToCGAffine(const GLfloat* m, CCAffineTransform* t)
{
    t->a = m[0];
    t->b = m[1];
    t->c = m[4];
    t->d = m[5];
    t->tx = m[12];
    t->ty = m[13];
}

NS_CC_END
