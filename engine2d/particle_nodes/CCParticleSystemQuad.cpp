#include "CCParticleSystemQuad.h"

#include <new>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "CCNotificationCenter.h"
#include "CCParticleBatchNode.h"
#include "CCQuadBuffers.h"
#include "CCShaderCache.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

static const char* const kForegroundEvent = "event_come_to_foreground";
static const float kDegreesToRadians = 0.017453292f;

CCParticleSystemQuad::CCParticleSystemQuad()
: m_pQuads(NULL)
, m_pIndices(NULL)
, m_uVAOname(0)
, m_uQuadsUploaded(0)
{
    m_pBuffersVBO[0] = m_pBuffersVBO[1] = 0;
}

CCParticleSystemQuad::~CCParticleSystemQuad()
{
    if (m_pBatchNode == NULL) {
        freeMemory();
        deleteGLObjects();
    }
    CCNotificationCenter::sharedNotificationCenter()->removeObserver(this, kForegroundEvent);
}

CCParticleSystemQuad* CCParticleSystemQuad::create()
{
    CCParticleSystemQuad* pRet = new CCParticleSystemQuad();
    if (pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

CCParticleSystemQuad* CCParticleSystemQuad::create(const char* plistFile)
{
    return ccParticleFromFile<CCParticleSystemQuad>(plistFile);
}

bool CCParticleSystemQuad::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (numberOfParticles > kCCQuadsPerDraw) {
        CCLog("CCParticleSystemQuad: %u particles pass the limit of %d quads", numberOfParticles, kCCQuadsPerDraw);
        return false;
    }
    if (m_pBatchNode && numberOfParticles > m_uTotalParticles) {
        CCLog("CCParticleSystemQuad: a batched system cannot grow to %u particles", numberOfParticles);
        return false;
    }
    if (!CCParticleSystem::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    if (m_pBatchNode) {
        // The quads live in the batch slice, which keeps its size.
        return true;
    }

    // A second init replaces what the first one made.
    freeMemory();
    deleteGLObjects();
    if (!allocMemory()) {
        return false;
    }
    setupIndices();
    setupVBOandVAO();

    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));

    CCNotificationCenter::sharedNotificationCenter()->addObserver(
        this, callfuncO_selector(CCParticleSystemQuad::listenBackToForeground), kForegroundEvent, NULL);
    return true;
}

bool CCParticleSystemQuad::allocMemory()
{
    CCAssert(m_pQuads == NULL && m_pIndices == NULL, "Memory already alloced");
    CCAssert(!m_pBatchNode, "Memory should not be alloced when not using batchNode");
    unsigned int n = m_uAllocatedParticles ? m_uAllocatedParticles : 1;
    m_pQuads = (ccV3F_C4B_T2F_Quad*)calloc(n, sizeof(ccV3F_C4B_T2F_Quad));
    m_pIndices = (GLushort*)calloc(n * 6, sizeof(GLushort));
    if (!m_pQuads || !m_pIndices) {
        CCLog("CCParticleSystemQuad: not enough memory for %u quads", m_uAllocatedParticles);
        freeMemory();
        return false;
    }
    return true;
}

void CCParticleSystemQuad::freeMemory()
{
    free(m_pQuads);
    free(m_pIndices);
    m_pQuads = NULL;
    m_pIndices = NULL;
}

void CCParticleSystemQuad::setupIndices()
{
    if (!m_pIndices) {
        return;
    }
    ccSetupQuadIndices(m_pIndices, m_uAllocatedParticles);
}

// Only x and y of each corner reach the shader.
static const GLint kParticlePositionComponents = 2;

void CCParticleSystemQuad::setupVBOandVAO()
{
    if (!m_pQuads || !m_pIndices) {
        return;
    }
    ccSetupQuadBuffers(m_uVAOname, m_pBuffersVBO, m_pQuads, m_pIndices, m_uAllocatedParticles,
                       kParticlePositionComponents);
    m_uQuadsUploaded = m_uAllocatedParticles;
}

void CCParticleSystemQuad::deleteGLObjects()
{
    ccDeleteQuadBuffers(m_uVAOname, m_pBuffersVBO);
    m_uQuadsUploaded = 0;
}

void CCParticleSystemQuad::listenBackToForeground(CCObject* obj)
{
    CC_UNUSED_PARAM(obj);
    // A batched system has no GL objects of its own. On this platform the
    // context survives the background, so the old names are freed first.
    if (m_pBatchNode) {
        return;
    }
    deleteGLObjects();
    setupVBOandVAO();
}

