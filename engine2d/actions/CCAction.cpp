/*
 * Lets actions and nodes refer to each other without owning each other, and builds the base
 * action, a time-scaling wrapper and a scrolling follower on that. An action holds plain node
 * pointers, and one table shared by the whole process maps each node back to the actions naming
 * it. Targets change through setTargets, which updates table and pointers together, except when a
 * node dies: targetDestroyed then nulls the pointers and drops the node's entry. The table has no
 * lock, so actions and nodes must be handled on one thread.
 */
#include "CCAction.h"

#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "CCActionCopy.h"
#include "CCActionInterval.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

namespace {

// The actions that name each node (as target, original target or both),
// one entry per pair, found and forgotten in constant time however many
// actions name one node (a sequence of 100,000 run on it). Never destroyed:
// nodes may still go after the static destructors ran.
typedef std::unordered_map<CCNode*, std::unordered_set<CCAction*>> NamingTable;

NamingTable& namingActions()
{
    static NamingTable* s_pNaming = new NamingTable();
    return *s_pNaming;
}

// Notes that pAction names pNode; when memory runs out (std::bad_alloc)
// the table is as it was.
void addNaming(CCNode* pNode, CCAction* pAction)
{
    NamingTable& naming = namingActions();
    NamingTable::iterator it = naming.find(pNode);
    // Remembers whether this call creates the node's entry, because a failed insert must remove
    // only an empty set made here, not one that already lists other actions.
    const bool made = it == naming.end();
    if (made) {
        it = naming.emplace(pNode, std::unordered_set<CCAction*>()).first;
    }
    try {
        it->second.insert(pAction);
    } catch (...) {
        if (made) {
            naming.erase(it);
        }
        throw;
    }
}

// Removes one pair and ignores a pair that is absent. The node's entry goes with its last action,
// so no empty sets pile up under the addresses of nodes nobody names.
void forgetNaming(CCNode* pNode, CCAction* pAction)
{
    NamingTable::iterator it = namingActions().find(pNode);
    if (it != namingActions().end()) {
        it->second.erase(pAction);
        if (it->second.empty()) {
            namingActions().erase(it);
        }
    }
}

} // namespace

CCAction::CCAction()
: m_pOriginalTarget(NULL)
, m_pTarget(NULL)
, m_nTag(kCCActionTagInvalid)
, m_uNestDepth(1)
, m_uNestSize(1)
, m_uTagIndexes(0)
{
}

unsigned long long CCAction::s_uIndexedRetags = 0;

// A missing side counts as 0. Inner depths 3 and 1 give 4, while sizes 2 and 3 give 5, since the
// composite itself adds a level but no leaf. The numbers are copied, so wrapping something else
// later needs another call.
void CCAction::nestAround(const CCAction* pInner, const CCAction* pOther)
{
    const unsigned int inner = pInner ? pInner->m_uNestDepth : 0;
    const unsigned int other = pOther ? pOther->m_uNestDepth : 0;
    m_uNestDepth = 1 + (inner > other ? inner : other);
    const unsigned int innerSize = pInner ? pInner->m_uNestSize : 0;
    const unsigned int otherSize = pOther ? pOther->m_uNestSize : 0;
    // Tested by subtraction because the unsigned sum itself could wrap round to a small number and
    // pass a size limit.
    m_uNestSize = innerSize > UINT_MAX - otherSize ? UINT_MAX : innerSize + otherSize;
}

CCAction::~CCAction()
{
    // Leaves the table while the pointers still tell which entries list this action; an entry left
    // behind would make targetDestroyed write into freed memory.
    setTargets(NULL, NULL);
}

void CCAction::setTargets(CCNode* pOriginalTarget, CCNode* pTarget)
{
    CCNode* oldOriginal = m_pOriginalTarget;
    CCNode* oldTarget = m_pTarget;
    if (oldOriginal == pOriginalTarget && oldTarget == pTarget) {
        return;
    }
    // Nodes newly named first (each pair once): when memory runs out
    // (std::bad_alloc) the action names what it named. Then the nodes no
    // longer named.
    const bool nameOriginal = pOriginalTarget && pOriginalTarget != oldOriginal && pOriginalTarget != oldTarget;
    // A node that is both targets is entered once. Going from (A, A) to (B, B), the original adds
    // B, this test is false, and A is forgotten once below.
    const bool nameTarget = pTarget && pTarget != pOriginalTarget && pTarget != oldOriginal && pTarget != oldTarget;
    if (nameOriginal) {
        addNaming(pOriginalTarget, this);
    }
    if (nameTarget) {
        try {
            addNaming(pTarget, this);
        } catch (...) {
            if (nameOriginal) {
                forgetNaming(pOriginalTarget, this);
            }
            throw;
        }
    }
    m_pOriginalTarget = pOriginalTarget;
    m_pTarget = pTarget;
    // A node is forgotten only if neither new target names it. Going from (A, A) to (A, null), as
    // stop does, leaves A's entry alone because the original target still needs it.
    if (oldOriginal && oldOriginal != pOriginalTarget && oldOriginal != pTarget) {
        forgetNaming(oldOriginal, this);
    }
    if (oldTarget && oldTarget != oldOriginal && oldTarget != pOriginalTarget && oldTarget != pTarget) {
        forgetNaming(oldTarget, this);
    }
}

