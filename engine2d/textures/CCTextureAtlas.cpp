#include "CCTextureAtlas.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "CCNotificationCenter.h"
#include "CCQuadBuffers.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ccGLStateCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

static const char* const kForegroundEvent = "event_come_to_foreground";

// The last change count handed out, for every atlas (see getChangeCount).
static unsigned int s_uLastChangeCount = 0;

void CCTextureAtlas::countChange()
{
    if (m_uChangeCount != 0 && !m_bChangeCountTaken) {
        return;
    }
    m_bChangeCountTaken = false;
    if (++s_uLastChangeCount == 0) {
        s_uLastChangeCount = 1;
    }
    m_uChangeCount = s_uLastChangeCount;
}

CCTextureAtlas::CCTextureAtlas()
: m_pIndices(NULL)
, m_uVAOname(0)
, m_uDirtyFrom(~0u)
, m_uDirtyTo(0)
, m_uChangeCount(0)
, m_bChangeCountTaken(false)
, m_uNodeKeeps(0)
, m_uTotalQuads(0)
, m_uCapacity(0)
, m_pTexture(NULL)
, m_pQuads(NULL)
, m_pQuadsHolder(NULL)
, m_pSettler(NULL)
{
    m_pBuffersVBO[0] = m_pBuffersVBO[1] = 0;
    countChange();
}

CCTextureAtlas::~CCTextureAtlas()
{
    letGoOfQuads();
    free(m_pQuads);
    free(m_pIndices);
    deleteGLObjects();
    CC_SAFE_RELEASE(m_pTexture);
    CCNotificationCenter::sharedNotificationCenter()->removeObserver(this, kForegroundEvent);
}

const char* CCTextureAtlas::description()
{
    settle();
    return CCString::createWithFormat("<CCTextureAtlas | totalQuads = %u>", m_uTotalQuads)->getCString();
}

void CCTextureAtlas::setTexture(CCTexture2D* texture)
{
    ccSetRetained(m_pTexture, texture);
}

ccV3F_C4B_T2F_Quad* CCTextureAtlas::getQuads()
{
    settle();
    markAllChanged();
    return m_pQuads;
}

ccV3F_C4B_T2F_Quad* CCTextureAtlas::getQuadsToChange(unsigned int index, unsigned int amount)
{
    settle();
    markChanged(index, amount > m_uCapacity - std::min(index, m_uCapacity) ? m_uCapacity : index + amount);
    return m_pQuads;
}

void CCTextureAtlas::markChanged(unsigned int from, unsigned int to)
{
    countChange();
    markUnuploaded(from, to);
}

void CCTextureAtlas::markUnuploaded(unsigned int from, unsigned int to)
{
    to = std::min(to, m_uCapacity);
    if (from >= to) {
        return;
    }
    m_uDirtyFrom = std::min(m_uDirtyFrom, from);
    m_uDirtyTo = std::max(m_uDirtyTo, to);
}

void CCTextureAtlas::setQuads(ccV3F_C4B_T2F_Quad* quads)
{
    settle();
    if (quads != m_pQuads) {
        letGoOfQuads();
    }
    m_pQuads = quads;
    markAllChanged();
}

CCObject* CCTextureAtlas::getQuadsHolder()
{
    if (!m_pQuadsHolder) {
        m_pQuadsHolder = new CCObject();
    }
    return m_pQuadsHolder;
}

void CCTextureAtlas::letGoOfQuads()
{
    CC_SAFE_RELEASE_NULL(m_pQuadsHolder);
}

CCTextureAtlas* CCTextureAtlas::create(const char* file, unsigned int capacity)
{
    return ccCreateWith<CCTextureAtlas>(&CCTextureAtlas::initWithFile, file, capacity);
}

CCTextureAtlas* CCTextureAtlas::createWithTexture(CCTexture2D* texture, unsigned int capacity)
{
    return ccCreateWith<CCTextureAtlas>(&CCTextureAtlas::initWithTexture, texture, capacity);
}

