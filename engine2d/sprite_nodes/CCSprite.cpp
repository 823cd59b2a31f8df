#include "CCSprite.h"

#include "CCCreate.h"
#include "CCStructuralHold.h"
#include "CCObjectHold.h"

#include <cstring>
#include <vector>

#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCGatheredQuads.h"
#include "CCScriptSupport.h"
#include "CCShaderCache.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

// The children of a sprite in a batch are read as sprites by the batch.
static void typeChildren(CCArray* children, bool batched)
{
    if (children) {
        if (batched) {
            children->setElementClass("CCSprite", ccObjectIsA<CCSprite>);
        } else {
            children->setElementClass("CCNode", ccObjectIsA<CCNode>);
        }
    }
}

namespace {

float scaleFactor()
{
    return CCDirector::sharedDirector()->getContentScaleFactor();
}

} // namespace

CCSprite::CCSprite(void)
: m_pobBatchNode(NULL)
, m_bDirty(false)
, m_bRecursiveDirty(false)
, m_bHasChildren(false)
, m_bShouldBeHidden(false)
, m_uAtlasIndex(CCSpriteIndexNotInitialized)
, m_uAtlasQuadCount(0)
, m_bCornersInAtlasOnly(false)
, m_transformToBatch(CCAffineTransformMakeIdentity())
, m_pobTexture(NULL)
, m_nOpacity(255)
, m_sColor(ccWHITE)
, m_sColorUnmodified(ccWHITE)
, m_bOpacityModifyRGB(true)
, m_bRectRotated(false)
, m_bFlipX(false)
, m_bFlipY(false)
, m_bTouchEnabled(false)
, m_nScriptClickHandler(0)
, m_fFadeDuration(0.0f)
, m_fTouchSA(20.0f)
, m_nTouchPriority(10)
, m_pFadeNode(NULL)
, m_pobTextureAtlas(NULL)
{
    m_sBlendFunc.src = CC_BLEND_SRC;
    m_sBlendFunc.dst = CC_BLEND_DST;
    memset(&m_sQuad, 0, sizeof(m_sQuad));
}

CCSprite::~CCSprite(void)
{
    unregisterScriptClickHandler();
    ccReleaseHeld(this, m_pFadeNode);
    CC_SAFE_RELEASE(m_pobTexture);
}

// ---- creation

CCSprite* CCSprite::create()
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->init(); });
}

CCSprite* CCSprite::create(const char* pszFileName)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithFile(pszFileName); });
}

CCSprite* CCSprite::create(const char* pszFileName, const CCRect& rect)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithFile(pszFileName, rect); });
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* pTexture)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithTexture(pTexture); });
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithTexture(pTexture, rect); });
}

CCSprite* CCSprite::createWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return pSpriteFrame && p->initWithSpriteFrame(pSpriteFrame); });
}

CCSprite* CCSprite::createWithSpriteFrameName(const char* pszSpriteFrameName)
{
    return ccCreateBy<CCSprite>([&](CCSprite* p) { return p->initWithSpriteFrameName(pszSpriteFrameName); });
}

// ---- inits

bool CCSprite::init(void)
{
    return initWithTexture(NULL, CCRectZero);
}

bool CCSprite::initWithTexture(CCTexture2D* pTexture)
{
    if (!pTexture) {
        return false;
    }
    CCSize size = pTexture->getContentSize();
    return initWithTexture(pTexture, CCRect(0, 0, size.width, size.height));
}

bool CCSprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return initWithTexture(pTexture, rect, false);
}

bool CCSprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated)
{
    m_pobBatchNode = NULL;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));

    m_bRecursiveDirty = false;
    setDirty(false);
    m_bOpacityModifyRGB = true;
    m_nOpacity = 255;
    m_sColor = m_sColorUnmodified = ccWHITE;
    m_sBlendFunc.src = CC_BLEND_SRC;
    m_sBlendFunc.dst = CC_BLEND_DST;
    m_bFlipX = m_bFlipY = false;

    CCNode::setAnchorPoint(CCPoint(0.5f, 0.5f));
    m_obOffsetPosition = CCPointZero;
    m_bHasChildren = false;

    memset(&m_sQuad, 0, sizeof(m_sQuad));
    m_bCornersInAtlasOnly = false;
    quadLookChanged();
    ccColor4B white = {255, 255, 255, 255};
    m_sQuad.bl.colors = white;
    m_sQuad.br.colors = white;
    m_sQuad.tl.colors = white;
    m_sQuad.tr.colors = white;

    setTexture(pTexture);
    setTextureRect(rect, rotated, rect.size);
    setBatchNode(NULL);
    return true;
}

bool CCSprite::initWithFile(const char* pszFilename)
{
    if (pszFilename == NULL) {
        return false;
    }
    CCTexture2D* pTexture = CCTextureCache::sharedTextureCache()->addImage(pszFilename);
    if (!pTexture) {
        return false;
    }
    CCSize size = pTexture->getContentSize();
    return initWithTexture(pTexture, CCRect(0, 0, size.width, size.height));
}