void CCParticleSystemQuad::initTexCoordsWithRect(const CCRect& pointRect)
{
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    CCRect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                pointRect.size.height * scale);

    GLfloat wide = (GLfloat)pointRect.size.width;
    GLfloat high = (GLfloat)pointRect.size.height;
    if (m_pTexture) {
        wide = (GLfloat)m_pTexture->getPixelsWide();
        high = (GLfloat)m_pTexture->getPixelsHigh();
    }

    // Texture rows run downwards: the rect's first row is the quad's top.
    GLfloat left = rect.origin.x / wide;
    GLfloat top = rect.origin.y / high;
    GLfloat right = left + rect.size.width / wide;
    GLfloat bottom = top + rect.size.height / high;

    ccV3F_C4B_T2F_Quad* quads = NULL;
    unsigned int start = 0;
    unsigned int end = 0;
    if (m_pBatchNode) {
        CCTextureAtlas* atlas = m_pBatchNode->getTextureAtlas();
        start = m_uAtlasIndex;
        end = m_uAtlasIndex + m_uTotalParticles;
        // Never past the atlas, whatever the slice bookkeeping says.
        if (end > atlas->getCapacity()) {
            end = atlas->getCapacity();
        }
        quads = atlas->getQuadsToChange(start, end > start ? end - start : 0);
    } else {
        // Every quad the system has, not only those below the total: a
        // total raised again within them shows the rect set meanwhile.
        quads = m_pQuads;
        start = 0;
        end = m_pQuads ? m_uAllocatedParticles : 0;
        // Shown from the next draw on, with or without a step before it.
        m_uQuadsUploaded = 0;
    }

    for (unsigned int i = start; i < end; i++) {
        quads[i].bl.texCoords.u = left;
        quads[i].bl.texCoords.v = bottom;
        quads[i].br.texCoords.u = right;
        quads[i].br.texCoords.v = bottom;
        quads[i].tl.texCoords.u = left;
        quads[i].tl.texCoords.v = top;
        quads[i].tr.texCoords.u = right;
        quads[i].tr.texCoords.v = top;
    }
}

void CCParticleSystemQuad::setTextureWithRect(CCTexture2D* texture, const CCRect& rect)
{
    CCAssert(texture != NULL, "texture != NULL");
    if (texture == NULL) {
        return;
    }
    if (!m_pTexture || texture->getName() != m_pTexture->getName()) {
        CCParticleSystem::setTexture(texture);
    }
    this->initTexCoordsWithRect(rect);
}

void CCParticleSystemQuad::setTexture(CCTexture2D* texture)
{
    CCAssert(texture != NULL, "texture != NULL");
    if (texture == NULL) {
        return;
    }
    const CCSize s = texture->getContentSize();
    this->setTextureWithRect(texture, CCRect(0, 0, s.width, s.height));
}

void CCParticleSystemQuad::setDisplayFrame(CCSpriteFrame* spriteFrame)
{
    CCAssert(spriteFrame != NULL, "spriteFrame != NULL");
    CCAssert(spriteFrame->getOffsetInPixels().equals(CCPointZero),
             "QuadParticle only supports SpriteFrames with no offsets");
    CCTexture2D* texture = spriteFrame->getTexture();
    if (texture == NULL) {
        CCLog("CCParticleSystemQuad: the sprite frame has no texture");
        return;
    }
    if (!m_pTexture || texture->getName() != m_pTexture->getName()) {
        this->setTexture(texture);
    }
}

// The low byte of the value truncated toward zero; 0 for values no int holds.
static inline GLubyte colorByte(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f)) {
        return 0;
    }
    return (GLubyte)((unsigned int)(int)v & 0xffu);
}

