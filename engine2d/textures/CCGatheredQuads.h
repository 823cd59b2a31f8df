#ifndef ENGINE2D_GATHERED_QUADS_H
#define ENGINE2D_GATHERED_QUADS_H
// Plain sprites drawn together. A plain sprite (no batch node) whose program
// only places its corners by the MVP matrix does not draw at once: its quad
// is placed on the processor, corner by corner, exactly as the vertex shader
// would have placed it (the product of the MVP matrix and the corner, summed
// in the shader's order), and waits in one buffer with the quads of the
// sprites drawn before it under the same state. The quads are drawn as one
// indexed draw, through the same program with the MVP matrix set to the
// identity, when anything else is about to reach GL (CCGL.h), when the
// buffer is full and before the frame is shown. Each quad keeps its two
// triangles in the order a triangle strip of its four corners gives them,
// so the pixels are those of one draw per sprite.
//
// GL (main) thread only.
#include "CCGL.h"
#include "ccTypes.h"
#include "kazmath/mat4.h"

NS_CC_BEGIN

class CCGLProgram;

// Whether plain sprites are gathered (on unless switched off here, or by
// TARVEX_DRAW_EACH_SPRITE=1 in the environment when the first sprite draws):
// off, each plain sprite is one draw of its own, as a reference to hold the
// gathered frames against. Off too, for the while, when there is no memory
// for the buffer the quads wait in (logged once).
CC_DLL bool ccGatheringQuads(void);
CC_DLL void ccSetGatheringQuads(bool bOn);

// The state a gathered quad is drawn under, besides what CCGL.h watches.
struct ccGatherState
{
    CCGLProgram* program;
    GLuint texture;
    GLenum blendSrc;
    GLenum blendDst;
    int serverState;
    bool operator==(const ccGatherState& o) const
    {
        return program == o.program && texture == o.texture && blendSrc == o.blendSrc && blendDst == o.blendDst
               && serverState == o.serverState;
    }
};

// The state of the quads waiting now (meaningful while g_uGatheredQuads > 0).
extern ccGatherState g_sGatherState;

// Adds a quad placed by mvp to the waiting ones; the GL state (program with
// the identity MVP, texture, blending, attributes) must be the one the
// waiting quads are drawn with, and is recorded as state. Called only after
// ccGatheringQuads() said yes.
CC_DLL void ccGatherQuad(const ccV3F_C4B_T2F_Quad& quad, const kmMat4& mvp, const ccGatherState& state);

NS_CC_END

#endif
