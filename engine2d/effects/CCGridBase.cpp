/*
 * Captures a node's drawing in a texture and draws it back through a mesh that the derived kinds
 * supply. An initWithSize that returned true has to come first, since beforeDraw and afterDraw use
 * the texture and grabber unchecked. Each frame beforeDraw saves the projection and redirects
 * drawing, and afterDraw undoes both before it calls the kind's blit. The kinds own the mesh
 * arrays and hand them to the shared helpers, which take the index count from m_sGridSize.
 */
#include "CCGridBase.h"

#include "CCCamera.h"
#include "CCCommon.h"
#include "CCGLProgram.h"
#include "CCGrabber.h"
#include "CCNode.h"
#include "CCShaderCache.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"
#include "ccUtils.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/kazmath.h"

#include <cstdlib>
#include <cstring>
#include "CCObjectHold.h"

NS_CC_BEGIN

CCGridBase::CCGridBase(void)
: m_bActive(false)
, m_nReuseGrid(0)
, m_sGridSize(ccg(0, 0))
, m_pTexture(NULL)
, m_obStep(CCPointZero)
, m_pGrabber(NULL)
, m_bIsTextureFlipped(false)
, m_pShaderProgram(NULL)
, m_directorProjection(kCCDirectorProjection2D)
{
}

CCGridBase::~CCGridBase(void)
{
    // The shader program is borrowed from the shader cache without a retain, so it is not released
    // here.
    CC_SAFE_RELEASE(m_pTexture);
    CC_SAFE_RELEASE(m_pGrabber);
}

bool CCGridBase::initWithSize(const ccGridSize& gridSize)
{
    if (!checkGridSize(gridSize)) {
        return false;
    }
    CCDirector* pDirector = CCDirector::sharedDirector();
    CCSize s = pDirector->getWinSizeInPixels();
    // Written as a negation so that a NaN size is refused too. A side below 1 would be cut to 0 by
    // the casts below.
    if (!(s.width >= 1 && s.height >= 1)) {
        CCLog("Grid: the window has no size");
        return false;
    }

    // A window of 800 x 480 gives a texture of 1024 x 512, so the buffer takes 1024 * 512 * 4 =
    // 2097152 bytes. The window size itself is passed on as the content size.
    unsigned long POTWide = ccNextPOT((unsigned int)s.width);
    unsigned long POTHigh = ccNextPOT((unsigned int)s.height);

    // Transparent black until the first frame is grabbed.
    void* data = calloc((size_t)POTWide * POTHigh, 4);
    if (!data) {
        CCLog("Grid: not enough memory for the texture");
        return false;
    }

    CCTexture2D* pTexture = new CCTexture2D();
    bool bTexture = pTexture->initWithData(data, kCCTexture2DPixelFormat_RGBA8888, (unsigned int)POTWide,
                                           (unsigned int)POTHigh, s);
    free(data);
    if (!bTexture) {
        CCLog("Grid: the texture could not be made");
        pTexture->release();
        return false;
    }

    bool bRet = initWithSize(gridSize, pTexture, false);
    // Gives up the reference from new. After a successful call the grid's own reference keeps the
    // texture alive.
    pTexture->release();
    return bRet;
}

bool CCGridBase::initWithSize(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped)
{
    if (!pTexture) {
        CCLog("Grid: no texture");
        return false;
    }
    if (!checkGridSize(gridSize)) {
        return false;
    }

    m_bActive = false;
    m_nReuseGrid = 0;
    m_sGridSize = gridSize;

    ccSetRetained(m_pTexture, pTexture);
    m_bIsTextureFlipped = bFlipped;

    const CCSize& texSize = m_pTexture->getContentSize();
    // checkGridSize has ruled out zero divisors. A texture 480 points wide with 4 columns gives a
    // step of 120.
    m_obStep.x = texSize.width / m_sGridSize.x;
    m_obStep.y = texSize.height / m_sGridSize.y;

    CC_SAFE_RELEASE(m_pGrabber);
    m_pGrabber = new CCGrabber();
    m_pGrabber->grab(m_pTexture);
    if (!m_pGrabber->isReady()) {
        return false;
    }

    m_pShaderProgram = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTexture);
    // The kind's override reads the grid size, step, texture and flip flag, so they are set above.
    // It returns nothing, which is why hasMesh is asked afterwards.
    calculateVertexPoints();
    if (!hasMesh()) {
        CCLog("Grid: not enough memory for the mesh");
        return false;
    }
    return true;
}

bool CCGridBase::checkGridSize(const ccGridSize& gridSize) const
{
    // The lower bounds are tested first, so acceptsGridSize sees only positive sizes; two negative
    // ones would multiply to a positive count.
    if (gridSize.x < 1 || gridSize.y < 1 || !acceptsGridSize(gridSize)) {
        CCLog("Grid: a grid of %d x %d cannot be drawn", gridSize.x, gridSize.y);
        return false;
    }
    return true;
}

void CCGridBase::setActive(bool bActive)
{
    m_bActive = bActive;
    if (!bActive) {
        CCDirector* pDirector = CCDirector::sharedDirector();
        pDirector->setProjection(pDirector->getProjection());
    }
}

