#include "CCGatheredQuads.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCQuadBuffers.h"

NS_CC_BEGIN

unsigned int g_uGatheredQuads = 0;
ccGatherState g_sGatherState = {NULL, 0, 0, 0, 0};

namespace {

// A corner as the shader receives it: already placed (x, y, z, w).
struct PlacedCorner
{
    GLfloat position[4];
    ccColor4B colors;
    ccTex2F texCoords;
};

struct Gathered
{
    PlacedCorner corners[kCCQuadsPerDraw * 4];
    GLushort indices[kCCQuadsPerDraw * 6];
};

std::unique_ptr<Gathered> s_pGathered;
// Quads whose indices are written (from the first on): only as many as a
// draw has needed, so that memory nobody draws from stays untouched.
unsigned int s_uIndexedQuads = 0;
// 0: not read yet, 1: on, 2: off.
int s_nGathering = 0;

// The buffer, made before the first quad is gathered (see ccGatheringQuads).
Gathered& gathered()
{
    return *s_pGathered;
}

// Makes the buffer if it is not there yet: false when it cannot be had.
bool haveBuffer()
{
    if (s_pGathered) {
        return true;
    }
    s_pGathered.reset(new (std::nothrow) Gathered);
    s_uIndexedQuads = 0;
    if (!s_pGathered) {
        static bool s_bTold = false;
        if (!s_bTold) {
            s_bTold = true;
            CCLog("Sprites: no memory to draw plain sprites together; each is drawn on its own");
        }
        return false;
    }
    return true;
}

// Triangles (0, 1, 2) and (2, 1, 3) of each quad: those of a triangle strip
// of its corners tl, bl, tr, br.
void indexQuads(Gathered& g, unsigned int n)
{
    for (unsigned int i = s_uIndexedQuads; i < n; i++) {
        GLushort* q = &g.indices[i * 6];
        const GLushort v = (GLushort)(i * 4);
        q[0] = v;
        q[1] = (GLushort)(v + 1);
        q[2] = (GLushort)(v + 2);
        q[3] = (GLushort)(v + 2);
        q[4] = (GLushort)(v + 1);
        q[5] = (GLushort)(v + 3);
    }
    if (n > s_uIndexedQuads) {
        s_uIndexedQuads = n;
    }
}

// gl_Position = u_MVPMatrix * a_position with a_position = (x, y, z, 1):
// the columns weighted by the corner's coordinates, summed in that order.
inline void place(PlacedCorner& out, const ccV3F_C4B_T2F& in, const float* m)
{
    const float x = in.vertices.x, y = in.vertices.y, z = in.vertices.z;
    for (int r = 0; r < 4; r++) {
        out.position[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    }
    out.colors = in.colors;
    out.texCoords = in.texCoords;
}

} // namespace

bool ccGatheringQuads(void)
{
    if (s_nGathering == 0) {
        const char* off = getenv("TARVEX_DRAW_EACH_SPRITE");
        s_nGathering = off && strcmp(off, "1") == 0 ? 2 : 1;
    }
    // Without the buffer (no memory for it) each sprite draws on its own,
    // and the buffer is tried for again at the next sprite.
    return s_nGathering == 1 && haveBuffer();
}

void ccSetGatheringQuads(bool bOn)
{
    ccFlushGatheredQuads();
    s_nGathering = bOn ? 1 : 2;
}

void ccGatherQuad(const ccV3F_C4B_T2F_Quad& quad, const kmMat4& mvp, const ccGatherState& state)
{
    if (g_uGatheredQuads == (unsigned int)kCCQuadsPerDraw) {
        ccDrawGatheredQuads();
    }
    PlacedCorner* c = &gathered().corners[g_uGatheredQuads * 4];
    place(c[0], quad.tl, mvp.mat);
    place(c[1], quad.bl, mvp.mat);
    place(c[2], quad.tr, mvp.mat);
    place(c[3], quad.br, mvp.mat);
    g_sGatherState = state;
    g_uGatheredQuads++;
}

void ccDrawGatheredQuads(void)
{
    const unsigned int n = g_uGatheredQuads;
    if (n == 0) {
        return;
    }
    // Zero first: the calls below are watched too.
    g_uGatheredQuads = 0;
    Gathered& g = gathered();
    indexQuads(g, n);
    const GLsizei stride = sizeof(PlacedCorner);
    const char* base = (const char*)g.corners;
    glVertexAttribPointer(kCCVertexAttrib_Position, 4, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(PlacedCorner, position));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(PlacedCorner, texCoords));
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(PlacedCorner, colors));
    glDrawElements(GL_TRIANGLES, (GLsizei)(n * 6), GL_UNSIGNED_SHORT, g.indices);
    g_uNumberOfDraws++;
}

NS_CC_END
