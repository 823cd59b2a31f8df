#ifndef ENGINE2D_QUAD_BUFFERS_H
#define ENGINE2D_QUAD_BUFFERS_H

// The GL side of an array of textured quads, shared by the texture atlas
// and the self-drawing particle system: the index pattern, the two buffers
// (quads, indices) with their vertex-array object, and the indexed draw.
// Each owner keeps its own arrays and names; these functions only fill,
// make, free and draw them.

#include "ccTypes.h"

NS_CC_BEGIN

// Quad i is drawn as the triangles (4i, 4i+1, 4i+2) and (4i+3, 4i+2, 4i+1):
// six indices from pIndices[6i] on, for nQuads quads.
CC_DLL void ccSetupQuadIndices(GLushort* pIndices, unsigned int nQuads);

// Makes the vertex-array object (0 where there is none) and the two buffers
// in pBuffersVBO: nQuads quads (dynamic) and their 6·nQuads indices
// (static). The position attribute reads nPositionComponents floats of each
// corner (3, or 2 where only x and y reach the shader).
CC_DLL void ccSetupQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2], const ccV3F_C4B_T2F_Quad* pQuads,
                               const GLushort* pIndices, unsigned int nQuads, GLint nPositionComponents);

// Frees the buffers and the vertex-array object, and zeroes their names.
CC_DLL void ccDeleteQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2]);

// Draws nQuads quads from quad start on with the texture and shader already
// bound, through the vertex-array object or, without one, by pointing the
// attributes at the buffers; counts one draw.
CC_DLL void ccDrawQuadBuffers(GLuint uVAOname, const GLuint pBuffersVBO[2], unsigned int nQuads, unsigned int start,
                              GLint nPositionComponents);

NS_CC_END

#endif
