#include "CCQuadBuffers.h"

#include <cstddef>

#include "CCDirector.h"
#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

void ccSetupQuadIndices(GLushort* pIndices, unsigned int nQuads)
{
    for (unsigned int i = 0; i < nQuads; i++) {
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

// Points the three attributes at the bound quad buffer.
static void pointAttributes(GLint nPositionComponents)
{
    const GLsizei stride = sizeof(ccV3F_C4B_T2F);
    glEnableVertexAttribArray(kCCVertexAttrib_Position);
    glVertexAttribPointer(kCCVertexAttrib_Position, nPositionComponents, GL_FLOAT, GL_FALSE, stride,
                          (GLvoid*)offsetof(ccV3F_C4B_T2F, vertices));
    glEnableVertexAttribArray(kCCVertexAttrib_Color);
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          (GLvoid*)offsetof(ccV3F_C4B_T2F, colors));
    glEnableVertexAttribArray(kCCVertexAttrib_TexCoords);
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          (GLvoid*)offsetof(ccV3F_C4B_T2F, texCoords));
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
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(pIndices[0]) * nQuads * 6, pIndices, GL_STATIC_DRAW);

    ccGLBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ccDeleteQuadBuffers(GLuint& uVAOname, GLuint pBuffersVBO[2])
{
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
    const GLvoid* offset = (const GLvoid*)(start * 6 * sizeof(GLushort));
    if (uVAOname) {
        ccGLBindVertexArray(uVAOname);
        glDrawElements(GL_TRIANGLES, (GLsizei)nQuads * 6, GL_UNSIGNED_SHORT, offset);
        ccGLBindVertexArray(0);
    } else {
        // No vertex-array objects: point the attributes at the buffers now.
        ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
        glBindBuffer(GL_ARRAY_BUFFER, pBuffersVBO[0]);
        pointAttributes(nPositionComponents);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pBuffersVBO[1]);
        glDrawElements(GL_TRIANGLES, (GLsizei)nQuads * 6, GL_UNSIGNED_SHORT, offset);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    g_uNumberOfDraws++;
}

NS_CC_END
