#include "CCSpriteBatchNode.h"

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCGLProgram.h"
#include "CCGridBase.h"
#include "CCStructuralHold.h"
#include "CCShaderCache.h"
#include "CCSprite.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"
#include "CCObjectHold.h"

#include <algorithm>
#include <typeinfo>

NS_CC_BEGIN

namespace {

unsigned int subtreeSize(CCNode* node)
{
    unsigned int n = 1;
    CCArray* children = node->getChildren();
    if (children) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(children, pObject)
        {
            n += subtreeSize((CCNode*)pObject);
        }
    }
    return n;
}

} // namespace

CCSpriteBatchNode::CCSpriteBatchNode()
: m_pobTextureAtlas(NULL)
, m_pobDescendants(NULL)
, m_bSpritesDirty(true)
, m_holeCloser(this)
, m_uAtlasHoles(0)
, m_uFirstHole(0)
{
    m_blendFunc.src = CC_BLEND_SRC;
    m_blendFunc.dst = CC_BLEND_DST;
}

CCSpriteBatchNode::~CCSpriteBatchNode()
{
    closeAtlasHoles();
    // A sprite that outlives its batch node (held elsewhere) must not keep
    // writing into the freed atlas or marking the freed node.
    if (m_pobDescendants) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(m_pobDescendants, pObject)
        {
            CCSprite* sprite = (CCSprite*)pObject;
            if (sprite->getBatchNode() == this) {
                sprite->setBatchNode(NULL);
            }
        }
    }
    if (m_pobTextureAtlas) {
        m_pobTextureAtlas->dropNodeKeep();
    }
    CC_SAFE_RELEASE(m_pobTextureAtlas);
    ccDropHolds(this, m_pobDescendants);
    CC_SAFE_RELEASE(m_pobDescendants);
}