bool CCSprite::initWithFile(const char* pszFilename, const CCRect& rect)
{
    if (pszFilename == NULL) {
        return false;
    }
    CCTexture2D* pTexture = CCTextureCache::sharedTextureCache()->addImage(pszFilename);
    if (!pTexture) {
        return false;
    }
    return initWithTexture(pTexture, rect);
}

bool CCSprite::initWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    if (pSpriteFrame == NULL) {
        return false;
    }
    bool bRet = initWithTexture(pSpriteFrame->getTexture(), pSpriteFrame->getRect());
    setDisplayFrame(pSpriteFrame);
    return bRet;
}

bool CCSprite::initWithSpriteFrameName(const char* pszSpriteFrameName)
{
    if (pszSpriteFrameName == NULL) {
        return false;
    }
    CCSpriteFrame* pFrame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pszSpriteFrameName);
    if (!pFrame) {
        return false;
    }
    return initWithSpriteFrame(pFrame);
}

// ---- texture and rectangle

void CCSprite::setTexture(CCTexture2D* texture)
{
    if (m_pobBatchNode) {
        CCAssert(texture && texture->getName() == m_pobBatchNode->getTexture()->getName(),
                 "! m_pobBatchNode || texture->getName() == m_pobBatchNode->getTexture()->getName()");
        return;
    }
    if (m_pobTexture != texture) {
        ccSetRetained(m_pobTexture, texture);
    }
}

CCTexture2D* CCSprite::getTexture(void)
{
    return m_pobTexture;
}

void CCSprite::updateBlendFunc(void)
{
    CCAssert(!m_pobBatchNode, "! m_pobBatchNode");
    if (!m_pobTexture || !m_pobTexture->hasPremultipliedAlpha()) {
        m_sBlendFunc.src = GL_SRC_ALPHA;
        m_sBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
        setOpacityModifyRGB(false);
    } else {
        m_sBlendFunc.src = CC_BLEND_SRC;
        m_sBlendFunc.dst = CC_BLEND_DST;
        setOpacityModifyRGB(true);
    }
}

void CCSprite::setTextureRect(const CCRect& rect)
{
    setTextureRect(rect, false, rect.size);
}

void CCSprite::setTextureRect(const CCRect& rect, bool rotated, const CCSize& untrimmedSize)
{
    // The corners of the last placement are made from the offset and the
    // rect that this changes.
    ownCorners();
    m_bRectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    CCPoint relativeOffset = m_obUnflippedOffsetPositionFromCenter;
    if (m_bFlipX) {
        relativeOffset.x = -relativeOffset.x;
    }
    if (m_bFlipY) {
        relativeOffset.y = -relativeOffset.y;
    }
    m_obOffsetPosition.x = relativeOffset.x + (m_obContentSize.width - m_obRect.size.width) / 2;
    m_obOffsetPosition.y = relativeOffset.y + (m_obContentSize.height - m_obRect.size.height) / 2;

    if (m_pobBatchNode) {
        setDirty(true);
    } else {
        updateQuadVertices();
    }
}

void CCSprite::updateQuadVertices(void)
{
    m_bCornersInAtlasOnly = false;
    float x1 = m_obOffsetPosition.x;
    float y1 = m_obOffsetPosition.y;
    float x2 = x1 + m_obRect.size.width;
    float y2 = y1 + m_obRect.size.height;
    m_sQuad.bl.vertices = vertex3(x1, y1, 0);
    m_sQuad.br.vertices = vertex3(x2, y1, 0);
    m_sQuad.tl.vertices = vertex3(x1, y2, 0);
    m_sQuad.tr.vertices = vertex3(x2, y2, 0);
}

void CCSprite::setVertexRect(const CCRect& rect)
{
    ownCorners();
    m_obRect = rect;
    // The corners a batch places come from the rect.
    if (m_pobBatchNode) {
        setDirty(true);
    }
}

void CCSprite::setTextureCoords(CCRect rect)
{
    const float f = scaleFactor();
    rect = CCRect(rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f);

    CCTexture2D* tex = m_pobBatchNode ? m_pobTextureAtlas->getTexture() : m_pobTexture;
    if (!tex) {
        return;
    }
    float atlasWidth = (float)tex->getPixelsWide();
    float atlasHeight = (float)tex->getPixelsHigh();
    float left, right, top, bottom;
    quadLookChanged();

    if (m_bRectRotated) {
        left = rect.origin.x / atlasWidth;
        right = (rect.origin.x + rect.size.height) / atlasWidth;
        top = rect.origin.y / atlasHeight;
        bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        if (m_bFlipX) {
            float t = top;
            top = bottom;
            bottom = t;
        }
        if (m_bFlipY) {
            float t = left;
            left = right;
            right = t;
        }
        m_sQuad.bl.texCoords.u = left;
        m_sQuad.bl.texCoords.v = top;
        m_sQuad.br.texCoords.u = left;
        m_sQuad.br.texCoords.v = bottom;
        m_sQuad.tl.texCoords.u = right;
        m_sQuad.tl.texCoords.v = top;
        m_sQuad.tr.texCoords.u = right;
        m_sQuad.tr.texCoords.v = bottom;
    } else {
        left = rect.origin.x / atlasWidth;
        right = (rect.origin.x + rect.size.width) / atlasWidth;
        top = rect.origin.y / atlasHeight;
        bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (m_bFlipX) {
            float t = left;
            left = right;
            right = t;
        }
        if (m_bFlipY) {
            float t = top;
            top = bottom;
            bottom = t;
        }
        m_sQuad.bl.texCoords.u = left;
        m_sQuad.bl.texCoords.v = bottom;
        m_sQuad.br.texCoords.u = right;
        m_sQuad.br.texCoords.v = bottom;
        m_sQuad.tl.texCoords.u = left;
        m_sQuad.tl.texCoords.v = top;
        m_sQuad.tr.texCoords.u = right;
        m_sQuad.tr.texCoords.v = top;
    }
}

