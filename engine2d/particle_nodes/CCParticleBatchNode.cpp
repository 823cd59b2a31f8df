#include "CCParticleBatchNode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCGLProgram.h"
#include "CCGridBase.h"
#include "CCParticleSystem.h"
#include "CCShaderCache.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

// The systems go back to drawing on their own (a null array has none).
static void leaveBatch(CCArray* pChildren)
{
    CCObject* obj = NULL;
    CCARRAY_FOREACH(pChildren, obj)
    {
        ((CCParticleSystem*)obj)->setBatchNode(NULL);
    }
}

CCParticleBatchNode::CCParticleBatchNode()
: m_pTextureAtlas(NULL)
, m_bSlicesUnpacked(false)
{
    m_tBlendFunc.src = CC_BLEND_SRC;
    m_tBlendFunc.dst = CC_BLEND_DST;
    m_orderSettler.batch = this;
}

CCParticleBatchNode::~CCParticleBatchNode()
{
    // The children array may outlive the batch (a script holds it): the
    // moves are put in place and its settler taken off.
    if (m_pChildren) {
        settleOrder();
    }
    // Children that outlive the batch (scripts may hold them) must not keep
    // pointing at it: they go back to drawing on their own.
    for (CCParticleSystem* child : m_moved) {
        if (child->getParent() == this) {
            child->setBatchMove(0);
        }
        child->release();
    }
    if (m_pTextureAtlas) {
        leaveBatch(m_pChildren);
        m_pTextureAtlas->dropNodeKeep();
    }
    CC_SAFE_RELEASE(m_pTextureAtlas);
}

void CCParticleBatchNode::setTextureAtlas(CCTextureAtlas* atlas)
{
    if (atlas == m_pTextureAtlas) {
        return;
    }
    if (m_pTextureAtlas) {
        m_pTextureAtlas->dropNodeKeep();
    }
    if (atlas) {
        atlas->takeNodeKeep();
    }
    m_pTextureAtlas = atlas;
}

CCParticleBatchNode* CCParticleBatchNode::createWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    return ccCreateWith<CCParticleBatchNode>(&CCParticleBatchNode::initWithTexture, tex, capacity);
}

CCParticleBatchNode* CCParticleBatchNode::create(const char* fileImage, unsigned int capacity)
{
    return ccCreateWith<CCParticleBatchNode>(&CCParticleBatchNode::initWithFile, fileImage, capacity);
}

bool CCParticleBatchNode::initWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    CCTextureAtlas* atlas = new CCTextureAtlas();
    if (!atlas->initWithTexture(tex, capacity)) {
        atlas->release();
        return false;
    }
    atlas->takeNodeKeep();
    if (m_pTextureAtlas) {
        m_pTextureAtlas->dropNodeKeep();
    }
    CC_SAFE_RELEASE(m_pTextureAtlas);
    m_pTextureAtlas = atlas;

    if (!m_pChildren) {
        m_pChildren = CCArray::createWithCapacity(capacity);
        m_pChildren->retain();
        m_pChildren->setElementClass("CCParticleSystem", ccObjectIsA<CCParticleSystem>);
        m_pChildren->setKeptByEngine(true);
    }
    m_tBlendFunc.src = CC_BLEND_SRC;
    m_tBlendFunc.dst = CC_BLEND_DST;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    return true;
}

bool CCParticleBatchNode::initWithFile(const char* fileImage, unsigned int capacity)
{
    CCTexture2D* tex = fileImage ? CCTextureCache::sharedTextureCache()->addImage(fileImage) : NULL;
    if (tex == NULL) {
        CCLog("CCParticleBatchNode: could not load the texture %s", fileImage ? fileImage : "(null)");
        return false;
    }
    return initWithTexture(tex, capacity);
}

// ---- children

void CCParticleBatchNode::addChild(CCNode* child)
{
    CCNode::addChild(child);
}

void CCParticleBatchNode::addChild(CCNode* child, int zOrder)
{
    CCNode::addChild(child, zOrder);
}

