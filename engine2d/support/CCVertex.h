#ifndef ENGINE2D_VERTEX_H
#define ENGINE2D_VERTEX_H

#include "ccTypes.h"

NS_CC_BEGIN

// Turns a poly-line into a triangle strip of 2 * (offset + nuPoints)
// vertices, stroke wide. Only points [offset, offset + nuPoints) are
// recomputed; vertices must have room for all of them.
void ccVertexLineToPolygon(CCPoint* points, float stroke, ccVertex2F* vertices,
                           unsigned int offset, unsigned int nuPoints);

// Where segment CD crosses line AB, as a fraction T of AB. False when a line
// is degenerate or CD runs parallel to AB.
bool ccVertexLineIntersect(float Ax, float Ay, float Bx, float By,
                           float Cx, float Cy, float Dx, float Dy, float* T);

NS_CC_END

#endif