void CCSprite::setFlipX(bool bFlipX)
{
    if (m_bFlipX != bFlipX) {
        m_bFlipX = bFlipX;
        setTextureRect(m_obRect, m_bRectRotated, m_obContentSize);
    }
}

void CCSprite::setFlipY(bool bFlipY)
{
    if (m_bFlipY != bFlipY) {
        m_bFlipY = bFlipY;
        setTextureRect(m_obRect, m_bRectRotated, m_obContentSize);
    }
}

// ---- batch mode

unsigned int CCSprite::getAtlasIndex(void)
{
    if (m_pobBatchNode) {
        m_pobBatchNode->closeAtlasHoles();
    }
    return m_uAtlasIndex;
}

void CCSprite::setAtlasIndex(unsigned int uAtlasIndex)
{
    if (m_pobBatchNode) {
        m_pobBatchNode->closeAtlasHoles();
    }
    if (uAtlasIndex != m_uAtlasIndex) {
        m_uAtlasIndex = uAtlasIndex;
        quadLookChanged();
    }
}

// The one formula for the corners written into the atlas and for the
// sprite's own copy made later, so that both hold the same values.
// Everything is read before the first store: q may lie in the atlas, where
// the compiler cannot tell that the stores leave this sprite's fields alone.
inline void CCSprite::placeCorners(ccV3F_C4B_T2F_Quad& q) const
{
    const CCAffineTransform t = m_transformToBatch;
    const float x1 = m_obOffsetPosition.x;
    const float y1 = m_obOffsetPosition.y;
    const float x2 = x1 + m_obRect.size.width;
    const float y2 = y1 + m_obRect.size.height;
    const float z = m_fVertexZ;
    const float blx = t.a * x1 + t.c * y1 + t.tx, bly = t.b * x1 + t.d * y1 + t.ty;
    const float brx = t.a * x2 + t.c * y1 + t.tx, bry = t.b * x2 + t.d * y1 + t.ty;
    const float tlx = t.a * x1 + t.c * y2 + t.tx, tly = t.b * x1 + t.d * y2 + t.ty;
    const float trx = t.a * x2 + t.c * y2 + t.tx, try_ = t.b * x2 + t.d * y2 + t.ty;
    q.tl.vertices.x = tlx;
    q.tl.vertices.y = tly;
    q.tl.vertices.z = z;
    q.bl.vertices.x = blx;
    q.bl.vertices.y = bly;
    q.bl.vertices.z = z;
    q.tr.vertices.x = trx;
    q.tr.vertices.y = try_;
    q.tr.vertices.z = z;
    q.br.vertices.x = brx;
    q.br.vertices.y = bry;
    q.br.vertices.z = z;
}

void CCSprite::updateTransform(void)
{
    CCAssert(m_pobBatchNode, "m_pobBatchNode");
    // Asked of the sprite's class (a subclass may say itself whether it is
    // dirty); the common class's answer is inline, and the compiler checks
    // for it before making the call.
    if (isDirty()) {
        if (m_bVisible && m_pobBatchNode && !m_pobBatchNode->hasAtlasHoles() &&
            (!m_pParent || m_pParent == (CCNode*)m_pobBatchNode)) {
            // Most batched sprites are shown children of the batch node
            // itself: nothing to look up or close first, nothing hides them.
            m_bShouldBeHidden = false;
            m_transformToBatch = nodeToParentTransform();
            // The batch's atlas is the sprite's: read from the batch node's
            // line, shared by all its sprites. While the colours and texture
            // coordinates there are still this sprite's, only the corners
            // change, and only there.
            CCTextureAtlas* atlas = m_pobBatchNode->getTextureAtlas();
            if (m_uAtlasQuadCount != 0 && atlas->isOwnQuadKept(m_uAtlasQuadCount, m_uAtlasIndex)) {
                m_bCornersInAtlasOnly = true;
                placeCorners(*atlas->ownQuadToChange(m_uAtlasIndex));
            } else {
                m_bCornersInAtlasOnly = false;
                placeCorners(m_sQuad);
                writeWholeQuadToAtlas(atlas);
            }
            m_bRecursiveDirty = false;
            m_bDirty = false;
        } else {
            placeInBatch();
        }
    }
    if (m_bHasChildren && m_pChildren) {
        updateChildTransforms();
    }
}