const char* CCParticleBatchNode::childRefusal(CCNode* child)
{
    CCParticleSystem* pChild = dynamic_cast<CCParticleSystem*>(child);
    if (!pChild) {
        return "CCParticleBatchNode only supports CCQuadParticleSystems as children";
    }
    if (!(pChild->getTexture() && m_pTextureAtlas && m_pTextureAtlas->getTexture()
          && pChild->getTexture()->getName() == m_pTextureAtlas->getTexture()->getName())) {
        return "CCParticleSystem is not using the same texture id";
    }
    if (m_pChildren && m_pChildren->count() > 0
        && (m_tBlendFunc.src != pChild->getBlendFunc().src || m_tBlendFunc.dst != pChild->getBlendFunc().dst)) {
        return "Can't add a ParticleSystem that uses a different blending function";
    }
    return NULL;
}

void CCParticleBatchNode::addChild(CCNode* child, int zOrder, int tag)
{
    CCAssert(child != NULL, "Argument must be non-NULL");
    CCParticleSystem* pChild = dynamic_cast<CCParticleSystem*>(child);
    CCAssert(pChild != NULL, "CCParticleBatchNode only supports CCQuadParticleSystems as children");
    CCAssert(pChild->getTexture() && m_pTextureAtlas->getTexture()
                 && pChild->getTexture()->getName() == m_pTextureAtlas->getTexture()->getName(),
             "CCParticleSystem is not using the same texture id");
    CCAssert(child->getParent() == NULL, "child already added. It can't be added again");
    if (const char* why = placeRefusal(child)) {
        CCLog("CCParticleBatchNode::addChild: %s; refused", why);
        return;
    }

    // The slice must fit under the quad limit; refused before anything changes.
    // (Holes left by removals count only until the slices are packed.)
    unsigned long long need =
        (unsigned long long)m_pTextureAtlas->getTotalQuads() + pChild->getTotalParticles();
    if (need > kCCTextureAtlasMaxQuads && m_bSlicesUnpacked) {
        packSlices();
        need = (unsigned long long)m_pTextureAtlas->getTotalQuads() + pChild->getTotalParticles();
    }
    if (need > kCCTextureAtlasMaxQuads) {
        CCLog("CCParticleBatchNode: a system of %u particles passes the limit of %u quads",
              pChild->getTotalParticles(), kCCTextureAtlasMaxQuads);
        return;
    }

    if (m_pChildren->count() == 0) {
        setBlendFunc(pChild->getBlendFunc());
    }
    CCAssert(m_tBlendFunc.src == pChild->getBlendFunc().src && m_tBlendFunc.dst == pChild->getBlendFunc().dst,
             "Can't add a ParticleSystem that uses a different blending function");

    pChild->retain();
    takeFromLeftParent(pChild);
    // The slice goes at the end of the atlas: after the last child that is
    // its place; before other children, the slices are out of order until
    // they are packed, and no slice moves now.
    if (!roomAtEnd(pChild->getTotalParticles())) {
        // The atlas could not grow: the child is not kept.
        pChild->release();
        return;
    }
    const unsigned int pos = addChildHelper(pChild, zOrder, tag);
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    pChild->setAtlasIndex(total);
    m_pTextureAtlas->increaseTotalQuadsWith(pChild->getTotalParticles());
    if (pos + 1 != m_pChildren->count()) {
        m_bSlicesUnpacked = true;
    }
    pChild->setBatchNode(this);

    // Entered last, so that an enter handler finds the batch consistent.
    if (m_bRunning) {
        pChild->onEnter();
        if (pChild->getParent() == this) {
            pChild->onEnterTransitionDidFinish();
        }
    }
    pChild->release();
}

unsigned int CCParticleBatchNode::addChildHelper(CCParticleSystem* child, int z, int aTag)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    CCAssert(child->getParent() == NULL, "child already added. It can't be added again");
    if (!m_pChildren) {
        m_pChildren = CCArray::createWithCapacity(4);
        m_pChildren->retain();
        m_pChildren->setElementClass("CCParticleSystem", ccObjectIsA<CCParticleSystem>);
        m_pChildren->setKeptByEngine(true);
    }
    unsigned int pos = searchNewPositionInChildrenForZ(z);
    m_pChildren->insertObject(child, pos);
    childrenMoved();
    child->setTag(aTag);
    child->_setZOrder(z);
    child->setParent(this);
    return pos;
}