CCSpriteBatchNode* CCSpriteBatchNode::createWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    return ccCreateWith<CCSpriteBatchNode>(&CCSpriteBatchNode::initWithTexture, tex, capacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::createWithTexture(CCTexture2D* tex)
{
    return createWithTexture(tex, kDefaultSpriteBatchCapacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::create(const char* fileImage, unsigned int capacity)
{
    return ccCreateWith<CCSpriteBatchNode>(&CCSpriteBatchNode::initWithFile, fileImage, capacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::create(const char* fileImage)
{
    return create(fileImage, kDefaultSpriteBatchCapacity);
}

bool CCSpriteBatchNode::initWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    m_blendFunc.src = CC_BLEND_SRC;
    m_blendFunc.dst = CC_BLEND_DST;
    if (tex == NULL) {
        CCLog("CCSpriteBatchNode: no texture");
        return false;
    }
    m_pobTextureAtlas = new CCTextureAtlas();
    m_pobTextureAtlas->takeNodeKeep();
    if (!m_pobTextureAtlas->initWithTexture(tex, capacity == 0 ? kDefaultSpriteBatchCapacity : capacity)) {
        return false;
    }
    updateBlendFunc();

    // Read as sprites everywhere below (atlas indexes, quads).
    m_pChildren = new CCArray();
    m_pChildren->initWithCapacity(capacity);
    m_pChildren->setElementClass("CCSprite", ccObjectIsA<CCSprite>);
    m_pChildren->setKeptByEngine(true);
    m_pobDescendants = new CCArray();
    m_pobDescendants->initWithCapacity(capacity);
    m_pobDescendants->setElementClass("CCSprite", ccObjectIsA<CCSprite>);
    m_pobDescendants->setKeptByEngine(true);

    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    return true;
}

bool CCSpriteBatchNode::initWithFile(const char* fileImage, unsigned int capacity)
{
    CCTexture2D* texture = fileImage ? CCTextureCache::sharedTextureCache()->addImage(fileImage) : NULL;
    if (!texture) {
        return false;
    }
    return initWithTexture(texture, capacity);
}

void CCSpriteBatchNode::setTextureAtlas(CCTextureAtlas* textureAtlas)
{
    closeAtlasHoles();
    if (textureAtlas != m_pobTextureAtlas) {
        const unsigned int n = m_pobDescendants ? m_pobDescendants->count() : 0;
        if (textureAtlas) {
            textureAtlas->takeNodeKeep();
            // The sprites keep their atlas indices: the new atlas has a quad
            // at each of them (their own, from their next update), and no
            // more (a quad past them would be drawn with no sprite's look).
            bool resized = true;
            try {
                resized = textureAtlas->getCapacity() >= n || textureAtlas->resizeCapacity(n);
            } catch (...) {
                textureAtlas->dropNodeKeep();
                throw;
            }
            if (!resized) {
                // No room for a quad per sprite: the batch keeps its atlas.
                CCLog("CCSpriteBatchNode: the atlas cannot hold the batch's %u sprites; refused", n);
                textureAtlas->dropNodeKeep();
                return;
            }
            if (textureAtlas->getTotalQuads() < n && n <= textureAtlas->getCapacity()) {
                textureAtlas->increaseTotalQuadsWith(n - textureAtlas->getTotalQuads());
            }
            if (textureAtlas->getTotalQuads() > n) {
                textureAtlas->removeQuadsAtIndex(n, textureAtlas->getTotalQuads() - n);
            }
        }
        if (m_pobTextureAtlas) {
            m_pobTextureAtlas->dropNodeKeep();
        }
        ccSetRetained(m_pobTextureAtlas, textureAtlas);
        // The sprites draw into the batch's atlas, never a released one.
        if (m_pobDescendants) {
            CCObject* pObject = NULL;
            CCARRAY_FOREACH(m_pobDescendants, pObject)
            {
                CCSprite* sprite = (CCSprite*)pObject;
                sprite->setTextureAtlas(m_pobTextureAtlas);
                sprite->setDirty(true);
            }
        }
    }
}

// ---- drawing

void CCSpriteBatchNode::visit(void)
{
    if (!m_bVisible) {
        return;
    }
    kmGLPushMatrix();
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->beforeDraw();
        transformAncestors();
    }
    sortAllChildren();
    transform();
    draw();
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->afterDraw(this);
    }
    kmGLPopMatrix();
    setOrderOfArrival(0);
}

void CCSpriteBatchNode::draw(void)
{
    closeAtlasHoles();
    if (m_pobTextureAtlas->getTotalQuads() == 0) {
        return;
    }
    ccGLEnable(m_eGLServerState);
    CCAssert(getShaderProgram(), "getShaderProgram()");
    getShaderProgram()->use();
    getShaderProgram()->setUniformForModelViewProjectionMatrix();

    // Cleared first: a sprite marked dirty during the walk is walked again
    // at the next draw, as before.
    // A sprite that is leaving (its exit handler draws this batch) has left
    // the atlas already and is not placed in it. (The sprite's own field,
    // read without a virtual call: this runs for every sprite every frame.)
    if (m_bSpritesDirty && m_pChildren) {
        m_bSpritesDirty = false;
        // The lines a sprite's placement reads are asked for a few sprites
        // ahead: tens of thousands of sprites no longer fit in the caches,
        // and each one's lines would otherwise be waited for in turn.
        // The count is read at every step: a sprite's placement (a subclass's
        // override) may add sprites, to be placed in this walk too, or remove
        // them, which are not touched after: with many children a removal
        // leaves an empty place in the array until the next settle, which
        // the walk steps over.
        m_pChildren->settle();
        ccArray* arr = m_pChildren->data;
        const unsigned int ahead = 6;
        for (unsigned int i = 0; i < arr->num && i < ahead; ++i) {
            ((CCSprite*)arr->arr[i])->prefetchPlacement();
        }
        for (unsigned int i = 0; i < arr->num; ++i) {
            if (i + ahead < arr->num && arr->arr[i + ahead]) {
                ((CCSprite*)arr->arr[i + ahead])->prefetchPlacement();
            }
            CCSprite* pSprite = (CCSprite*)arr->arr[i];
            if (pSprite && pSprite->CCSprite::getBatchNode() == this) {
                pSprite->updateTransform();
            }
        }
    }
    ccGLBlendFunc(m_blendFunc.src, m_blendFunc.dst);
    m_pobTextureAtlas->drawQuads();
}

// ---- children

void CCSpriteBatchNode::addChild(CCNode* child)
{
    CCNode::addChild(child);
}

void CCSpriteBatchNode::addChild(CCNode* child, int zOrder)
{
    CCNode::addChild(child, zOrder);
}

// Why a subtree cannot join a batch on `texture`: the batch draws every
// node of it as a sprite quad of its own texture.
const char* ccBatchSubtreeRefusal(CCNode* node, CCTexture2D* texture)
{
    CCSprite* sprite = dynamic_cast<CCSprite*>(node);
    if (!sprite) {
        return "dynamic_cast<CCSprite*>(child) != __null";
    }
    if (!sprite->getTexture() || !texture || sprite->getTexture()->getName() != texture->getName()) {
        return "pSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()";
    }
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(node->getChildren(), pObject)
    {
        const char* why = ccBatchSubtreeRefusal((CCNode*)pObject, texture);
        if (why) {
            return why;
        }
    }
    return NULL;
}

const char* CCSpriteBatchNode::childRefusal(CCNode* child)
{
    return ccBatchSubtreeRefusal(child, m_pobTextureAtlas ? m_pobTextureAtlas->getTexture() : NULL);
}

void CCSpriteBatchNode::addChild(CCNode* child, int zOrder, int tag)
{
    CCAssert(child != NULL, "child != __null");
    CCSprite* pSprite = dynamic_cast<CCSprite*>(child);
    CCAssert(pSprite != NULL, "dynamic_cast<CCSprite*>(child) != __null");
    CCAssert(pSprite->getTexture() && pSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName(),
             "pSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()");
    closeAtlasHoles();
    if (!pSprite || !hasRoomFor(pSprite)) {
        return;
    }
    // Refused by the tree before the batch takes its quads.
    if (const char* why = placeRefusal(child)) {
        CCLog("CCSpriteBatchNode::addChild: %s; refused", why);
        return;
    }
    // Drawn by the batch before it enters: what its enter handlers add below
    // it is checked as any batched sprite's children are (a node that is not
    // a sprite, or a sprite of another texture, would otherwise be taken for
    // a quad of this atlas). A handler that removes it takes its quads too.
    if (pSprite->getBatchNode() == this) {
        CCNode::addChild(child, zOrder, tag);
        return;
    }
    // Whole or not at all: the room for the subtree's quads is made first,
    // and when a later step fails for memory (std::bad_alloc) the sprites
    // appended leave the atlas again.
    makeRoomFor(subtreeSize(pSprite));
    try {
        appendSprite(pSprite);
        CCNode::addChild(child, zOrder, tag);
    } catch (...) {
        if (pSprite->getParent() != this) {
            removeSpriteFromAtlas(pSprite);
        }
        throw;
    }
}

void CCSpriteBatchNode::reorderChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "child != __null");
    // The parent, not a walk of the children: a batch of many sprites is
    // reordered one sprite at a time.
    CCAssert(child->getParent() == this, "m_pChildren->containsObject(child)");
    if (zOrder == child->getZOrder()) {
        return;
    }
    CCNode::reorderChild(child, zOrder);
}