void CCAction::setTarget(CCNode* pTarget)
{
    setTargets(m_pOriginalTarget, pTarget);
}

void CCAction::setOriginalTarget(CCNode* pOriginalTarget)
{
    setTargets(pOriginalTarget, m_pTarget);
}

void CCAction::targetDestroyed(CCNode* pNode)
{
    NamingTable& naming = namingActions();
    NamingTable::iterator it = naming.find(pNode);
    if (it == naming.end()) {
        return;
    }
    // The pointers are cleared directly because setTargets would erase from the set being walked
    // and invalidate the loop's iterator. An action's other target, if it is a different node,
    // keeps its own entry. The actions are not stopped or released here.
    for (CCAction* pAction : it->second) {
        if (pAction->m_pOriginalTarget == pNode) {
            pAction->m_pOriginalTarget = NULL;
        }
        if (pAction->m_pTarget == pNode) {
            pAction->m_pTarget = NULL;
        }
    }
    naming.erase(it);
}

CCObject* CCAction::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCAction* pRet = ccActionCopyTarget<CCAction>(pZone, pNewZone);
    pRet->m_nTag = m_nTag;
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

// The bare action counts as finished at once, so an action that takes time has to override this.
bool CCAction::isDone()
{
    return true;
}

void CCAction::startWithTarget(CCNode* aTarget)
{
    setTargets(aTarget, aTarget);
}

void CCAction::stop()
{
    // Keeping the original target also keeps this action in that node's table entry, so the
    // pointer is still cleared if the node dies after the stop.
    setTargets(m_pOriginalTarget, NULL);
}

void CCAction::step(float dt)
{
    CC_UNUSED_PARAM(dt);
}

void CCAction::update(float time)
{
    CC_UNUSED_PARAM(time);
}

// ---- CCSpeed

CCSpeed::~CCSpeed(void)
{
    CC_SAFE_RELEASE(m_pInnerAction);
}

CCSpeed* CCSpeed::create(CCActionInterval* pAction, float fSpeed)
{
    return ccCreateWith<CCSpeed>(&CCSpeed::initWithAction, pAction, fSpeed);
}

bool CCSpeed::initWithAction(CCActionInterval* pAction, float fSpeed)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    CCAssert(pAction != NULL, "pAction != __null");
    // Wrapping adds one level and no leaf: an inner action of depth 1 and size 1 makes this one
    // depth 2, size 1.
    nestAround(pAction);
    ccSetRetained(m_pInnerAction, pAction);
    m_fSpeed = fSpeed;
    return true;
}

CCObject* CCSpeed::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCSpeed* pRet = ccActionCopyTarget<CCSpeed>(pZone, pNewZone);
    CCAction::copyWithZone(pZone);
    // The inner action is copied as well, so the two speed actions do not share progress. The
    // autorelease gives up the reference that copy returned, leaving the one taken by
    // initWithAction.
    pRet->initWithAction((CCActionInterval*)(m_pInnerAction->copy()->autorelease()), m_fSpeed);
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

// The wrapper and its inner action are started and stopped together, so both name the same node.
// The inner action must be set by now, as it is used without a null check.
void CCSpeed::startWithTarget(CCNode* pTarget)
{
    CCAction::startWithTarget(pTarget);
    m_pInnerAction->startWithTarget(pTarget);
}

void CCSpeed::stop(void)
{
    m_pInnerAction->stop();
    CCAction::stop();
}

void CCSpeed::step(float dt)
{
    // At speed 2 a frame of 0.016 s reaches the inner action as 0.032 s, so it ends in about half
    // its duration. Speed 0 passes no time, and an unfinished inner action then stays unfinished.
    m_pInnerAction->step(dt * m_fSpeed);
}

bool CCSpeed::isDone(void)
{
    return m_pInnerAction->isDone();
}

CCSpeed* CCSpeed::reverse(void)
{
    return CCSpeed::create(m_pInnerAction->reverse(), m_fSpeed);
}

void CCSpeed::setInnerAction(CCActionInterval* pAction)
{
    // Only the pointer and the nest counts change. The old action is not stopped and the new one
    // is not started, so a swap during a run leaves both to the caller.
    if (m_pInnerAction != pAction) {
        // Measured first: the old action may hold this one's last reference.
        nestAround(pAction);
        ccSetRetained(m_pInnerAction, pAction);
    }
}

// ---- CCFollow

CCFollow::CCFollow(void)
: m_pobFollowedNode(NULL)
, m_bBoundarySet(false)
, m_bBoundaryFullyCovered(false)
, m_fLeftBoundary(0.0f)
, m_fRightBoundary(0.0f)
, m_fTopBoundary(0.0f)
, m_fBottomBoundary(0.0f)
{
}