bool CCParticleBatchNode::insertChild(CCParticleSystem* system, unsigned int index)
{
    CCAssert(system != NULL, "system != NULL");
    packSlices();
    const unsigned int tp = system->getTotalParticles();
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    CCAssert(index <= total, "index <= m_pTextureAtlas->getTotalQuads()");

    if (!roomAtEnd(tp)) {
        return false;
    }
    system->setAtlasIndex(index);
    // Quads after the slice move up to make room; an appended slice moves none.
    if (index < total) {
        m_pTextureAtlas->moveQuadsFromIndex(index, index + tp);
    }
    m_pTextureAtlas->increaseTotalQuadsWith(tp);
    // A slice appended after the last system moves no other slice: the
    // indexes before it stand (every change of the batch packs them).
    if (!(index == total && m_pChildren->lastObject() == system)) {
        updateAllAtlasIndexes();
    }
    return true;
}

bool CCParticleBatchNode::roomAtEnd(unsigned int tp)
{
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    if (total + tp <= m_pTextureAtlas->getCapacity()) {
        return true;
    }
    // Growing copies the whole atlas anyway: pack it first, so the holes
    // removals left are not copied and kept.
    if (m_bSlicesUnpacked) {
        packSlices();
        return roomAtEnd(tp);
    }
    // Grown by a third at least, as the other atlases grow: a batch filled
    // one system at a time reallocates and uploads its atlas a logarithmic
    // number of times, not once per system.
    const unsigned int capacity = m_pTextureAtlas->getCapacity();
    unsigned long long grown = ((unsigned long long)capacity + 1) * 4 / 3;
    if (grown > kCCTextureAtlasMaxQuads) {
        grown = kCCTextureAtlasMaxQuads;
    }
    const unsigned int quantity = grown > total + tp ? (unsigned int)grown : total + tp;
    if (!increaseAtlasCapacityTo(quantity)) {
        return false;
    }
    // The slice the system takes starts empty.
    m_pTextureAtlas->fillWithEmptyQuadsFromIndex(total, tp);
    return true;
}

void CCParticleBatchNode::packSlices()
{
    if (!m_bSlicesUnpacked) {
        return;
    }
    // The slices follow the children's order: the moves are settled first.
    if (m_pChildren) {
        settleOrder();
    }
    // Cleared first: the children's atlas indexes read below pack through
    // this again.
    m_bSlicesUnpacked = false;
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    const unsigned int capacity = m_pTextureAtlas->getCapacity();
    const ccV3F_C4B_T2F_Quad* quads = m_pTextureAtlas->getQuads();
    std::vector<ccV3F_C4B_T2F_Quad> packed;
    packed.reserve(total);
    if (m_pChildren) {
        m_pChildren->settle();
    }
    ccArray* arr = m_pChildren ? m_pChildren->data : NULL;
    const unsigned int count = arr ? arr->num : 0;
    for (unsigned int i = 0; i < count; ++i) {
        CCParticleSystem* child = (CCParticleSystem*)arr->arr[i];
        const unsigned int from = child->sliceStart();
        const unsigned int tp = child->getTotalParticles();
        child->setAtlasIndex((unsigned int)packed.size());
        // Never more than the atlas holds, whatever the slice bookkeeping
        // says: a slice cut short is filled with empty quads.
        const unsigned int have = from >= total ? 0 : std::min(tp, total - from);
        packed.insert(packed.end(), quads + from, quads + from + have);
        packed.resize(std::min<size_t>(packed.size() + (tp - have), capacity));
    }
    const unsigned int kept = (unsigned int)packed.size();
    if (kept > 0) {
        memcpy(m_pTextureAtlas->getQuadsToChange(0, kept), packed.data(), kept * sizeof(packed[0]));
    }
    m_pTextureAtlas->removeAllQuads();
    m_pTextureAtlas->increaseTotalQuadsWith(kept);
    if (total > kept) {
        m_pTextureAtlas->fillWithEmptyQuadsFromIndex(kept, total - kept);
    }
}