void CCSpriteBatchNode::removeChild(CCNode* child, bool cleanup)
{
    if (child == NULL) {
        return;
    }
    const bool bMine = holdsChild(child);
    CCAssert(bMine, "m_pChildren->containsObject(pSprite)");
    if (!bMine) {
        return;
    }
    // Only sprites are ever added here.
    CCSprite* pSprite = static_cast<CCSprite*>(child);
    // Keep the sprite alive: the descendants may hold its last reference
    // beside the children.
    removeSpriteFromAtlas(pSprite);
    CCNode::removeChild(pSprite, cleanup);
}

void CCSpriteBatchNode::removeChildAtIndex(unsigned int index, bool doCleanup)
{
    // Found without closing up the places of the sprites removed before it:
    // a batch emptied one index at a time is not walked per sprite.
    CCAssert(index < getChildrenCount(), "index < m_pChildren->count()");
    removeChild(childAtIndex(index), doCleanup);
}

void CCSpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    closeAtlasHoles();
    // The room for the children that leave, had before anything changes
    // (std::bad_alloc when memory runs out).
    std::vector<CCNode*> left;
    left.reserve(m_pChildren ? m_pChildren->count() : 0);
    // The children's exit handlers may drop this batch's last reference.
    CCObjectHold hold(this);
    if (m_pobDescendants) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(m_pobDescendants, pObject)
        {
            ((CCSprite*)pObject)->setBatchNode(NULL);
        }
    }
    removeAllChildrenInto(left, cleanup);
    // The exit handlers may have added sprites (which got quads), or added
    // and removed others meanwhile: the sprites that are children now keep
    // quads in children order, every other sprite leaves the batch.
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(m_pobDescendants, pObject)
    {
        CCSprite* pSprite = (CCSprite*)pObject;
        if (pSprite->getBatchNode() == this) {
            pSprite->setBatchNode(NULL);
        }
    }
    ccDropHolds(this, m_pobDescendants);
    m_pobDescendants->removeAllObjects();
    m_pobTextureAtlas->removeAllQuads();
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        appendSprite((CCSprite*)pObject);
    }
}