void CCSprite::placeInBatch(void)
{
    // Written at the index in order, the batch's holes closed.
    if (m_pobBatchNode) {
        m_pobBatchNode->closeAtlasHoles();
    }
    const bool parentIsBatch = !m_pParent || m_pParent == (CCNode*)m_pobBatchNode;
    CCSprite* spriteParent = parentIsBatch ? NULL : dynamic_cast<CCSprite*>(m_pParent);
    if (spriteParent && spriteParent->m_pobBatchNode == m_pobBatchNode && spriteParent->isDirty()) {
        placeDirtyParents(spriteParent);
    }
    bool parentHidden = spriteParent && spriteParent->m_bShouldBeHidden;
    if (!m_bVisible || parentHidden) {
        m_sQuad.br.vertices = m_sQuad.tl.vertices = m_sQuad.tr.vertices = m_sQuad.bl.vertices = vertex3(0, 0, 0);
        m_bCornersInAtlasOnly = false;
        m_bShouldBeHidden = true;
    } else {
        m_bShouldBeHidden = false;
        if (parentIsBatch) {
            m_transformToBatch = nodeToParentTransform();
        } else {
            CCAssert(spriteParent, "dynamic_cast<CCSprite*>(m_pParent)");
            m_transformToBatch = CCAffineTransformConcat(
                nodeToParentTransform(), spriteParent ? spriteParent->m_transformToBatch : CCAffineTransformMakeIdentity());
        }
        m_bCornersInAtlasOnly = false;
        placeCorners(m_sQuad);
    }
    m_pobTextureAtlas->settle();
    writeWholeQuadToAtlas(m_pobTextureAtlas);
    m_bRecursiveDirty = false;
    m_bDirty = false;
}

void CCSprite::placeDirtyParents(CCSprite* parent)
{
    // The batch places a parent sprite before its children, and a moved
    // sprite marks its whole subtree: a sprite placed from a script (its
    // updateTransform, its mark cleared) while a parent sprite waits for its
    // place would take the parent's place of the last frame and never be
    // placed again. The parent sprites waiting, from the highest down, are
    // placed first (their own quads: their other children keep their marks
    // for the batch). A list, not a call per level: trees are deep.
    std::vector<CCSprite*> waiting;
    for (CCSprite* p = parent; p && p->m_pobBatchNode == m_pobBatchNode && p->isDirty();) {
        waiting.push_back(p);
        CCNode* up = p->m_pParent;
        p = up && up != (CCNode*)m_pobBatchNode ? dynamic_cast<CCSprite*>(up) : NULL;
    }
    for (size_t i = waiting.size(); i-- > 0;) {
        waiting[i]->placeInBatch();
    }
}

void CCSprite::updateChildTransforms(void)
{
    // A child that is leaving this sprite (its exit handler draws the batch)
    // has left the atlas already and is not placed in it.
    ccArray* arr = m_pChildren->data;
    for (unsigned int i = 0; i < arr->num; ++i) {
        CCNode* pNode = (CCNode*)arr->arr[i];
        CCSprite* pChild = dynamic_cast<CCSprite*>(pNode);
        if (!pChild) {
            if (pNode) {
                pNode->updateTransform();
            }
        } else if (pChild->getBatchNode() == m_pobBatchNode) {
            pChild->updateTransform();
        }
    }
}

void CCSprite::placedQuad(ccV3F_C4B_T2F_Quad* quad)
{
    ownCorners();
    *quad = m_sQuad;
    if (!m_bVisible) {
        quad->br.vertices = quad->tl.vertices = quad->tr.vertices = quad->bl.vertices = vertex3(0, 0, 0);
        return;
    }
    m_transformToBatch = nodeToParentTransform();
    placeCorners(*quad);
}

void CCSprite::copyCornersFromTransform(void)
{
    m_bCornersInAtlasOnly = false;
    placeCorners(m_sQuad);
}

void CCSprite::writeWholeQuadToAtlas(CCTextureAtlas* atlas)
{
    atlas->updateQuadSettled(&m_sQuad, m_uAtlasIndex);
    m_uAtlasQuadCount = atlas->getChangeCount();
}

void CCSprite::setDirty(bool bDirty)
{
    if (!bDirty && m_bDirty && m_pobBatchNode && m_uAtlasIndex != CCSpriteIndexNotInitialized) {
        // A batched sprite that waits for its place is placed now: cleared
        // alone, the mark would leave its quad where the sprite was.
        placeInBatch();
        return;
    }
    m_bDirty = bDirty;
    if (bDirty && m_pobBatchNode) {
        m_pobBatchNode->markSpritesDirty();
    }
}

void CCSprite::setBatchNode(CCSpriteBatchNode* pobSpriteBatchNode)
{
    ownCorners();
    quadLookChanged();
    CCSpriteBatchNode* previous = m_pobBatchNode;
    m_pobBatchNode = pobSpriteBatchNode;
    typeChildren(m_pChildren, m_pobBatchNode != NULL);
    if (!m_pobBatchNode) {
        m_uAtlasIndex = CCSpriteIndexNotInitialized;
        setTextureAtlas(NULL);
        m_bRecursiveDirty = false;
        m_bDirty = false;
        updateQuadVertices();
    } else {
        // The place in the batch stays for the batch the sprite is in
        // already: its children are placed from it.
        if (pobSpriteBatchNode != previous) {
            m_transformToBatch = CCAffineTransformMakeIdentity();
        }
        setTextureAtlas(m_pobBatchNode->getTextureAtlas());
        if (m_bDirty) {
            m_pobBatchNode->markSpritesDirty();
        }
    }
}