void CCParticleSystemQuad::updateQuadWithParticle(tCCParticle* particle, const CCPoint& newPosition)
{
    if (particle == NULL) {
        return;
    }
    ccV3F_C4B_T2F_Quad* quad = NULL;
    if (m_pBatchNode) {
        CCTextureAtlas* atlas = m_pBatchNode->getTextureAtlas();
        unsigned int index = m_uAtlasIndex + particle->atlasIndex;
        // Never past the atlas, whatever the slice bookkeeping says.
        if (index >= atlas->getCapacity()) {
            return;
        }
        quad = &(atlas->getQuadsToChange(index, 1)[index]);
    } else {
        if (m_pQuads == NULL || m_uParticleIdx >= m_uAllocatedParticles) {
            return;
        }
        quad = &m_pQuads[m_uParticleIdx];
    }

    const ccColor4F& c = particle->color;
    ccColor4B color;
    if (m_bOpacityModifyRGB) {
        color.r = colorByte(c.r * c.a * 255.0f);
        color.g = colorByte(c.g * c.a * 255.0f);
        color.b = colorByte(c.b * c.a * 255.0f);
        color.a = colorByte(c.a * 255.0f);
    } else {
        color.r = colorByte(c.r * 255.0f);
        color.g = colorByte(c.g * 255.0f);
        color.b = colorByte(c.b * 255.0f);
        color.a = colorByte(c.a * 255.0f);
    }
    quad->bl.colors = color;
    quad->br.colors = color;
    quad->tl.colors = color;
    quad->tr.colors = color;

    const GLfloat size_2 = particle->size / 2;
    const GLfloat x = newPosition.x;
    const GLfloat y = newPosition.y;
    if (particle->rotation) {
        const GLfloat x1 = -size_2;
        const GLfloat y1 = -size_2;
        const GLfloat x2 = size_2;
        const GLfloat y2 = size_2;
        const GLfloat r = -particle->rotation * kDegreesToRadians;
        const GLfloat cr = cosf(r);
        const GLfloat sr = sinf(r);
        // Positive rotations turn the quad clockwise on screen.
        quad->bl.vertices.x = x1 * cr - y1 * sr + x;
        quad->bl.vertices.y = x1 * sr + y1 * cr + y;
        quad->br.vertices.x = x2 * cr - y1 * sr + x;
        quad->br.vertices.y = x2 * sr + y1 * cr + y;
        quad->tr.vertices.x = x2 * cr - y2 * sr + x;
        quad->tr.vertices.y = x2 * sr + y2 * cr + y;
        quad->tl.vertices.x = x1 * cr - y2 * sr + x;
        quad->tl.vertices.y = x1 * sr + y2 * cr + y;
    } else {
        quad->bl.vertices.x = x - size_2;
        quad->bl.vertices.y = y - size_2;
        quad->br.vertices.x = x + size_2;
        quad->br.vertices.y = y - size_2;
        quad->tl.vertices.x = x - size_2;
        quad->tl.vertices.y = y + size_2;
        quad->tr.vertices.x = x + size_2;
        quad->tr.vertices.y = y + size_2;
    }
}

void CCParticleSystemQuad::postStep()
{
    if (!m_pQuads || !m_pBuffersVBO[0]) {
        return;
    }
    unsigned int n = m_uParticleCount < m_uAllocatedParticles ? m_uParticleCount : m_uAllocatedParticles;
    glBindBuffer(GL_ARRAY_BUFFER, m_pBuffersVBO[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(m_pQuads[0]) * n, m_pQuads);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The step writes only the live quads, all of them uploaded now.
    m_uQuadsUploaded = n;
}

void CCParticleSystemQuad::draw()
{
    CCAssert(!m_pBatchNode, "draw should not be called when added to a particleBatchNode");
    // A system that was never initialised (a script's CCParticleSystemQuad:new(),
    // perhaps given quads by setTotalParticles since) has no shader: it has
    // nothing to draw. Scripts cannot clear an initialised system's shader.
    if (!m_pQuads || !m_pShaderProgram) {
        return;
    }
    // The GL buffers hold every allocated quad: never draw more than that.
    unsigned int n = m_uParticleIdx < m_uAllocatedParticles ? m_uParticleIdx : m_uAllocatedParticles;
    // Quads changed since the last step (new texture coordinates) or never
    // uploaded go up before they are shown.
    if (n > m_uQuadsUploaded && m_pBuffersVBO[0]) {
        glBindBuffer(GL_ARRAY_BUFFER, m_pBuffersVBO[0]);
        glBufferSubData(GL_ARRAY_BUFFER, sizeof(m_pQuads[0]) * m_uQuadsUploaded,
                        sizeof(m_pQuads[0]) * (n - m_uQuadsUploaded), &m_pQuads[m_uQuadsUploaded]);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_uQuadsUploaded = n;
    }

    ccGLEnable(m_eGLServerState);
    m_pShaderProgram->use();
    m_pShaderProgram->setUniformForModelViewProjectionMatrix();
    ccGLBindTexture2D(m_pTexture ? m_pTexture->getName() : 0);
    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);

    ccDrawQuadBuffers(m_uVAOname, m_pBuffersVBO, n, 0, kParticlePositionComponents);
}