void CCSpriteBatchNode::sortAllChildren()
{
    if (!m_bReorderChildDirty) {
        return;
    }
    closeAtlasHoles();
    if (m_pChildren && m_pChildren->count() > 0) {
        CCNode::sortAllChildren();
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(m_pChildren, pObject)
        {
            ((CCNode*)pObject)->sortAllChildren();
        }
        // A sprite that is leaving (its exit handler runs this sort) has left
        // the atlas already: the sprites still in it take its indices.
        int index = 0;
        CCARRAY_FOREACH(m_pChildren, pObject)
        {
            CCSprite* pSprite = (CCSprite*)pObject;
            if (pSprite->getBatchNode() == this) {
                updateAtlasIndex(pSprite, &index);
            }
        }
    }
    m_bReorderChildDirty = false;
}

void CCSpriteBatchNode::updateAtlasIndex(CCSprite* sprite, int* curIndex)
{
    auto takeIndex = [this, curIndex](CCSprite* s) {
        int oldIndex = (int)s->getAtlasIndex();
        s->setAtlasIndex((unsigned int)*curIndex);
        s->setOrderOfArrival(0);
        if (oldIndex != *curIndex) {
            swap(oldIndex, *curIndex);
        }
        (*curIndex)++;
    };

    CCArray* pArray = sprite->getChildren();
    unsigned int count = pArray ? pArray->count() : 0;
    if (count == 0) {
        takeIndex(sprite);
        return;
    }
    bool needNewIndex = true;
    if (((CCSprite*)pArray->objectAtIndex(0))->getZOrder() >= 0) {
        takeIndex(sprite);
        needNewIndex = false;
    }
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(pArray, pObject)
    {
        CCSprite* child = (CCSprite*)pObject;
        if (needNewIndex && child->getZOrder() >= 0) {
            takeIndex(sprite);
            needNewIndex = false;
        }
        if (child->getBatchNode() == this) {
            updateAtlasIndex(child, curIndex);
        }
    }
    if (needNewIndex) {
        takeIndex(sprite);
    }
}

void CCSpriteBatchNode::swap(int oldIndex, int newIndex)
{
    // Both indices name a descendant and its quad, or nothing is swapped.
    const int count = (int)m_pobDescendants->count();
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count
        || count > (int)m_pobTextureAtlas->getTotalQuads()) {
        return;
    }
    CCObject** x = m_pobDescendants->data->arr;
    ccV3F_C4B_T2F_Quad* quads = m_pobTextureAtlas->getQuads();

    CCObject* tempItem = x[oldIndex];
    ccV3F_C4B_T2F_Quad tempItemQuad = quads[oldIndex];

    ((CCSprite*)x[newIndex])->setAtlasIndex((unsigned int)oldIndex);

    x[oldIndex] = x[newIndex];
    quads[oldIndex] = quads[newIndex];
    x[newIndex] = tempItem;
    quads[newIndex] = tempItemQuad;
}