void CCSprite::setDirtyRecursively(bool bValue)
{
    m_bRecursiveDirty = bValue;
    setDirty(bValue);
    if (m_bHasChildren && m_pChildren) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(m_pChildren, pObject)
        {
            CCSprite* pChild = dynamic_cast<CCSprite*>(pObject);
            if (pChild) {
                pChild->setDirtyRecursively(true);
            }
        }
    }
}

void CCSprite::markTransformDirtyInBatch(void)
{
    m_bRecursiveDirty = true;
    setDirty(true);
    if (m_bHasChildren) {
        setDirtyRecursively(true);
    }
}

void CCSprite::setReorderChildDirtyRecursively(void)
{
    if (!m_bReorderChildDirty) {
        m_bReorderChildDirty = true;
        CCNode* pNode = m_pParent;
        while (pNode && pNode != (CCNode*)m_pobBatchNode) {
            CCSprite* pSprite = dynamic_cast<CCSprite*>(pNode);
            if (!pSprite) {
                break;
            }
            pSprite->m_bReorderChildDirty = true;
            pNode = pNode->getParent();
        }
    }
}

// ---- node overrides

void CCSprite::setPosition(const CCPoint& pos)
{
    CCNode::setPosition(pos);
    markTransformDirty();
}

void CCSprite::setRotation(float fRotation)
{
    CCNode::setRotation(fRotation);
    markTransformDirty();
}

void CCSprite::setSkewX(float sx)
{
    CCNode::setSkewX(sx);
    markTransformDirty();
}

void CCSprite::setSkewY(float sy)
{
    CCNode::setSkewY(sy);
    markTransformDirty();
}

void CCSprite::setScaleX(float fScaleX)
{
    CCNode::setScaleX(fScaleX);
    markTransformDirty();
}

void CCSprite::setScaleY(float fScaleY)
{
    CCNode::setScaleY(fScaleY);
    markTransformDirty();
}

void CCSprite::setScale(float fScale)
{
    CCNode::setScale(fScale);
    markTransformDirty();
}

void CCSprite::setVertexZ(float fVertexZ)
{
    ownCorners();
    CCNode::setVertexZ(fVertexZ);
    markTransformDirty();
}

void CCSprite::setAnchorPoint(const CCPoint& anchor)
{
    CCNode::setAnchorPoint(anchor);
    markTransformDirty();
}

void CCSprite::setContentSize(const CCSize& size)
{
    if (!size.equals(m_obContentSize)) {
        CCNode::setContentSize(size);
        markTransformDirty();
    }
}

void CCSprite::setVisible(bool bVisible)
{
    CCNode::setVisible(bVisible);
    markTransformDirty();
}

void CCSprite::ignoreAnchorPointForPosition(bool value)
{
    CCAssert(!m_pobBatchNode, "! m_pobBatchNode");
    CCNode::ignoreAnchorPointForPosition(value);
}

static CCTouchDispatcher* touchDispatcher()
{
    return CCDirector::sharedDirector()->getTouchDispatcher();
}

// One handler per sprite: a subclass may have registered itself already (an
// edit field does when it enters), and the dispatcher stops the program on a
// second registration.
static void addTouchDelegate(CCTouchDispatcher* d, CCTouchDelegate* sprite, int priority)
{
    if (d->willHaveHandler(sprite)) {
        CCLog("CCSprite: the sprite is already registered with the touch dispatcher");
        return;
    }
    d->addTargetedDelegate(sprite, priority, false);
}

void CCSprite::onEnter(void)
{
    // Held by nothing but its touch handler (a script's own onEnter), the
    // sprite would go with it below.
    CCObjectHold hold(this);
    if (m_bTouchEnabled) {
        if (CCTouchDispatcher* d = touchDispatcher()) {
            addTouchDelegate(d, this, m_nTouchPriority);
        }
    }
    CCNode::onEnter();
    // A handler removed the sprite from the stage while it entered: it does
    // not run, so it takes no touches.
    if (!m_bRunning && m_bTouchEnabled) {
        CCTouchDispatcher* d = touchDispatcher();
        if (d && d->willHaveHandler(this)) {
            d->removeDelegate(this);
        }
    }
}

void CCSprite::onExit(void)
{
    // A sprite that a script entered by hand may be held by nothing but its
    // touch handler: removing the handler would free it halfway.
    retain();
    if (m_bTouchEnabled) {
        if (CCTouchDispatcher* d = touchDispatcher()) {
            d->removeDelegate(this);
        }
    }
    CCNode::onExit();
    release();
}

void CCSprite::cleanup(void)
{
    // The channel's schedule goes with the node's cleanup; so does its hold
    // on the fade node (which may be an ancestor holding this sprite).
    // That may be the last hold on this sprite: it stays until the end.
    retain();
    ccReleaseHeld(this, m_pFadeNode);
    CCNode::cleanup();
    release();
}

void CCSprite::addChild(CCNode* pChild)
{
    CCNode::addChild(pChild);
}

void CCSprite::addChild(CCNode* pChild, int zOrder)
{
    CCNode::addChild(pChild, zOrder);
}