bool CCTextureAtlas::initWithFile(const char* file, unsigned int capacity)
{
    CCTexture2D* texture = file ? CCTextureCache::sharedTextureCache()->addImage(file) : NULL;
    if (!texture) {
        CCLog("CCTextureAtlas: could not open file: %s", file ? file : "(null)");
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool CCTextureAtlas::initWithTexture(CCTexture2D* texture, unsigned int capacity)
{
    CCAssert(m_pQuads == NULL && m_pIndices == NULL, "m_pQuads == __null && m_pIndices == __null");
    if (capacity > kCCTextureAtlasMaxQuads) {
        CCLog("CCTextureAtlas: a capacity of %u quads passes the limit of %u", capacity, kCCTextureAtlasMaxQuads);
        return false;
    }
    m_uCapacity = capacity;
    m_uTotalQuads = 0;
    setTexture(texture);

    m_pQuads = (ccV3F_C4B_T2F_Quad*)calloc(m_uCapacity ? m_uCapacity : 1, sizeof(ccV3F_C4B_T2F_Quad));
    m_pIndices = (GLushort*)calloc(m_uCapacity ? m_uCapacity * 6 : 6, sizeof(GLushort));
    if (!m_pQuads || !m_pIndices) {
        CCLog("CCTextureAtlas: not enough memory for %u quads", capacity);
        free(m_pQuads);
        free(m_pIndices);
        m_pQuads = NULL;
        m_pIndices = NULL;
        setTexture(NULL);
        m_uCapacity = 0;
        throw std::bad_alloc();
    }

    CCNotificationCenter::sharedNotificationCenter()->addObserver(
        this, callfuncO_selector(CCTextureAtlas::listenBackToForeground), kForegroundEvent, NULL);

    setupIndices();
    // The GL buffer starts as a copy of the (empty) quads.
    setupVBOandVAO();
    markAllUploaded();
    return true;
}

void CCTextureAtlas::listenBackToForeground(CCObject* obj)
{
    CC_UNUSED_PARAM(obj);
    // On this platform the context survives the background, so the old
    // names are still alive: free them before making new ones.
    deleteGLObjects();
    setupVBOandVAO();
    markAllChanged();
}

// The atlas draws whole corners: three position components.
static const GLint kAtlasPositionComponents = 3;

void CCTextureAtlas::setupIndices()
{
    ccSetupQuadIndices(m_pIndices, m_uCapacity);
}

void CCTextureAtlas::setupVBOandVAO()
{
    ccSetupQuadBuffers(m_uVAOname, m_pBuffersVBO, m_pQuads, m_pIndices, m_uCapacity, kAtlasPositionComponents);
}

void CCTextureAtlas::deleteGLObjects()
{
    ccDeleteQuadBuffers(m_uVAOname, m_pBuffersVBO);
}

void CCTextureAtlas::mapBuffers()
{
    glBindBuffer(GL_ARRAY_BUFFER, m_pBuffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(m_pQuads[0]) * m_uCapacity, m_pQuads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pBuffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(m_pIndices[0]) * ccQuadIndexBufferQuads(m_uCapacity) * 6, m_pIndices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

bool CCTextureAtlas::updateQuadWhereItStands(ccV3F_C4B_T2F_Quad* quad, unsigned int index)
{
    if (index >= m_uTotalQuads) {
        return false;
    }
    // Below the count: the count stays, and the quad is written as a
    // settled atlas writes it.
    updateQuadSettled(quad, index);
    return true;
}

void CCTextureAtlas::updateQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index)
{
    settle();
    countChange();
    updateQuadSettled(quad, index);
}

void CCTextureAtlas::insertQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index)
{
    settle();
    CCAssert(index < m_uCapacity, "index < m_uCapacity");
    CCAssert(index <= m_uTotalQuads, "index <= m_uTotalQuads");
    m_uTotalQuads++;
    CCAssert(m_uTotalQuads <= m_uCapacity, "m_uTotalQuads <= m_uCapacity");

    // Quads from index to the old end move up by one.
    unsigned int remaining = (m_uTotalQuads - 1) - index;
    if (remaining > 0) {
        memmove(&m_pQuads[index + 1], &m_pQuads[index], sizeof(m_pQuads[0]) * remaining);
    }
    m_pQuads[index] = *quad;
    markChanged(index, m_uTotalQuads);
}

void CCTextureAtlas::insertQuadFromIndex(unsigned int oldIndex, unsigned int newIndex)
{
    settle();
    CCAssert(newIndex < m_uTotalQuads, "newIndex >= 0 && newIndex < m_uTotalQuads");
    CCAssert(oldIndex < m_uTotalQuads, "oldIndex >= 0 && oldIndex < m_uTotalQuads");
    if (oldIndex == newIndex) {
        return;
    }
    unsigned int howMany = oldIndex > newIndex ? oldIndex - newIndex : newIndex - oldIndex;
    unsigned int dst = oldIndex;
    unsigned int src = oldIndex + 1;
    if (oldIndex > newIndex) {
        dst = newIndex + 1;
        src = newIndex;
    }
    ccV3F_C4B_T2F_Quad quadsBackup = m_pQuads[oldIndex];
    memmove(&m_pQuads[dst], &m_pQuads[src], sizeof(m_pQuads[0]) * howMany);
    m_pQuads[newIndex] = quadsBackup;
    markChanged(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + 1);
}

void CCTextureAtlas::removeQuadAtIndex(unsigned int index)
{
    settle();
    CCAssert(index < m_uTotalQuads, "index < m_uTotalQuads");
    unsigned int remaining = (m_uTotalQuads - 1) - index;
    if (remaining) {
        memmove(&m_pQuads[index], &m_pQuads[index + 1], sizeof(m_pQuads[0]) * remaining);
    }
    m_uTotalQuads--;
    // The last quad stays where it was as well.
    markChanged(index, m_uTotalQuads);
}

void CCTextureAtlas::removeQuadsAtIndex(unsigned int index, unsigned int amount)
{
    settle();
    CCAssert(index + amount <= m_uTotalQuads, "index + amount <= m_uTotalQuads");
    unsigned int remaining = m_uTotalQuads - (index + amount);
    m_uTotalQuads -= amount;
    if (remaining) {
        memmove(&m_pQuads[index], &m_pQuads[index + amount], sizeof(m_pQuads[0]) * remaining);
    }
    markChanged(index, index + remaining);
}

void CCTextureAtlas::removeAllQuads()
{
    settle();
    countChange();
    m_uTotalQuads = 0;
}

bool CCTextureAtlas::resizeCapacity(unsigned int newCapacity)
{
    settle();
    if (newCapacity == m_uCapacity) {
        return true;
    }
    if (newCapacity > kCCTextureAtlasMaxQuads) {
        // The atlas stays as it was: nothing of what it holds is lost.
        CCLog("CCTextureAtlas: a capacity of %u quads passes the limit of %u", newCapacity, kCCTextureAtlasMaxQuads);
        return false;
    }
    // The new blocks are made before anything changes: when memory runs out
    // (std::bad_alloc) the atlas, its quads and their holder are as they
    // were.
    const unsigned int kept = std::min(m_uTotalQuads, newCapacity);
    const size_t blockQuads = newCapacity ? newCapacity : 1;
    ccV3F_C4B_T2F_Quad* tmpQuads = (ccV3F_C4B_T2F_Quad*)calloc(blockQuads, sizeof(m_pQuads[0]));
    GLushort* tmpIndices = (GLushort*)calloc(blockQuads * 6, sizeof(m_pIndices[0]));
    if (!tmpQuads || !tmpIndices) {
        free(tmpQuads);
        free(tmpIndices);
        CCLog("CCTextureAtlas: not enough memory to resize the atlas to %u quads", newCapacity);
        throw std::bad_alloc();
    }
    if (m_pQuads) {
        memcpy(tmpQuads, m_pQuads, sizeof(m_pQuads[0]) * std::min(m_uCapacity, newCapacity));
    }

    // The array moves (the address is not kept in any case).
    letGoOfQuads();
    countChange();
    free(m_pQuads);
    free(m_pIndices);
    m_pQuads = tmpQuads;
    m_pIndices = tmpIndices;
    m_uTotalQuads = kept;
    m_uCapacity = newCapacity;
    setupIndices();
    // The GL buffer is made anew from every quad.
    mapBuffers();
    markAllUploaded();
    return true;
}

void CCTextureAtlas::increaseTotalQuadsWith(unsigned int amount)
{
    settle();
    countChange();
    m_uTotalQuads += amount;
}

void CCTextureAtlas::moveQuadsFromIndex(unsigned int oldIndex, unsigned int amount, unsigned int newIndex)
{
    settle();
    CCAssert(newIndex + amount <= m_uTotalQuads, "newIndex + amount <= m_uTotalQuads");
    CCAssert(oldIndex < m_uTotalQuads, "oldIndex < m_uTotalQuads");
    if (oldIndex == newIndex) {
        return;
    }
    // A rotation of the range the block passes over, in place: no memory to
    // run out of.
    if (newIndex < oldIndex) {
        // Quads from newIndex to oldIndex - 1 move up by amount.
        std::rotate(m_pQuads + newIndex, m_pQuads + oldIndex, m_pQuads + oldIndex + amount);
    } else {
        // Quads from oldIndex + amount to newIndex + amount - 1 move down.
        std::rotate(m_pQuads + oldIndex, m_pQuads + oldIndex + amount, m_pQuads + newIndex + amount);
    }
    markChanged(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + amount);
}

void CCTextureAtlas::moveQuadsFromIndex(unsigned int index, unsigned int newIndex)
{
    settle();
    CCAssert(index <= m_uTotalQuads && newIndex + (m_uTotalQuads - index) <= m_uCapacity,
             "newIndex + (m_uTotalQuads - index) <= m_uCapacity");
    memmove(m_pQuads + newIndex, m_pQuads + index, (m_uTotalQuads - index) * sizeof(m_pQuads[0]));
    markChanged(newIndex, newIndex + (m_uTotalQuads - index));
}

void CCTextureAtlas::fillWithEmptyQuadsFromIndex(unsigned int index, unsigned int amount)
{
    settle();
    CCAssert(index + amount <= m_uCapacity, "index + amount <= m_uCapacity");
    if (amount) {
        memset(&m_pQuads[index], 0, sizeof(m_pQuads[0]) * amount);
    }
    markChanged(index, index + amount);
}

void CCTextureAtlas::drawQuads()
{
    settle();
    drawNumberOfQuads(m_uTotalQuads, 0);
}

void CCTextureAtlas::drawNumberOfQuads(unsigned int n)
{
    settle();
    drawNumberOfQuads(n, 0);
}

void CCTextureAtlas::drawNumberOfQuads(unsigned int n, unsigned int start)
{
    settle();
    if (n == 0) {
        return;
    }
    CCAssert(start + n <= m_uCapacity, "start + n <= m_uCapacity");
    ccGLBindTexture2D(m_pTexture ? m_pTexture->getName() : 0);

    if (m_pQuadsHolder) {
        // A script's handle reaches the first quad and writes it without
        // telling the atlas (its owner does not rely on it: isOwnQuadKept).
        markUnuploaded(0, 1);
    }
    // Upload the changed quads this draw shows, and take off the mark only
    // what was uploaded: quads changed outside the range stay marked for
    // the draw that shows them.
    const unsigned int end = start + n;
    const unsigned int from = std::max(m_uDirtyFrom, start);
    const unsigned int to = std::min(m_uDirtyTo, end);
    if (from < to) {
        glBindBuffer(GL_ARRAY_BUFFER, m_pBuffersVBO[0]);
        glBufferSubData(GL_ARRAY_BUFFER, sizeof(m_pQuads[0]) * from, sizeof(m_pQuads[0]) * (to - from),
                        &m_pQuads[from]);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (start <= m_uDirtyFrom && end >= m_uDirtyTo) {
            markAllUploaded();
        } else if (start <= m_uDirtyFrom) {
            m_uDirtyFrom = end;
        } else if (end >= m_uDirtyTo) {
            m_uDirtyTo = start;
        }
        // A range strictly inside the interval leaves it whole: its quads
        // are uploaded again by a later draw, which costs time, not truth.
    }

    ccDrawQuadBuffers(m_uVAOname, m_pBuffersVBO, n, start, kAtlasPositionComponents);
}

NS_CC_END