void CCSpriteBatchNode::reorderBatch(bool reorder)
{
    // A sort already asked for stays: dropped, the children and their quads
    // would stay out of their z order.
    if (reorder) {
        m_bReorderChildDirty = true;
    }
}

// ---- atlas bookkeeping

void CCSpriteBatchNode::increaseAtlasCapacity()
{
    closeAtlasHoles();
    unsigned int capacity = m_pobTextureAtlas->getCapacity();
    unsigned int quantity = (capacity + 1) * 4 / 3;
    if (quantity > kCCTextureAtlasMaxQuads) {
        quantity = kCCTextureAtlasMaxQuads;
    }
    if (quantity <= capacity) {
        CCLog("CCSpriteBatchNode: the atlas is full (%u quads)", capacity);
        return;
    }
    // Within the limit: false is not possible, and memory that runs out is
    // std::bad_alloc, the atlas as it was.
    m_pobTextureAtlas->resizeCapacity(quantity);
}

void CCSpriteBatchNode::makeRoomFor(unsigned int sprites)
{
    closeAtlasHoles();
    const unsigned int needed = m_pobTextureAtlas->getTotalQuads() + sprites;
    while (m_pobTextureAtlas->getCapacity() < needed) {
        const unsigned int capacity = m_pobTextureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (m_pobTextureAtlas->getCapacity() == capacity) {
            break;
        }
    }
    ccArrayEnsureExtraCapacity(m_pobDescendants->data, sprites);
}

bool CCSpriteBatchNode::hasRoomFor(CCSprite* sprite)
{
    closeAtlasHoles();
    unsigned int needed = subtreeSize(sprite);
    unsigned int total = m_pobTextureAtlas->getTotalQuads();
    if (total + needed > kCCTextureAtlasMaxQuads) {
        CCLog("CCSpriteBatchNode: %u more quads would pass the limit of %u; the sprite is not added", needed,
              kCCTextureAtlasMaxQuads);
        return false;
    }
    return true;
}

bool CCSpriteBatchNode::appendChild(CCSprite* sprite)
{
    if (!sprite || !hasRoomFor(sprite)) {
        return false;
    }
    makeRoomFor(subtreeSize(sprite));
    try {
        appendSprite(sprite);
    } catch (...) {
        removeSpriteFromAtlas(sprite);
        throw;
    }
    return true;
}

// Each sprite joins whole or not at all: its room and its hold are had
// before it changes (a subtree that fails part way has its first sprites
// in the batch; the callers take them out again).
void CCSpriteBatchNode::appendSprite(CCSprite* sprite)
{
    makeRoomFor(1);
    ccTakeHold(this, sprite);
    m_bReorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);

    m_pobDescendants->addObject(sprite);
    unsigned int index = m_pobDescendants->count() - 1;
    sprite->setAtlasIndex(index);

    ccV3F_C4B_T2F_Quad quad = sprite->getQuad();
    m_pobTextureAtlas->insertQuad(&quad, index);

    CCArray* children = sprite->getChildren();
    if (children) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(children, pObject)
        {
            appendSprite((CCSprite*)pObject);
        }
    }
}