const char* CCSprite::childRefusal(CCNode* pChild)
{
    if (!m_pobBatchNode) {
        return NULL;
    }
    const char* why = ccBatchSubtreeRefusal(pChild, m_pobTextureAtlas ? m_pobTextureAtlas->getTexture() : NULL);
    // The same conditions under the names this method asserts them with.
    if (why && strncmp(why, "dynamic_cast", 12) == 0) {
        return "pChildSprite";
    }
    return why ? "pChildSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()" : NULL;
}

void CCSprite::addChild(CCNode* pChild, int zOrder, int tag)
{
    CCAssert(pChild != NULL, "pChild != __null");
    if (pChild == NULL) {
        return;
    }
    // Refused before the batch takes the child's quads.
    if (const char* why = placeRefusal(pChild)) {
        CCLog("CCSprite::addChild: %s; refused", why);
        return;
    }
    if (m_pobBatchNode) {
        CCSprite* pChildSprite = dynamic_cast<CCSprite*>(pChild);
        CCAssert(pChildSprite, "pChildSprite");
        CCAssert(pChildSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName(),
                 "pChildSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()");
        // A sprite the batch draws already (appended to its atlas with no
        // parent) keeps its one quad; the batch's next sort puts it in place.
        if (pChildSprite->getBatchNode() == m_pobBatchNode) {
            m_pobBatchNode->reorderBatch(true);
        } else if (!m_pobBatchNode->appendChild(pChildSprite)) {
            return;
        } else {
            // Appended whole: when the tree cannot take the child for memory
            // (std::bad_alloc) it leaves the batch again.
            try {
                CCNode::addChild(pChild, zOrder, tag);
            } catch (...) {
                if (pChild->getParent() != this) {
                    m_pobBatchNode->removeSpriteFromAtlas(pChildSprite);
                }
                throw;
            }
            if (!m_bReorderChildDirty) {
                setReorderChildDirtyRecursively();
            }
            typeChildren(m_pChildren, true);
            m_bHasChildren = true;
            return;
        }
        if (!m_bReorderChildDirty) {
            setReorderChildDirtyRecursively();
        }
    }
    CCNode::addChild(pChild, zOrder, tag);
    typeChildren(m_pChildren, m_pobBatchNode != NULL);
    m_bHasChildren = true;
}

void CCSprite::reorderChild(CCNode* pChild, int zOrder)
{
    CCAssert(pChild != NULL, "pChild != __null");
    CCAssert(m_pChildren && pChild->getParent() == this, "m_pChildren->containsObject(pChild)");
    if (zOrder == pChild->getZOrder()) {
        return;
    }
    if (m_pobBatchNode && !m_bReorderChildDirty) {
        setReorderChildDirtyRecursively();
        m_pobBatchNode->reorderBatch(true);
    }
    CCNode::reorderChild(pChild, zOrder);
}

void CCSprite::removeChild(CCNode* pChild, bool bCleanup)
{
    if (m_pobBatchNode && pChild && holdsChild(pChild)) {
        CCSprite* pChildSprite = dynamic_cast<CCSprite*>(pChild);
        if (pChildSprite) {
            m_pobBatchNode->removeSpriteFromAtlas(pChildSprite);
        }
    }
    CCNode::removeChild(pChild, bCleanup);
}

void CCSprite::removeAllChildrenWithCleanup(bool bCleanup)
{
    // The children's exit handlers may drop this sprite's last reference.
    retain();
    if (m_pobBatchNode && m_pChildren) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(m_pChildren, pObject)
        {
            CCSprite* pChild = dynamic_cast<CCSprite*>(pObject);
            if (pChild) {
                m_pobBatchNode->removeSpriteFromAtlas(pChild);
            }
        }
    }
    CCNode::removeAllChildrenWithCleanup(bCleanup);
    // The exit handlers may have added children (they are batched like any
    // other): they keep following this sprite.
    m_bHasChildren = m_pChildren && m_pChildren->count() > 0;
    release();
}

void CCSprite::sortAllChildren()
{
    if (!m_bReorderChildDirty) {
        return;
    }
    if (m_pChildren) {
        CCNode::sortAllChildren();
        if (m_pobBatchNode) {
            CCObject* pObject = NULL;
            CCARRAY_FOREACH(m_pChildren, pObject)
            {
                ((CCNode*)pObject)->sortAllChildren();
            }
        }
    }
    m_bReorderChildDirty = false;
}

void CCSprite::draw(void)
{
    CCAssert(!m_pobBatchNode, "!m_pobBatchNode");
    CCGLProgram* program = getShaderProgram();
    CCAssert(program, "getShaderProgram()");
    const GLuint texture = m_pobTexture ? m_pobTexture->getName() : 0;
    if (program->placesByMVPOnly() && ccGatheringQuads()) {
        const ccGatherState state = {program, texture, m_sBlendFunc.src, m_sBlendFunc.dst, (int)m_eGLServerState};
        // While quads wait, GL is as they left it: the same state needs no call.
        if (!g_uGatheredQuads || !(state == g_sGatherState)) {
            ccGLEnable(m_eGLServerState);
            program->use();
            program->setUniformForPlacedCorners();
            ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
            ccGLBindTexture2D(texture);
            ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
        }
        kmMat4 mvp;
        CCGLProgram::modelViewProjection(&mvp);
        ccGatherQuad(m_sQuad, mvp, state);
        return;
    }

    ccGLEnable(m_eGLServerState);
    program->use();
    program->setUniformForModelViewProjectionMatrix();

    ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
    ccGLBindTexture2D(texture);
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);

    const GLsizei stride = sizeof(m_sQuad.bl);
    const char* base = (const char*)&m_sQuad;
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV3F_C4B_T2F, texCoords));
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(ccV3F_C4B_T2F, colors));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_uNumberOfDraws++;
}