CCFollow::~CCFollow(void)
{
    CC_SAFE_RELEASE(m_pobFollowedNode);
}

CCFollow* CCFollow::create(CCNode* pFollowedNode, const CCRect& rect)
{
    CCFollow* pRet = new CCFollow();
    return ccInitedOrNull(pRet, pRet->initWithTarget(pFollowedNode, rect));
}

bool CCFollow::initWithTarget(CCNode* pFollowedNode, const CCRect& rect)
{
    return initWithTarget(pFollowedNode, rect, CCDirector::sharedDirector()->getWinSize());
}

bool CCFollow::initWithTarget(CCNode* pFollowedNode, const CCRect& rect, const CCSize& winSize)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    CCAssert(pFollowedNode != NULL, "pFollowedNode != __null");
    ccSetRetained(m_pobFollowedNode, pFollowedNode);

    m_bBoundarySet = !rect.equals(CCRectZero);
    m_bBoundaryFullyCovered = false;

    m_obFullScreenSize = CCPoint(winSize.width, winSize.height);
    m_obHalfScreenSize = ccpMult(m_obFullScreenSize, 0.5f);

    if (m_bBoundarySet) {
        // The limits are negated because the target moves opposite to the followed node. For a 480
        // x 320 window and a world of 1000 x 320 at the origin, left is -520 and right is 0, while
        // top and bottom are both 0, so only x scrolls.
        m_fLeftBoundary = -((rect.origin.x + rect.size.width) - m_obFullScreenSize.x);
        m_fRightBoundary = -rect.origin.x;
        m_fTopBoundary = -rect.origin.y;
        m_fBottomBoundary = -((rect.origin.y + rect.size.height) - m_obFullScreenSize.y);

        // A world narrower (or lower) than the window stays centred.
        if (m_fRightBoundary < m_fLeftBoundary) {
            // With a world 400 wide in a 480 window, left is 80 and right is 0; both become 40, an
            // equal margin on each side.
            m_fRightBoundary = m_fLeftBoundary = (m_fLeftBoundary + m_fRightBoundary) / 2;
        }
        if (m_fTopBoundary < m_fBottomBoundary) {
            m_fTopBoundary = m_fBottomBoundary = (m_fTopBoundary + m_fBottomBoundary) / 2;
        }
        if (m_fTopBoundary == m_fBottomBoundary && m_fLeftBoundary == m_fRightBoundary) {
            m_bBoundaryFullyCovered = true;
        }
    }
    return true;
}

CCObject* CCFollow::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCFollow* pRet = ccActionCopyTarget<CCFollow>(pZone, pNewZone);
    CCAction::copyWithZone(pZone);
    // Retained before the release, so the node survives even if both pointers are the same. The
    // sizes and limits below are copied as computed, without reading the window size again.
    CC_SAFE_RETAIN(m_pobFollowedNode);
    CC_SAFE_RELEASE(pRet->m_pobFollowedNode);
    pRet->m_pobFollowedNode = m_pobFollowedNode;
    pRet->m_bBoundarySet = m_bBoundarySet;
    pRet->m_bBoundaryFullyCovered = m_bBoundaryFullyCovered;
    pRet->m_obHalfScreenSize = m_obHalfScreenSize;
    pRet->m_obFullScreenSize = m_obFullScreenSize;
    pRet->m_fLeftBoundary = m_fLeftBoundary;
    pRet->m_fRightBoundary = m_fRightBoundary;
    pRet->m_fTopBoundary = m_fTopBoundary;
    pRet->m_fBottomBoundary = m_fBottomBoundary;
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

void CCFollow::step(float dt)
{
    CC_UNUSED_PARAM(dt);
    // The target is null after a stop or once its node has been destroyed.
    if (!m_pTarget) {
        return;
    }
    if (m_bBoundarySet) {
        if (m_bBoundaryFullyCovered) {
            return;
        }
        // With a half screen of (240, 160), a node at x 300 gives -60; at x 900 it gives -660,
        // which the 1000-wide world clamps to -520, showing its right edge flush with the window.
        // Positions are relative to the parent, so this fits a followed node that is a direct
        // child of the target.
        CCPoint p = ccpSub(m_obHalfScreenSize, m_pobFollowedNode->getPosition());
        m_pTarget->setPosition(ccp(clampf(p.x, m_fLeftBoundary, m_fRightBoundary),
                                   clampf(p.y, m_fBottomBoundary, m_fTopBoundary)));
    } else {
        m_pTarget->setPosition(ccpSub(m_obHalfScreenSize, m_pobFollowedNode->getPosition()));
    }
}

bool CCFollow::isDone(void)
{
    // The followed node is retained, so it can be asked even after it has left the scene.
    return !m_pobFollowedNode->isRunning();
}

void CCFollow::stop(void)
{
    CCAction::stop();
}

NS_CC_END