void CCSpriteBatchNode::insertChild(CCSprite* pobSprite, unsigned int uIndex)
{
    closeAtlasHoles();
    if (!pobSprite || !hasRoomFor(pobSprite)) {
        return;
    }
    // The room and the hold first, as appendSprite.
    makeRoomFor(1);
    ccTakeHold(this, pobSprite);
    pobSprite->setBatchNode(this);
    pobSprite->setAtlasIndex(uIndex);
    pobSprite->setDirty(true);

    ccV3F_C4B_T2F_Quad quad = pobSprite->getQuad();
    m_pobTextureAtlas->insertQuad(&quad, uIndex);

    m_pobDescendants->insertObject(pobSprite, uIndex);
    unsigned int count = m_pobDescendants->count();
    for (unsigned int i = uIndex + 1; i < count; i++) {
        CCSprite* sprite = (CCSprite*)m_pobDescendants->objectAtIndex(i);
        sprite->setAtlasIndex(sprite->getAtlasIndex() + 1);
    }

    CCArray* children = pobSprite->getChildren();
    if (children) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(children, pObject)
        {
            CCSprite* child = (CCSprite*)pObject;
            insertChild(child, atlasIndexForChild(child, child->getZOrder()));
        }
    }
}

void CCSpriteBatchNode::removeSpriteFromAtlas(CCSprite* pobSprite)
{
    // A sprite that has left the batch already (a handler removed it while
    // its parent was emptied) has no quad here any more.
    if (pobSprite->getBatchNode() != this) {
        return;
    }
    // The list of descendants may hold the sprite's last reference (a sprite
    // appended without a parent): it stays until its children are read.
    CCObjectHold hold(pobSprite);
    // A plain batch leaves a hole where the sprite was (closeAtlasHoles):
    // when the sprite's index names its place among the descendants and the
    // atlas has one quad per place. Subclasses work on the atlas themselves
    // and see it closed, as does any other case.
    const unsigned int uStanding = pobSprite->atlasIndexAsItStands();
    ccArray* descendants = m_pobDescendants->data;
    if (typeid(*this) == typeid(CCSpriteBatchNode) && uStanding < descendants->num
        && descendants->arr[uStanding] == pobSprite
        && (m_uAtlasHoles > 0 || m_pobTextureAtlas->getTotalQuads() == descendants->num)) {
        pobSprite->setBatchNode(NULL);
        ccDropHold(this, pobSprite);
        descendants->arr[uStanding] = NULL;
        pobSprite->release(); // the list's reference
        if (m_uAtlasHoles == 0 || uStanding < m_uFirstHole) {
            m_uFirstHole = uStanding;
        }
        leaveAtlasUnsettled();
    } else {
        removeSpriteFromClosedAtlas(pobSprite);
    }

    CCArray* children = pobSprite->getChildren();
    if (children) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(children, pObject)
        {
            CCSprite* child = dynamic_cast<CCSprite*>(pObject);
            if (child) {
                removeSpriteFromAtlas(child);
            }
        }
    }
}

void CCSpriteBatchNode::removeSpriteFromClosedAtlas(CCSprite* pobSprite)
{
    closeAtlasHoles();
    // The atlas index is a plain field that scripts can set: one past the
    // atlas names no quad to take out.
    const unsigned int uAtlasIndex = pobSprite->getAtlasIndex();
    if (uAtlasIndex < m_pobTextureAtlas->getTotalQuads()) {
        m_pobTextureAtlas->removeQuadAtIndex(uAtlasIndex);
    }
    pobSprite->setBatchNode(NULL);

    // The descendants are in atlas order, so the atlas index names the
    // sprite's place there unless a script set it: checked before use.
    unsigned int uIndex = uAtlasIndex;
    if (uIndex >= m_pobDescendants->count() || m_pobDescendants->objectAtIndex(uIndex) != pobSprite) {
        uIndex = m_pobDescendants->indexOfObject(pobSprite);
    }
    if (uIndex != CC_INVALID_INDEX) {
        ccDropHold(this, pobSprite);
        m_pobDescendants->removeObjectAtIndex(uIndex);
        unsigned int count = m_pobDescendants->count();
        for (; uIndex < count; ++uIndex) {
            CCSprite* s = (CCSprite*)m_pobDescendants->objectAtIndex(uIndex);
            s->setAtlasIndex(s->getAtlasIndex() - 1);
        }
    }
}

void CCSpriteBatchNode::leaveAtlasUnsettled()
{
    if (m_uAtlasHoles++ == 0) {
        m_pobDescendants->setSettler(&m_holeCloser);
        m_pobTextureAtlas->setSettler(&m_holeCloser);
    }
}

