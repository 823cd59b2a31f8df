/*
 * Widens a poly-line into a triangle strip by giving each point two vertices, one on either side
 * of the line. The first pass picks an offset direction from the point's neighbours. The second
 * walks the quads between consecutive pairs and uses ccVertexLineIntersect to find twisted ones,
 * whose far pair it exchanges. An exchange carries forward, since the next quad starts from the
 * corrected pair.
 */
#include "CCVertex.h"

#include <cmath>

#include "CCPointExtension.h"

NS_CC_BEGIN

void ccVertexLineToPolygon(CCPoint* points, float stroke, ccVertex2F* vertices,
                           unsigned int offset, unsigned int nuPoints)
{
    // From here on nuPoints is the end index, not a count.
    nuPoints += offset;
    if (nuPoints <= 1) {
        return;
    }
    // The offset is applied to both sides, so a stroke of 4 moves each vertex 2 away from its
    // point.
    stroke *= 0.5f;

    const unsigned int nuPointsMinus = nuPoints - 1;
    for (unsigned int i = offset; i < nuPoints; i++) {
        const unsigned int idx = i * 2;
        CCPoint p1 = points[i];
        CCPoint perpVector;

        // The end points have one neighbour. Both cases subtract the later point from the earlier
        // one, which keeps the two sides of the strip consistent.
        if (i == 0) {
            perpVector = ccpPerp(ccpNormalize(ccpSub(p1, points[i + 1])));
        } else if (i == nuPointsMinus) {
            perpVector = ccpPerp(ccpNormalize(ccpSub(points[i - 1], p1)));
        } else {
            CCPoint p2 = points[i + 1];
            CCPoint p0 = points[i - 1];
            // Both unit vectors start at p1, so a straight joint measures 180 degrees and a line
            // folding back on itself measures 0.
            CCPoint p2p1 = ccpNormalize(ccpSub(p2, p1));
            CCPoint p0p1 = ccpNormalize(ccpSub(p0, p1));

            // Sharp turns use the bisector's perpendicular, wide ones the
            // bisector itself, nearly straight joints the chord's perpendicular.
            const float angle = acosf(ccpDot(p2p1, p0p1));
            if (angle < 1.2217305f) {          // 70 degrees
                perpVector = ccpPerp(ccpNormalize(ccpMidpoint(p2p1, p0p1)));
            } else if (angle < 2.9670596f) {   // 170 degrees
                perpVector = ccpNormalize(ccpMidpoint(p2p1, p0p1));
            } else {
                // Near 180 degrees the two unit vectors almost cancel, leaving a midpoint too
                // short to give a reliable direction.
                perpVector = ccpPerp(ccpNormalize(ccpSub(p2, p0)));
            }
        }
        perpVector = ccpMult(perpVector, stroke);

        vertices[idx] = vertex2(p1.x + perpVector.x, p1.y + perpVector.y);
        vertices[idx + 1] = vertex2(p1.x - perpVector.x, p1.y - perpVector.y);
    }

    // Untwist: each quad's side pairs must not cross.
    offset = (offset == 0) ? 0 : offset - 1;
    // Starting one pair early also checks the quad that joins the kept vertices to the first
    // recomputed pair.
    for (unsigned int i = offset; i < nuPointsMinus; i++) {
        const unsigned int idx = i * 2;
        const unsigned int idx1 = idx + 2;

        ccVertex2F p1 = vertices[idx];
        ccVertex2F p2 = vertices[idx + 1];
        ccVertex2F p3 = vertices[idx1];
        ccVertex2F p4 = vertices[idx1 + 1];

        float s = 0.0f;
        // In an untwisted quad the diagonals p1-p4 and p2-p3 cross, so s lies between 0 and 1.
        bool fixVertex = !ccVertexLineIntersect(p1.x, p1.y, p4.x, p4.y, p2.x, p2.y, p3.x, p3.y, &s);
        if (!fixVertex && (s < 0.0f || s > 1.0f)) {
            fixVertex = true;
        }
        if (fixVertex) {
            vertices[idx1] = p4;
            vertices[idx1 + 1] = p3;
        }
    }
}

bool ccVertexLineIntersect(float Ax, float Ay, float Bx, float By,
                           float Cx, float Cy, float Dx, float Dy, float* T)
{
    // A zero-length AB would make distAB a zero divisor below. T is left unwritten whenever the
    // result is false.
    if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy)) {
        return false;
    }

    // Move A to the origin and rotate AB onto the x axis.
    const float distAB = sqrtf((Bx - Ax) * (Bx - Ax) + (By - Ay) * (By - Ay));
    Bx -= Ax;
    By -= Ay;
    Cx -= Ax;
    Cy -= Ay;
    Dx -= Ax;
    Dy -= Ay;
    const float theCos = Bx / distAB;
    const float theSin = By / distAB;
    // The old Cx is still needed for Cy, so the new one waits in newX.
    float newX = Cx * theCos + Cy * theSin;
    Cy = Cy * theCos - Cx * theSin;
    Cx = newX;
    newX = Dx * theCos + Dy * theSin;
    Dy = Dy * theCos - Dx * theSin;
    Dx = newX;

    // With AB on the x axis, equal heights mean CD is parallel to it, and the division by Dy - Cy
    // would be by zero.
    if (Cy == Dy) {
        return false;
    }
    *T = (Dx + (Cx - Dx) * Dy / (Dy - Cy)) / distAB;
    return true;
}

NS_CC_END