void CCParticleBatchNode::removeChild(CCNode* child, bool cleanup)
{
    if (child == NULL) {
        return;
    }
    CCParticleSystem* pChild = dynamic_cast<CCParticleSystem*>(child);
    CCAssert(pChild != NULL, "CCParticleBatchNode only supports CCQuadParticleSystems as children");
    CCAssert(child->getParent() == this, "CCParticleBatchNode doesn't contain the sprite. Can't remove it");

    // The system's exit handler may drop the last reference to either.
    retain();
    pChild->retain();
    CCNode::removeChild(pChild, cleanup);
    // The exit handlers may have added or removed systems, which moved the
    // slices (read the index only now), or removed this one already.
    if (pChild->getBatchNode() != this) {
        pChild->release();
        release();
        return;
    }
    // Where the slice is now, packed or not.
    const unsigned int atlasIndex = pChild->sliceStart();
    const unsigned int tp = pChild->getTotalParticles();

    unsigned int total = m_pTextureAtlas->getTotalQuads();
    // Never more than the atlas holds, whatever the slice bookkeeping says.
    unsigned int amount = atlasIndex >= total ? 0 : (atlasIndex + tp > total ? total - atlasIndex : tp);
    if (amount && atlasIndex + amount == total) {
        // The last slice of the atlas: taken off the end, nothing moves.
        m_pTextureAtlas->removeQuadsAtIndex(atlasIndex, amount);
        m_pTextureAtlas->fillWithEmptyQuadsFromIndex(m_pTextureAtlas->getTotalQuads(), amount);
    } else if (amount) {
        // A hole, closed when the slices are packed.
        m_bSlicesUnpacked = true;
    }
    pChild->setBatchNode(NULL);
    // A move not yet settled is no longer this batch's to settle.
    pChild->setBatchMove(0);
    pChild->release();
    release();
}

void CCParticleBatchNode::removeChildAtIndex(unsigned int index, bool doCleanup)
{
    // Found without closing up the places of the systems removed before it,
    // among the children in order (childAtIndex settles the moves noted).
    CCAssert(index < getChildrenCount(), "index < children count");
    removeChild(childAtIndex(index), doCleanup);
}

void CCParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    // The systems' exit handlers may drop this batch's last reference.
    retain();
    packSlices();
    leaveBatch(m_pChildren);
    CCNode::removeAllChildrenWithCleanup(doCleanup);
    // Systems that the exit handlers added meanwhile keep their slices,
    // packed from the start in children order; the rest of the atlas empties.
    unsigned int kept = 0;
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    CCObject* obj = NULL;
    CCARRAY_FOREACH(m_pChildren, obj)
    {
        CCParticleSystem* child = (CCParticleSystem*)obj;
        const unsigned int from = child->getAtlasIndex();
        const unsigned int tp = child->getTotalParticles();
        if (from != kept && from < total && from + tp <= total) {
            m_pTextureAtlas->moveQuadsFromIndex(from, tp, kept);
        }
        kept += tp;
    }
    m_pTextureAtlas->removeAllQuads();
    if (kept > 0 && kept <= m_pTextureAtlas->getCapacity()) {
        m_pTextureAtlas->increaseTotalQuadsWith(kept);
    }
    updateAllAtlasIndexes();
    release();
}

namespace {

// Room for n entries, grown by half at least (a reserve of the exact count
// would copy the vector on every move).
void roomFor(std::vector<CCParticleSystem*>& v, size_t n)
{
    if (v.capacity() < n) {
        v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
    }
}

} // namespace

void CCParticleBatchNode::reorderChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "Child must be non-NULL");
    CCParticleSystem* pChild = dynamic_cast<CCParticleSystem*>(child);
    CCAssert(pChild != NULL, "CCParticleBatchNode only supports CCQuadParticleSystems as children");
    // The parent, not a walk of the children.
    CCAssert(holdsChild(child), "Child doesn't belong to batch");

    if (zOrder == child->getZOrder()) {
        return;
    }
    // The system takes its place, and its slice follows, when the order is
    // next read (settleOrder, from packSlices): a batch whose systems move
    // one by one is sorted once, not walked per move. The room for the note
    // and for the sort is made first (std::bad_alloc: nothing changed).
    roomFor(m_moved, m_moved.size() + 1);
    roomFor(m_sortRoom, std::min<size_t>(m_moved.size() + 1, getChildrenCount()));
    m_moved.push_back(pChild);
    pChild->retain();
    pChild->setBatchMove((unsigned int)m_moved.size());
    pChild->_setZOrder(zOrder);
    m_bSlicesUnpacked = true;
    if (m_pChildren) {
        m_pChildren->setSettler(&m_orderSettler);
    }
}