// ---- colour

void CCSprite::updateColor(void)
{
    // The whole quad goes to the atlas below.
    ownCorners();
    ccColor4B color4 = {m_sColor.r, m_sColor.g, m_sColor.b, m_nOpacity};
    m_sQuad.bl.colors = color4;
    m_sQuad.br.colors = color4;
    m_sQuad.tl.colors = color4;
    m_sQuad.tr.colors = color4;

    // A colour leaves the batch's holes open: the quad stays at the
    // sprite's index until they are closed, and moves with it then.
    if (m_pobBatchNode) {
        if (m_uAtlasIndex == CCSpriteIndexNotInitialized) {
            quadLookChanged();
            setDirty(true);
        } else if (m_pobTextureAtlas->updateQuadWhereItStands(&m_sQuad, m_uAtlasIndex)) {
            m_uAtlasQuadCount = m_pobTextureAtlas->getChangeCount();
        } else {
            m_pobBatchNode->closeAtlasHoles();
            m_pobTextureAtlas->settle();
            writeWholeQuadToAtlas(m_pobTextureAtlas);
        }
    }
}

void CCSprite::setOpacity(GLubyte opacity)
{
    m_nOpacity = opacity;
    if (m_bOpacityModifyRGB) {
        setColor(m_sColorUnmodified);
    }
    updateColor();
}

const ccColor3B& CCSprite::getColor(void)
{
    if (m_bOpacityModifyRGB) {
        return m_sColorUnmodified;
    }
    return m_sColor;
}

void CCSprite::setColor(const ccColor3B& color3)
{
    m_sColor = m_sColorUnmodified = color3;
    if (m_bOpacityModifyRGB) {
        m_sColor.r = (GLubyte)(int)(m_nOpacity * color3.r / 255.0);
        m_sColor.g = (GLubyte)(int)(m_nOpacity * color3.g / 255.0);
        m_sColor.b = (GLubyte)(int)(m_nOpacity * color3.b / 255.0);
    }
    updateColor();
}

void CCSprite::setOpacityModifyRGB(bool bValue)
{
    m_bOpacityModifyRGB = bValue;
}

bool CCSprite::isOpacityModifyRGB(void)
{
    return m_bOpacityModifyRGB;
}

// ---- frames

void CCSprite::setDisplayFrame(CCSpriteFrame* pNewFrame)
{
    CCAssert(pNewFrame != NULL, "pNewFrame != __null");
    if (pNewFrame == NULL) {
        return;
    }
    m_obUnflippedOffsetPositionFromCenter = pNewFrame->getOffset();
    CCTexture2D* pNewTexture = pNewFrame->getTexture();
    if (pNewTexture != m_pobTexture) {
        setTexture(pNewTexture);
    }
    m_bRectRotated = pNewFrame->isRotated();
    setTextureRect(pNewFrame->getRect(), m_bRectRotated, pNewFrame->getOriginalSize());
}

bool CCSprite::isFrameDisplayed(CCSpriteFrame* pFrame)
{
    if (pFrame == NULL) {
        return false;
    }
    CCTexture2D* frameTexture = pFrame->getTexture();
    GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    GLuint ownName = m_pobTexture ? m_pobTexture->getName() : 0;
    return pFrame->getRect().equals(m_obRect) && frameName == ownName
           && pFrame->getOffset().equals(m_obUnflippedOffsetPositionFromCenter);
}

CCSpriteFrame* CCSprite::displayFrame(void)
{
    const float f = scaleFactor();
    return CCSpriteFrame::createWithTexture(
        m_pobTexture,
        CCRect(m_obRect.origin.x * f, m_obRect.origin.y * f, m_obRect.size.width * f, m_obRect.size.height * f),
        m_bRectRotated,
        CCPoint(m_obUnflippedOffsetPositionFromCenter.x * f, m_obUnflippedOffsetPositionFromCenter.y * f),
        CCSize(m_obContentSize.width * f, m_obContentSize.height * f));
}

void CCSprite::setDisplayFrameWithAnimationName(const char* animationName, int frameIndex)
{
    CCAssert(animationName, "animationName");
    CCAnimation* a = animationName ? CCAnimationCache::sharedAnimationCache()->animationByName(animationName) : NULL;
    CCAssert(a, "a");
    CCArray* frames = a ? a->getFrames() : NULL;
    CCAnimationFrame* frame = NULL;
    if (frames && frameIndex >= 0 && (unsigned int)frameIndex < frames->count()) {
        frame = (CCAnimationFrame*)frames->objectAtIndex((unsigned int)frameIndex);
    }
    CCAssert(frame, "frame");
    if (frame) {
        setDisplayFrame(frame->getSpriteFrame());
    }
}

