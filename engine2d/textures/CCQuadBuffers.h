#ifndef ENGINE2D_QUAD_BUFFERS_H
#define ENGINE2D_QUAD_BUFFERS_H

// The GL side of an array of textured quads, shared by the texture atlas
// and the self-drawing particle system: the index pattern, the two buffers
// (quads, indices) with their vertex-array object, and the indexed draw.
// Each owner keeps its own arrays and names; these functions only fill,
// make, free and draw them.
//
// Indices are 16-bit, so one draw names at most kCCQuadsPerDraw quads (quad
// 16383 uses vertex 65535). Longer arrays are drawn in runs: the quads are
// cut into blocks of kCCQuadsPerDraw, and each block is drawn with the
// attributes pointed at its first vertex and the same indices as block 0.
// The index pattern therefore repeats every kCCQuadsPerDraw quads, and the
// index buffer holds one block's worth at most.

#include "ccTypes.h"

NS_CC_BEGIN

enum {
    kCCQuadsPerDraw = 16384,
};

// Quad i is drawn as the triangles (4i, 4i+1, 4i+2) and (4i+3, 4i+2, 4i+1),
// counted modulo 65536 (that is, i taken modulo kCCQuadsPerDraw): six
// indices from pIndices[6i] on, for nQuads quads.
CC_DLL void ccSetupQuadIndices(GLushort* pIndices, unsigned int nQuads);

// How many quads' indices the GL index buffer of nQuads quads holds.
inline unsigned int ccQuadIndexBufferQuads(unsigned int nQuads)
{
    return nQuads < (unsigned int)kCCQuadsPerDraw ? nQuads : (unsigned int)kCCQuadsPerDraw;
}

// Makes the vertex-array object (0 where there is none) and the two buffers
// in pBuffersVBO: nQuads quads (dynamic) and the indices of the first
// min(nQuads, kCCQuadsPerDraw) of them (static). The position attribute reads nPositionComponents floats of each
// corner (3, or 2 where only x and y reach the shader).
CC_DLL void ccSetupQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2], const ccV3F_C4B_T2F_Quad* pQuads,
                               const GLushort* pIndices, unsigned int nQuads, GLint nPositionComponents);

// Frees the buffers and the vertex-array object, and zeroes their names.
CC_DLL void ccDeleteQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2]);

// Draws nQuads quads from quad start on with the texture and shader already
// bound, through the vertex-array object or, without one, by pointing the
// attributes at the buffers; one draw (counted) per block of
// kCCQuadsPerDraw quads the range touches, in order, so later quads still
// cover earlier ones.
CC_DLL void ccDrawQuadBuffers(GLuint uVAOname, const GLuint pBuffersVBO[2], unsigned int nQuads, unsigned int start,
                              GLint nPositionComponents);

NS_CC_END

#endif
