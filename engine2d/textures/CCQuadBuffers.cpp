/*
 * Makes, draws and frees the GL buffers behind an array of quads, each with four vertices and six
 * indices. The index array is filled first and passed with the quads to the setup call, whose
 * names the draw and delete calls then take. With a vertex-array object, setup records the
 * attribute pointers and index buffer once; without one, each draw sets them again. Setup ends
 * with nothing bound, and a draw unbinds what it bound.
 */
#include "CCQuadBuffers.h"

#include <algorithm>
#include <cstddef>

#include "CCDirector.h"
#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

void ccSetupQuadIndices(GLushort* pIndices, unsigned int nQuads)
{
    for (unsigned int i = 0; i < nQuads; i++) {
        // Quad 1 gets 4, 5, 6 and 7, 6, 5. The cast does the wrapping: for quad 16384, i4 is
        // 65536, which becomes 0, so its indices equal those of quad 0.
        const unsigned int i6 = i * 6;
        const unsigned int i4 = i * 4;
        pIndices[i6 + 0] = (GLushort)(i4 + 0);
        pIndices[i6 + 1] = (GLushort)(i4 + 1);
        pIndices[i6 + 2] = (GLushort)(i4 + 2);
        pIndices[i6 + 3] = (GLushort)(i4 + 3);
        pIndices[i6 + 4] = (GLushort)(i4 + 2);
        pIndices[i6 + 5] = (GLushort)(i4 + 1);
    }
}

// Points the three attributes at the bound quad buffer, from quad firstQuad
// on (vertex 0 of the draw is that quad's top-left corner).
static void pointAttributes(GLint nPositionComponents, unsigned int firstQuad = 0)
{
    const GLsizei stride = sizeof(ccV3F_C4B_T2F);
    // While a buffer is bound to GL_ARRAY_BUFFER, GL reads the pointer argument as a byte offset
    // into it, so the quad buffer must be bound before this call.
    const size_t base = (size_t)firstQuad * sizeof(ccV3F_C4B_T2F_Quad);
    glEnableVertexAttribArray(kCCVertexAttrib_Position);
    glVertexAttribPointer(kCCVertexAttrib_Position, nPositionComponents, GL_FLOAT, GL_FALSE, stride,
                          (GLvoid*)(base + offsetof(ccV3F_C4B_T2F, vertices)));
    glEnableVertexAttribArray(kCCVertexAttrib_Color);
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          (GLvoid*)(base + offsetof(ccV3F_C4B_T2F, colors)));
    glEnableVertexAttribArray(kCCVertexAttrib_TexCoords);
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          (GLvoid*)(base + offsetof(ccV3F_C4B_T2F, texCoords)));
}

void ccSetupQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2], const ccV3F_C4B_T2F_Quad* pQuads,
                        const GLushort* pIndices, unsigned int nQuads, GLint nPositionComponents)
{
    ccGLGenVertexArrays(1, &uVAOname);
    ccGLBindVertexArray(uVAOname);

    glGenBuffers(2, &pBuffersVBO[0]);
    glBindBuffer(GL_ARRAY_BUFFER, pBuffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(pQuads[0]) * nQuads, pQuads, GL_DYNAMIC_DRAW);
    if (uVAOname) {
        pointAttributes(nPositionComponents);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pBuffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(pIndices[0]) * ccQuadIndexBufferQuads(nQuads) * 6, pIndices,
                 GL_STATIC_DRAW);

    // The vertex-array object goes first: it remembers its element buffer, so binding 0 while it
    // was still bound would leave it without indices.
    ccGLBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ccDeleteQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2])
{
    // Zeroed names make a second call do nothing.
    if (pBuffersVBO[0] || pBuffersVBO[1]) {
        glDeleteBuffers(2, pBuffersVBO);
        pBuffersVBO[0] = pBuffersVBO[1] = 0;
    }
    if (uVAOname) {
        ccGLDeleteVertexArrays(1, &uVAOname);
        uVAOname = 0;
    }
}

void ccDrawQuadBuffers(GLuint uVAOname, const GLuint pBuffersVBO[2], unsigned int nQuads, unsigned int start,
                       GLint nPositionComponents)
{
    if (nQuads == 0) {
        return;
    }
    if (uVAOname) {
        ccGLBindVertexArray(uVAOname);
    } else {
        // No vertex-array objects: point the attributes at the buffers now.
        ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pBuffersVBO[1]);
    }
    // The vertex-array object keeps its attributes pointed at block 0; a
    // draw past it re-points them and points them back at the end.
    bool moved = !uVAOname;
    // ~0u is no multiple of kCCQuadsPerDraw, so without a vertex-array object the first pass
    // points the attributes whatever the start.
    unsigned int pointedAt = uVAOname ? 0 : ~0u;
    while (nQuads > 0) {
        // For start 16000 and nQuads 1000, the first pass has block 0, first 16000 and count 384;
        // the second has block 16384, first 0 and count 616.
        const unsigned int block = start - start % kCCQuadsPerDraw;
        const unsigned int first = start - block;
        const unsigned int count = std::min(nQuads, (unsigned int)kCCQuadsPerDraw - first);
        if (block != pointedAt) {
            glBindBuffer(GL_ARRAY_BUFFER, pBuffersVBO[0]);
            pointAttributes(nPositionComponents, block);
            pointedAt = block;
            moved = true;
        }
        glDrawElements(GL_TRIANGLES, (GLsizei)count * 6, GL_UNSIGNED_SHORT,
                       (const GLvoid*)((size_t)first * 6 * sizeof(GLushort)));
        g_uNumberOfDraws++;
        start += count;
        nQuads -= count;
    }
    if (uVAOname) {
        // Must run while the vertex-array object and the quad buffer are both still bound, since
        // the pointers are recorded from those two bindings.
        if (moved && pointedAt != 0) {
            pointAttributes(nPositionComponents, 0);
        }
        ccGLBindVertexArray(0);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (moved) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

NS_CC_END