CCArray* CCParticleBatchNode::getChildren(void)
{
    if (m_pChildren) {
        settleOrder();
    }
    return m_pChildren;
}

void CCParticleBatchNode::settleOrder()
{
    // Taken off first: the work below reads the array. It stood for the
    // holes too (the slots' settler is not put on over it): they are closed
    // here, so none is left without a settler.
    if (m_pChildren->settler() == &m_orderSettler) {
        m_pChildren->setSettler(NULL);
        closeChildHoles();
    }
    if (m_moved.empty()) {
        return;
    }
    closeChildHoles();
    ccArray* arr = m_pChildren->data;
    // The children that did not move keep their order (sorted by z): closed
    // up at the front. The moved ones go aside, each once, by its latest
    // move: read from the array itself, so that a system half way out (its
    // parent already let go while the array still holds it, when an exit
    // handler reads the order) stays among the others and every child is
    // placed once. The room was made as they moved.
    m_sortRoom.clear();
    unsigned int kept = 0;
    for (unsigned int i = 0; i < arr->num; ++i) {
        CCParticleSystem* child = (CCParticleSystem*)arr->arr[i];
        const unsigned int move = child->batchMove();
        if (move != 0 && move <= m_moved.size() && m_moved[move - 1] == child && child->getParent() == this) {
            m_sortRoom.push_back(child);
        } else {
            arr->arr[kept++] = child;
        }
    }
    std::sort(m_sortRoom.begin(), m_sortRoom.end(), [](CCParticleSystem* a, CCParticleSystem* b) {
        return a->getZOrder() < b->getZOrder() || (a->getZOrder() == b->getZOrder() && a->batchMove() < b->batchMove());
    });
    // Merged from the back: of one z, the moved ones after the others.
    CCAssert(kept + m_sortRoom.size() == arr->num, "every child placed once");
    long i = (long)kept - 1, j = (long)m_sortRoom.size() - 1, w = (long)arr->num - 1;
    while (j >= 0) {
        if (i >= 0 && ((CCNode*)arr->arr[i])->getZOrder() > m_sortRoom[j]->getZOrder()) {
            arr->arr[w--] = arr->arr[i--];
        } else {
            arr->arr[w--] = m_sortRoom[j--];
        }
    }
    m_sortRoom.clear();
    std::vector<CCParticleSystem*> moved;
    moved.swap(m_moved);
    for (CCParticleSystem* child : moved) {
        // A system that left keeps what another batch noted of it.
        if (child->getParent() == this) {
            child->setBatchMove(0);
        }
    }
    childrenMoved();
    m_bSlicesUnpacked = true;
    for (CCParticleSystem* child : moved) {
        child->release();
    }
}

unsigned int CCParticleBatchNode::searchNewPositionInChildrenForZ(int z)
{
    settleOrder();
    unsigned int count = m_pChildren->count();
    // The children stay sorted by z (every add, reorder and removal keeps
    // them so): after the last of z or lower, found by a binary search.
    CCNode** first = (CCNode**)m_pChildren->data->arr;
    CCNode** found = std::upper_bound(first, first + count, z,
                                      [](int value, CCNode* node) { return value < node->getZOrder(); });
    return (unsigned int)(found - first);
}

void CCParticleBatchNode::updateAllAtlasIndexes()
{
    unsigned int index = 0;
    CCObject* obj = NULL;
    CCARRAY_FOREACH(m_pChildren, obj)
    {
        CCParticleSystem* child = (CCParticleSystem*)obj;
        child->setAtlasIndex(index);
        index += child->getTotalParticles();
    }
}

bool CCParticleBatchNode::increaseAtlasCapacityTo(unsigned int quantity)
{
    CCLog("CCParticleBatchNode: resizing the atlas from %u to %u", m_pTextureAtlas->getCapacity(), quantity);
    if (!m_pTextureAtlas->resizeCapacity(quantity)) {
        CCLog("CCParticleBatchNode: could not increase the atlas capacity");
        return false;
    }
    return true;
}