void CCSpriteBatchNode::closeHoles()
{
    // Taken off first: the work below reads the atlas and the list.
    m_uAtlasHoles = 0;
    m_pobDescendants->setSettler(NULL);
    m_pobTextureAtlas->setSettler(NULL);
    settleAtlas();
}

void CCSpriteBatchNode::settleAtlas()
{
    ccArray* descendants = m_pobDescendants->data;
    const unsigned int n = descendants->num;
    const unsigned int first = m_uFirstHole;
    ccV3F_C4B_T2F_Quad* quads = m_pobTextureAtlas->getQuadsToChange(first, n - first);
    unsigned int w = first;
    for (unsigned int r = first; r < n; ++r) {
        CCSprite* sprite = (CCSprite*)descendants->arr[r];
        if (!sprite) {
            continue;
        }
        descendants->arr[w] = sprite;
        quads[w] = quads[r];
        // Lowered by one per hole before it, as one removal at a time would.
        sprite->setAtlasIndex(sprite->atlasIndexAsItStands() - (r - w));
        ++w;
    }
    descendants->num = w;
    m_pobTextureAtlas->removeQuadsAtIndex(w, n - w);
}

unsigned int CCSpriteBatchNode::rebuildIndexInOrder(CCSprite* pobParent, unsigned int uIndex)
{
    CCArray* pChildren = pobParent->getChildren();
    if (pChildren) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(pChildren, pObject)
        {
            CCSprite* child = (CCSprite*)pObject;
            if (child->getZOrder() < 0) {
                uIndex = rebuildIndexInOrder(child, uIndex);
            }
        }
    }
    if ((CCObject*)pobParent != (CCObject*)this) {
        pobParent->setAtlasIndex(uIndex);
        uIndex++;
    }
    if (pChildren) {
        CCObject* pObject = NULL;
        CCARRAY_FOREACH(pChildren, pObject)
        {
            CCSprite* child = (CCSprite*)pObject;
            if (child->getZOrder() >= 0) {
                uIndex = rebuildIndexInOrder(child, uIndex);
            }
        }
    }
    return uIndex;
}

unsigned int CCSpriteBatchNode::highestAtlasIndexInChild(CCSprite* pSprite)
{
    CCArray* pChildren = pSprite->getChildren();
    if (!pChildren || pChildren->count() == 0) {
        return pSprite->getAtlasIndex();
    }
    return highestAtlasIndexInChild((CCSprite*)pChildren->lastObject());
}

unsigned int CCSpriteBatchNode::lowestAtlasIndexInChild(CCSprite* pSprite)
{
    CCArray* pChildren = pSprite->getChildren();
    if (!pChildren || pChildren->count() == 0) {
        return pSprite->getAtlasIndex();
    }
    return lowestAtlasIndexInChild((CCSprite*)pChildren->objectAtIndex(0));
}

unsigned int CCSpriteBatchNode::atlasIndexForChild(CCSprite* pobSprite, int nZ)
{
    CCNode* parent = pobSprite->getParent();
    CCArray* pBrothers = parent ? parent->getChildren() : NULL;
    const int nChildIndex = parent ? parent->indexOfChild(pobSprite) : -1;
    unsigned int uChildIndex = nChildIndex < 0 ? CC_INVALID_INDEX : (unsigned int)nChildIndex;
    bool bIgnoreParent = parent == (CCNode*)this;
    CCSprite* pPrevious = NULL;
    if (uChildIndex > 0 && uChildIndex != CC_INVALID_INDEX) {
        pPrevious = (CCSprite*)pBrothers->objectAtIndex(uChildIndex - 1);
    }

    if (bIgnoreParent) {
        if (uChildIndex == 0 || !pPrevious) {
            return 0;
        }
        return highestAtlasIndexInChild(pPrevious) + 1;
    }

    CCSprite* p = (CCSprite*)parent;
    if (uChildIndex == 0 || !pPrevious) {
        return nZ < 0 ? p->getAtlasIndex() : p->getAtlasIndex() + 1;
    }
    if ((pPrevious->getZOrder() < 0 && nZ < 0) || (pPrevious->getZOrder() >= 0 && nZ >= 0)) {
        return highestAtlasIndexInChild(pPrevious) + 1;
    }
    return p->getAtlasIndex() + 1;
}