void CCGridBase::set2DProjection(void)
{
    CCDirector* pDirector = CCDirector::sharedDirector();
    CCSize size = pDirector->getWinSizeInPixels();
    float scale = pDirector->getContentScaleFactor();

    glViewport(0, 0, (GLsizei)(size.width * scale), (GLsizei)(size.height * scale));
    kmGLMatrixMode(KM_GL_PROJECTION);
    kmGLLoadIdentity();

    kmMat4 orthoMatrix;
    kmMat4OrthographicProjection(&orthoMatrix, 0, size.width * scale, 0, size.height * scale, -1, 1);
    kmGLMultMatrix(&orthoMatrix);

    // Leaves the modelview stack selected, so transforms that follow are applied there.
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();

    ccSetProjectionMatrixDirty();
}

void CCGridBase::beforeDraw(void)
{
    // Saved for afterDraw. set2DProjection replaces the matrices without telling the director, so
    // this value is what brings them back.
    m_directorProjection = CCDirector::sharedDirector()->getProjection();
    set2DProjection();
    m_pGrabber->beforeRender(m_pTexture);
}

void CCGridBase::afterDraw(CCNode* pTarget)
{
    // The framebuffer goes back first; otherwise the mesh would be drawn into the very texture it
    // reads from.
    m_pGrabber->afterRender(m_pTexture);

    CCDirector::sharedDirector()->setProjection(m_directorProjection);

    // The two translations put the camera's transform around the anchor point: with an anchor at
    // (240, 160) the content moves by (-240, -160), through the camera and back by (240, 160).
    if (pTarget && pTarget->getCamera()->isDirty()) {
        const CCPoint& offset = pTarget->getAnchorPointInPoints();
        kmGLTranslatef(offset.x, offset.y, 0);
        pTarget->getCamera()->locate();
        kmGLTranslatef(-offset.x, -offset.y, 0);
    }

    ccGLBindTexture2D(m_pTexture->getName());
    blit();
}

void CCGridBase::blit(void)
{
    CCAssert(0, "");
}

void CCGridBase::reuse(void)
{
    CCAssert(0, "");
}

void CCGridBase::calculateVertexPoints(void)
{
    CCAssert(0, "");
}

// Refuses every size, so a kind that does not override this cannot be initialised.
bool CCGridBase::acceptsGridSize(const ccGridSize& gridSize) const
{
    CC_UNUSED_PARAM(gridSize);
    return false;
}

bool CCGridBase::hasMesh(void) const
{
    return false;
}

void CCGridBase::drawMesh(const GLvoid* pVertices, const GLvoid* pTexCoordinates, const GLushort* pIndices)
{
    if (!pVertices) {
        return;
    }
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_TexCoords);
    m_pShaderProgram->use();
    m_pShaderProgram->setUniformForModelViewProjectionMatrix();

    // The pointers are addresses in client memory, which holds only while no buffer object is
    // bound for vertices or indices. Stride 0 means tightly packed floats.
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, pVertices);
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, pTexCoordinates);
    // Two triangles per cell: 4 x 3 cells give 72 indices.
    glDrawElements(GL_TRIANGLES, (GLsizei)(m_sGridSize.x * m_sGridSize.y * 6), GL_UNSIGNED_SHORT, pIndices);
    g_uNumberOfDraws++;
}

bool CCGridBase::allocMesh(size_t nVertices, GLvoid*& pTexCoordinates, GLvoid*& pVertices, GLvoid*& pOriginalVertices,
                           GLushort*& pIndices)
{
    // The fields come in by reference, so a repeated initialisation frees the old mesh instead of
    // leaking it. m_sGridSize must already hold the new size.
    freeMesh(pTexCoordinates, pVertices, pOriginalVertices, pIndices);
    pVertices = calloc(nVertices, sizeof(ccVertex3F));
    pOriginalVertices = calloc(nVertices, sizeof(ccVertex3F));
    pTexCoordinates = calloc(nVertices, sizeof(ccVertex2F));
    pIndices = (GLushort*)calloc((size_t)m_sGridSize.x * m_sGridSize.y * 6, sizeof(GLushort));
    if (!pVertices || !pOriginalVertices || !pTexCoordinates || !pIndices) {
        // Some of the arrays may exist and others be null; free accepts both.
        freeMesh(pTexCoordinates, pVertices, pOriginalVertices, pIndices);
        return false;
    }
    return true;
}

void CCGridBase::freeMesh(GLvoid*& pTexCoordinates, GLvoid*& pVertices, GLvoid*& pOriginalVertices,
                          GLushort*& pIndices)
{
    free(pTexCoordinates);
    free(pVertices);
    free(pOriginalVertices);
    free(pIndices);
    // Nulling the caller's fields lets freeMesh run again without a double free and makes hasMesh
    // report false.
    pTexCoordinates = pVertices = pOriginalVertices = NULL;
    pIndices = NULL;
}

void CCGridBase::reuseMesh(GLvoid* pOriginalVertices, const GLvoid* pVertices, size_t nVertices)
{
    // With a count of 2 the first two calls copy and the third changes nothing, so later
    // deformations start from the shape last copied.
    if (m_nReuseGrid > 0 && pVertices) {
        memcpy(pOriginalVertices, pVertices, nVertices * sizeof(ccVertex3F));
        --m_nReuseGrid;
    }
}

NS_CC_END