void CCParticleBatchNode::disableParticle(unsigned int particleIndex)
{
    if (particleIndex >= m_pTextureAtlas->getCapacity()) {
        return;
    }
    ccV3F_C4B_T2F_Quad* quad = &(m_pTextureAtlas->getQuadsToChange(particleIndex, 1)[particleIndex]);
    quad->br.vertices.x = quad->br.vertices.y = 0.0f;
    quad->tr.vertices.x = quad->tr.vertices.y = 0.0f;
    quad->tl.vertices.x = quad->tl.vertices.y = 0.0f;
    quad->bl.vertices.x = quad->bl.vertices.y = 0.0f;
}

void CCParticleBatchNode::childSliceShrunk(CCParticleSystem* child, unsigned int oldTotal)
{
    const unsigned int start = child->getAtlasIndex();
    const unsigned int tp = child->getTotalParticles();
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    if (tp < oldTotal && start + tp < total) {
        unsigned int end = start + oldTotal < total ? start + oldTotal : total;
        unsigned int amount = end - (start + tp);
        m_pTextureAtlas->removeQuadsAtIndex(start + tp, amount);
        m_pTextureAtlas->fillWithEmptyQuadsFromIndex(m_pTextureAtlas->getTotalQuads(), amount);
    }
    for (unsigned int i = 0; i < tp; i++) {
        disableParticle(start + i);
    }
    updateAllAtlasIndexes();
}

// ---- drawing

void CCParticleBatchNode::draw(void)
{
    packSlices();
    if (m_pTextureAtlas->getTotalQuads() == 0) {
        return;
    }
    ccGLEnable(m_eGLServerState);
    CCAssert(getShaderProgram(), "getShaderProgram()");
    getShaderProgram()->use();
    getShaderProgram()->setUniformForModelViewProjectionMatrix();
    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);
    drawVisibleSlices();
}

// A hidden system is not drawn, as one drawing itself is not: the slices of
// the visible systems are drawn in children order, adjacent ones in one run.
// With every system visible that is the whole atlas in one call, as before.
void CCParticleBatchNode::drawVisibleSlices()
{
    const unsigned int total = m_pTextureAtlas->getTotalQuads();
    unsigned int runStart = 0;
    unsigned int runEnd = 0;
    bool anyHidden = false;
    if (m_pChildren) {
        m_pChildren->settle();
    }
    ccArray* arr = m_pChildren ? m_pChildren->data : NULL;
    const unsigned int count = arr ? arr->num : 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (!((CCNode*)arr->arr[i])->isVisible()) {
            anyHidden = true;
            break;
        }
    }
    if (!anyHidden) {
        m_pTextureAtlas->drawQuads();
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        CCParticleSystem* child = (CCParticleSystem*)arr->arr[i];
        if (!child->isVisible()) {
            continue;
        }
        unsigned int from = child->getAtlasIndex();
        unsigned int to = from + child->getTotalParticles();
        from = std::min(from, total);
        to = std::min(to, total);
        if (from == to) {
            continue;
        }
        if (from != runEnd) {
            if (runEnd > runStart) {
                m_pTextureAtlas->drawNumberOfQuads(runEnd - runStart, runStart);
            }
            runStart = from;
        }
        runEnd = to;
    }
    if (runEnd > runStart) {
        m_pTextureAtlas->drawNumberOfQuads(runEnd - runStart, runStart);
    }
}

void CCParticleBatchNode::visit(void)
{
    if (!m_bVisible) {
        return;
    }
    kmGLPushMatrix();
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->beforeDraw();
        transformAncestors();
    }
    transform();
    draw();
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->afterDraw(this);
    }
    kmGLPopMatrix();
}

// ---- texture and blending

CCTexture2D* CCParticleBatchNode::getTexture(void)
{
    return m_pTextureAtlas->getTexture();
}

void CCParticleBatchNode::setTexture(CCTexture2D* texture)
{
    m_pTextureAtlas->setTexture(texture);
    if (texture && !texture->hasPremultipliedAlpha()
        && (m_tBlendFunc.src == CC_BLEND_SRC && m_tBlendFunc.dst == CC_BLEND_DST)) {
        m_tBlendFunc.src = GL_SRC_ALPHA;
        m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    }
}

void CCParticleBatchNode::setBlendFunc(ccBlendFunc blendFunc)
{
    m_tBlendFunc = blendFunc;
}

ccBlendFunc CCParticleBatchNode::getBlendFunc(void)
{
    return m_tBlendFunc;
}

NS_CC_END