// ---- texture and blending

void CCSpriteBatchNode::updateBlendFunc()
{
    if (!m_pobTextureAtlas->getTexture()->hasPremultipliedAlpha()) {
        m_blendFunc.src = GL_SRC_ALPHA;
        m_blendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    }
}

void CCSpriteBatchNode::setBlendFunc(ccBlendFunc blendFunc)
{
    m_blendFunc = blendFunc;
}

ccBlendFunc CCSpriteBatchNode::getBlendFunc(void)
{
    return m_blendFunc;
}

CCTexture2D* CCSpriteBatchNode::getTexture(void)
{
    return m_pobTextureAtlas->getTexture();
}

void CCSpriteBatchNode::setTexture(CCTexture2D* texture)
{
    m_pobTextureAtlas->setTexture(texture);
    if (texture) {
        updateBlendFunc();
    }
}

// ---- quad-level operations

CCSpriteBatchNode* CCSpriteBatchNode::addQuadFromSprite(CCSprite* sprite, unsigned int index)
{
    CCAssert(sprite != NULL, "sprite != __null");
    if (!sprite) {
        return this;
    }
    closeAtlasHoles();
    if (index >= kCCTextureAtlasMaxQuads || m_pobTextureAtlas->getTotalQuads() >= kCCTextureAtlasMaxQuads) {
        CCLog("CCSpriteBatchNode: a quad at %u passes the limit of %u quads; it is not added", index,
              kCCTextureAtlasMaxQuads);
        return this;
    }
    while (index >= m_pobTextureAtlas->getCapacity()
           || m_pobTextureAtlas->getCapacity() == m_pobTextureAtlas->getTotalQuads()) {
        const unsigned int capacity = m_pobTextureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (m_pobTextureAtlas->getCapacity() == capacity) {
            return this;
        }
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    ccV3F_C4B_T2F_Quad quad = sprite->getQuad();
    m_pobTextureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
    return this;
}

CCSpriteBatchNode* CCSpriteBatchNode::addSpriteWithoutQuad(CCSprite* child, unsigned int z, int aTag)
{
    CCAssert(child != NULL, "child != __null");
    if (!child) {
        return this;
    }
    closeAtlasHoles();
    // Listed and held only once the tree takes it: a refused sprite would
    // stay among the descendants with no parent.
    if (const char* why = placeRefusal(child)) {
        CCLog("CCSpriteBatchNode::addSpriteWithoutQuad: %s; refused", why);
        return this;
    }
    // Whole or not at all: the room in the lists and the hold are had
    // first, and a tree that cannot take the child for memory
    // (std::bad_alloc) has it leave the list again.
    ccArrayEnsureExtraCapacity(m_pobDescendants->data, 1);
    ccTakeHold(this, child);
    child->setAtlasIndex(z);
    markSpritesDirty();

    // Descendants stay in ascending atlas-index order: the new one goes after
    // every descendant whose index is below z, found by halving (a layer
    // that makes a sprite for each of its cells is not walked per sprite).
    m_pobDescendants->settle();
    ccArray* descendants = m_pobDescendants->data;
    const unsigned int i = (unsigned int)(std::lower_bound(descendants->arr, descendants->arr + descendants->num, z,
                                                           [](CCObject* o, unsigned int at) {
                                                               return ((CCSprite*)o)->getAtlasIndex() < at;
                                                           })
                                          - descendants->arr);
    m_pobDescendants->insertObject(child, i);
    try {
        CCNode::addChild(child, (int)z, aTag);
    } catch (...) {
        if (child->getParent() != this) {
            ccDropHold(this, child);
            m_pobDescendants->removeObjectAtIndex(i);
        }
        throw;
    }
    m_bReorderChildDirty = false;
    return this;
}

NS_CC_END