// ---- script click handler

void CCSprite::registerScriptClickHandler(int nHandler)
{
    unregisterScriptClickHandler();
    m_nScriptClickHandler = nHandler;
}

void CCSprite::unregisterScriptClickHandler(void)
{
    if (m_nScriptClickHandler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->removeScriptHandler(m_nScriptClickHandler);
        }
        m_nScriptClickHandler = 0;
    }
}

int CCSprite::executeScriptClickHandler(void)
{
    if (!m_nScriptClickHandler) {
        return 0;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    return engine ? engine->executeSpriteClickEvent(m_nScriptClickHandler) : 0;
}

void CCSprite::setTouchEnabled(bool bValue)
{
    if (m_bTouchEnabled == bValue) {
        return;
    }
    m_bTouchEnabled = bValue;
    if (!m_bRunning) {
        return;
    }
    CCTouchDispatcher* d = touchDispatcher();
    if (!d) {
        return;
    }
    if (bValue) {
        addTouchDelegate(d, this, m_nTouchPriority);
    } else {
        d->removeDelegate(this);
    }
}

void CCSprite::setTouchPriority(int nPriority)
{
    if (m_nTouchPriority == nPriority) {
        return;
    }
    m_nTouchPriority = nPriority;
    if (m_bTouchEnabled) {
        // Its handler may be all that holds the sprite.
        retain();
        setTouchEnabled(false);
        setTouchEnabled(true);
        release();
    }
}

bool CCSprite::touchInRect(CCTouch* pTouch)
{
    if (!pTouch) {
        return false;
    }
    CCPoint pt = convertToNodeSpace(pTouch->getLocation());
    CCRect rect(0, 0, m_obContentSize.width, m_obContentSize.height);
    return rect.containsPoint(pt);
}

bool CCSprite::ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (!isVisible()) {
        return false;
    }
    for (CCNode* p = getParent(); p != NULL; p = p->getParent()) {
        if (!p->isVisible()) {
            return false;
        }
    }
    if (!m_nScriptClickHandler || !touchInRect(pTouch)) {
        return false;
    }
    m_obTouchBeginLocation = pTouch->getLocation();
    return true;
}

void CCSprite::ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pTouch);
    CC_UNUSED_PARAM(pEvent);
}

void CCSprite::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    m_obTouchEndLocation = pTouch->getLocation();
    const float dx = m_obTouchBeginLocation.x - m_obTouchEndLocation.x;
    const float dy = m_obTouchBeginLocation.y - m_obTouchEndLocation.y;
    if (dx > -m_fTouchSA && dx < m_fTouchSA && dy > -m_fTouchSA && dy < m_fTouchSA && touchInRect(pTouch)) {
        // The handler may remove and release this sprite.
        retain();
        executeScriptClickHandler();
        release();
    }
}

void CCSprite::ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pTouch);
    CC_UNUSED_PARAM(pEvent);
}

// ---- fade channel

void CCSprite::openFadeChannel(float interval, float duration, CCNode* node)
{
    schedule(schedule_selector(CCSprite::createFadeSprite), interval);
    m_fFadeDuration = duration;
    ccSetHeld(this, m_pFadeNode, node);
}

void CCSprite::closeFadeChannel(void)
{
    // The fade timer may be all that holds this sprite (through the
    // scheduler), and its fade node may be.
    CCObjectHold hold(this);
    unschedule(schedule_selector(CCSprite::createFadeSprite));
    ccReleaseHeld(this, m_pFadeNode);
}

void CCSprite::createFadeSprite(float dt)
{
    CC_UNUSED_PARAM(dt);
    CCNode* pParent = getParent();
    // Nowhere to put the copy (a sprite that left its parent while the
    // channel was open).
    if (!pParent) {
        return;
    }
    CCSprite* pFade = CCSprite::create();
    if (!pFade->initWithSpriteFrame(displayFrame())) {
        return;
    }
    pFade->setAnchorPoint(getAnchorPoint());
    pFade->setFlipX(isFlipX());
    pFade->setRotation(getRotation());
    pFade->setScaleX(getScaleX());
    pFade->setScaleY(getScaleY());
    pFade->setBlendFunc(getBlendFunc());
    // The node that takes the copy may take only children of its own kind
    // (a batch node or batched sprite of another texture, a menu): it keeps
    // no copy then.
    CCNode* pTarget = m_pFadeNode ? m_pFadeNode : pParent;
    if (const char* why = pTarget->childRefusal(pFade)) {
        CCLog("CCSprite: the fade channel's node refuses the copy (%s)", why);
        return;
    }
    pFade->setPosition(m_pFadeNode ? pParent->getPosition() : getPosition());
    pTarget->addChild(pFade);
    // Refused by the tree (the depth limit): no copy runs its fade.
    if (pFade->getParent() != pTarget) {
        return;
    }
    pFade->runAction(CCSequence::create(CCFadeOut::create(m_fFadeDuration),
                                        CCCallFuncN::create(this, callfuncN_selector(CCSprite::deleteFadeSprite)),
                                        NULL));
}

void CCSprite::deleteFadeSprite(CCNode* node)
{
    if (node) {
        node->removeFromParentAndCleanup(true);
    }
}

NS_CC_END