void CCParticleSystemQuad::setTotalParticles(unsigned int tp)
{
    // A batch slice cannot grow, not even within the allocated records: the
    // quads would land in the siblings' slices.
    if (m_pBatchNode && tp > m_uTotalParticles) {
        CCLog("CCParticleSystemQuad: a batched system cannot grow to %u particles", tp);
        return;
    }
    if (m_pBatchNode && tp < m_uTotalParticles) {
        // The slice shrinks with the total, or the quads past the new total
        // would stay in the batch atlas, drawn and never rewritten. The
        // particles past it go; the rest take the first quads of the slice.
        // The batch's slices in order first, with the slice as it was.
        m_pBatchNode->packSlices();
        const unsigned int oldTotal = m_uTotalParticles;
        m_uTotalParticles = tp;
        if (m_uParticleCount > tp) {
            m_uParticleCount = tp;
        }
        for (unsigned int i = 0; i < tp; i++) {
            m_pParticles[i].atlasIndex = i;
        }
        m_pBatchNode->childSliceShrunk(this, oldTotal);
        updateWithNoTime();
        return;
    }
    if (tp <= m_uAllocatedParticles) {
        m_uTotalParticles = tp;
        return;
    }
    if (tp > kCCQuadsPerDraw) {
        CCLog("CCParticleSystemQuad: %u particles pass the limit of %d quads", tp, kCCQuadsPerDraw);
        return;
    }

    // Each block that was resized is kept (larger than the count says, the
    // arrays stay valid), and a growth that memory cannot give throws
    // std::bad_alloc with the system as it was.
    tCCParticle* particles = (tCCParticle*)realloc(m_pParticles, tp * sizeof(tCCParticle));
    if (!particles) {
        CCLog("CCParticleSystemQuad: not enough memory to grow to %u particles", tp);
        throw std::bad_alloc();
    }
    m_pParticles = particles;
    ccV3F_C4B_T2F_Quad* quads = (ccV3F_C4B_T2F_Quad*)realloc(m_pQuads, tp * sizeof(ccV3F_C4B_T2F_Quad));
    if (!quads) {
        CCLog("CCParticleSystemQuad: not enough memory to grow to %u particles", tp);
        throw std::bad_alloc();
    }
    m_pQuads = quads;
    GLushort* indices = (GLushort*)realloc(m_pIndices, tp * 6 * sizeof(GLushort));
    if (!indices) {
        CCLog("CCParticleSystemQuad: not enough memory to grow to %u particles", tp);
        throw std::bad_alloc();
    }
    m_pIndices = indices;

    memset(m_pParticles, 0, tp * sizeof(tCCParticle));
    memset(m_pQuads, 0, tp * sizeof(ccV3F_C4B_T2F_Quad));
    memset(m_pIndices, 0, tp * 6 * sizeof(GLushort));
    m_uAllocatedParticles = tp;
    m_uTotalParticles = tp;

    setupIndices();
    deleteGLObjects();
    setupVBOandVAO();
}

void CCParticleSystemQuad::setBatchNode(CCParticleBatchNode* batchNode)
{
    if (m_pBatchNode == batchNode) {
        return;
    }
    CCParticleBatchNode* oldBatch = m_pBatchNode;
    CCParticleSystem::setBatchNode(batchNode);

    if (batchNode == NULL) {
        // Leaving the batch: own storage again, with the batch's texture.
        if (allocMemory()) {
            setupIndices();
            CCTexture2D* texture = oldBatch->getTexture();
            if (texture) {
                this->setTexture(texture);
            }
            setupVBOandVAO();
        }
    } else if (oldBatch == NULL) {
        // Entering from self-rendering: the quads move into the batch slice.
        // Into the slice where it is now: the batch packs its slices later.
        CCTextureAtlas* atlas = batchNode->atlasAsItStands();
        unsigned int capacity = atlas->getCapacity();
        unsigned int n = 0;
        if (m_pQuads && m_uAtlasIndex < capacity) {
            n = capacity - m_uAtlasIndex;
            if (n > m_uTotalParticles) {
                n = m_uTotalParticles;
            }
        }
        if (n > 0) {
            memcpy(&(atlas->getQuadsToChange(m_uAtlasIndex, n)[m_uAtlasIndex]), m_pQuads, n * sizeof(m_pQuads[0]));
        }
        freeMemory();
        deleteGLObjects();
    }
}

NS_CC_END
