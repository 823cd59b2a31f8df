#ifndef ENGINE2D_PARTICLE_SYSTEM_QUAD_H
#define ENGINE2D_PARTICLE_SYSTEM_QUAD_H

// A particle system that shows every live particle as one textured,
// coloured, optionally rotated quad. Standing alone it owns a quad array,
// 16-bit indices, two GL buffers and a vertex-array object, uploads the live
// quads after each step and draws them with one call (a draw first uploads
// whatever changed since, such as new texture coordinates); the indices limit it
// to kCCQuadsPerDraw particles, and larger counts are refused with a log
// line (a batch node has no such limit). Inside a CCParticleBatchNode it owns none of these: its quads are
// a contiguous slice of the batch node's atlas, starting at its atlas index.

#include "CCParticleSystem.h"

NS_CC_BEGIN

class CCSpriteFrame;

class CC_DLL CCParticleSystemQuad : public CCParticleSystem
{
public:
    CCParticleSystemQuad();
    virtual ~CCParticleSystemQuad();

    // 150 particles, no texture.
    static CCParticleSystemQuad* create();
    static CCParticleSystemQuad* create(const char* plistFile);

    // Refuses counts above the index limit, and growth of a batched system
    // (its slice cannot grow).
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);

    // rect in points; every quad of the system (or of its batch slice)
    // samples it, its first row at the quad's top edge.
    void initTexCoordsWithRect(const CCRect& rect);
    // A texture of another GL name is set (blend update included); the
    // texture coordinates are always rebuilt.
    void setTextureWithRect(CCTexture2D* texture, const CCRect& rect);
    // The whole texture.
    virtual void setTexture(CCTexture2D* texture);
    // Asserts a frame without offset; takes the frame's texture (the whole
    // of it) when it differs from the current one.
    void setDisplayFrame(CCSpriteFrame* spriteFrame);

    // Observer of "event_come_to_foreground": makes the GL objects anew.
    void listenBackToForeground(CCObject* obj);

    virtual void updateQuadWithParticle(tCCParticle* particle, const CCPoint& newPosition);
    virtual void postStep();
    virtual void draw();
    // Entering a batch gives the quads to the batch atlas; leaving it makes
    // own storage again and takes the batch's texture.
    virtual void setBatchNode(CCParticleBatchNode* batchNode);
    // Above the allocated count: grows every array (wiping the particles and
    // quads). Refused with a log line past the index limit, and for any rise
    // while batched (the batch slice keeps its size). When memory runs out
    // it throws std::bad_alloc, the system as it was.
    virtual void setTotalParticles(unsigned int tp);

    // The caller may write the quads: the next draw uploads them all.
    ccV3F_C4B_T2F_Quad* getQuads()
    {
        m_uQuadsUploaded = 0;
        return m_pQuads;
    }
    GLushort* getIndices() { return m_pIndices; }
    GLuint getVAOName() const { return m_uVAOname; }
    GLuint getVertexBufferName() const { return m_pBuffersVBO[0]; }

protected:
    void setupIndices();
    void setupVBOandVAO();
    void deleteGLObjects();
    bool allocMemory();
    void freeMemory();

    ccV3F_C4B_T2F_Quad* m_pQuads; // NULL while batched
    GLushort* m_pIndices;         // NULL while batched
    GLuint m_uVAOname;
    GLuint m_pBuffersVBO[2];      // 0: vertex, 1: indices
    // The first this many quads are the same in the GL buffer.
    unsigned int m_uQuadsUploaded;
};

NS_CC_END

#endif
