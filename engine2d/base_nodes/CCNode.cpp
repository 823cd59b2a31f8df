#include "CCNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "CCAction.h"
#include "CCActionManager.h"
#include "CCCamera.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCGridBase.h"
#include "CCNodeChildIndex.h"
#include "CCObjectHold.h"
#include "CCPointExtension.h"
#include "CCScheduler.h"
#include "CCTransition.h"
#include "CCScriptSupport.h"
#include "CCString.h"
#include "CCStructuralHold.h"
#include "CCTouch.h"
#include "TransformUtils.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN



// Stamps children as they arrive; never reset.
static int s_globalOrderOfArrival = 1;

// Counts the changes of holders made by nodes with children, which move every
// node below them (see the stamps in CCNode.h). A stamp of 0 is never current.
static unsigned long long s_depthEpoch = 1;

// Degrees to radians in single precision.
static const float kDegreesToRadians = 0.017453292f;

namespace {

// Hands (x, y) to a node's setPosition(const CCPoint&), the operation
// subclasses override. A point built for each call would take an object id,
// an atomic increment that waits for the processor's pending stores, and run
// the object destructor: a script that moves thousands of sprites a frame
// paid for that on every one. Each thread keeps one point for it instead. A
// call made while that point is being passed (an override that moves another
// node through these forms) builds its own.
// The call made while the thread's point is being passed: its own point.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void passNewPoint(CCNode* node, float x, float y)
{
    node->setPosition(CCPoint(x, y));
}

struct PassedPoint
{
    CCPoint point;
    bool busy = false;
};

// The thread's point, made at its first use. Reached through a plain
// thread-local pointer, so that the common call has no first-use check
// of its own and keeps no values across one.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
PassedPoint* makePassedPoint()
{
    static thread_local PassedPoint t_passed;
    return &t_passed;
}

thread_local PassedPoint* t_pPassed = NULL;

void passPoint(CCNode* node, float x, float y)
{
    PassedPoint* p = t_pPassed;
    if (!p) {
        p = t_pPassed = makePassedPoint();
    }
    if (p->busy) {
        passNewPoint(node, x, y);
        return;
    }
    struct Busy
    {
        PassedPoint* p;
        explicit Busy(PassedPoint* passed) : p(passed) { p->busy = true; }
        ~Busy() { p->busy = false; }
    } busy(p);
    p->point.x = x;
    p->point.y = y;
    node->setPosition(p->point);
}

// A node's transform without skew: scaled, rotated by the angle whose cosine
// and sine are c and s, and placed at (x, y), less the scaled and rotated
// anchor when shiftByAnchor. Written member by member: no temporary made and
// copied.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void placeScaledRotated(CCAffineTransform& t, float x, float y, float c, float s, float sx, float sy,
                               float ax, float ay, bool shiftByAnchor)
{
    if (shiftByAnchor) {
        x += -c * sx * ax + s * sy * ay;
        y += -s * sx * ax - c * sy * ay;
    }
    t.a = c * sx;
    t.b = s * sx;
    t.c = -s * sy;
    t.d = c * sy;
    t.tx = x;
    t.ty = y;
}

} // namespace

CCNode::CCNode(void)
: m_fRotation(0.0f)
, m_fScaleX(1.0f)
, m_fScaleY(1.0f)
, m_fSkewX(0.0f)
, m_fSkewY(0.0f)
, m_fVertexZ(0.0f)
, m_bVisible(true)
, m_bIgnoreAnchorPointForPosition(false)
, m_bTransformDirty(true)
, m_bInverseDirty(true)
, m_sTransform(CCAffineTransformIdentity)
, m_pParent(NULL)
, m_obPosition(CCPointZero)
, m_obAnchorPointInPoints(CCPointZero)
, m_pChildren(NULL)
, m_pGrid(NULL)
, m_pCamera(NULL)
, m_pShaderProgram(NULL)
, m_nZOrder(0)
, m_eGLServerState(CC_GL_BLEND)
, m_bReorderChildDirty(false)
, m_bRunning(false)
, m_bHeightKnown(true)
, m_obAnchorPoint(CCPointZero)
, m_obContentSize(CCSizeZero)
, m_nTag(kCCNodeTagInvalid)
, m_pUserData(NULL)
, m_pUserObject(NULL)
, m_uOrderOfArrival(0)
, m_pActionManager(NULL)
, m_pScheduler(NULL)
, m_sInverse(CCAffineTransformIdentity)
, m_nScriptHandler(0)
, m_eScriptType(kScriptTypeNone)
, m_pLeavingParent(NULL)
, m_uStageSerial(0)
, m_uEnteredAt(0)
, m_uTreeDepth(0)
, m_uTreeHeight(0)
, m_pTreeRoot(NULL)
, m_uDepthStamp(0)
, m_uTallChildren(0)
, m_uChildSlot(0)
, m_pHeightHolder(NULL)
, m_pChildSlots(NULL)
{
    CCDirector* director = CCDirector::sharedDirector();
    m_pActionManager = director->getActionManager();
    m_pActionManager->retain();
    m_pScheduler = director->getScheduler();
    m_pScheduler->retain();

    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    m_eScriptType = pEngine != NULL ? pEngine->getScriptType() : kScriptTypeNone;
}

CCNode::~CCNode(void)
{
    // The node's own handler only: subclasses keep and release theirs.
    CCNode::unregisterScriptHandler();
    // Actions that outlive this node (a script keeps them) no longer name it.
    CCAction::targetDestroyed(this);

    CC_SAFE_RELEASE(m_pActionManager);
    CC_SAFE_RELEASE(m_pScheduler);
    CC_SAFE_RELEASE(m_pCamera);
    CC_SAFE_RELEASE(m_pGrid);
    CC_SAFE_RELEASE(m_pShaderProgram);
    ccReleaseHeld(this, m_pUserObject);

    if (m_pChildren && m_pChildren->count() > 0) {
        CCObject* child;
        CCARRAY_FOREACH(m_pChildren, child) {
            CCNode* pChild = (CCNode*)child;
            if (pChild) {
                pChild->m_pParent = NULL;
                pChild->m_pHeightHolder = NULL;   // this node's heights are not read again
                CCObjectWatch::changed(pChild);
                if (pChild->m_pLeavingParent == this) {
                    pChild->m_pLeavingParent = NULL;
                }
                pChild->holderChanged();
            }
        }
    }
    // The array may outlive this node (a script holds it): settled, and no
    // longer settled by the index that goes with the node.
    if (m_pChildren) {
        closeChildHoles();
        m_pChildren->setSettler(NULL);
    }
    CC_SAFE_RELEASE(m_pChildren);
    delete m_pChildSlots;
}

bool CCNode::init()
{
    return true;
}

CCNode* CCNode::create(void)
{
    CCNode* pRet = new CCNode();
    if (pRet && pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

const char* CCNode::description()
{
    return CCString::createWithFormat("<CCNode | Tag = %d>", m_nTag)->getCString();
}

// ---- properties

int CCNode::getZOrder() { return m_nZOrder; }

float CCNode::getVertexZ() { return m_fVertexZ; }
void CCNode::setVertexZ(float var) { m_fVertexZ = var; }

float CCNode::getRotation() { return m_fRotation; }
void CCNode::setRotation(float newRotation)
{
    m_fRotation = newRotation;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getScale(void)
{
    CCAssert(m_fScaleX == m_fScaleY, "CCNode#scale. ScaleX != ScaleY. Don't know which one to return");
    return m_fScaleX;
}

void CCNode::setScale(float scale)
{
    m_fScaleX = m_fScaleY = scale;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getScaleX() { return m_fScaleX; }
void CCNode::setScaleX(float newScaleX)
{
    m_fScaleX = newScaleX;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getScaleY() { return m_fScaleY; }
void CCNode::setScaleY(float newScaleY)
{
    m_fScaleY = newScaleY;
    m_bTransformDirty = m_bInverseDirty = true;
}

const CCPoint& CCNode::getPosition() { return m_obPosition; }

const CCPoint& CCNode::getPositionLua(void) { return m_obPosition; }

void CCNode::getPosition(float* x, float* y)
{
    *x = m_obPosition.x;
    *y = m_obPosition.y;
}

void CCNode::setPosition(float x, float y) { passPoint(this, x, y); }
float CCNode::getPositionX(void) { return m_obPosition.x; }
float CCNode::getPositionY(void) { return m_obPosition.y; }
void CCNode::setPositionX(float x) { passPoint(this, x, m_obPosition.y); }
void CCNode::setPositionY(float y) { passPoint(this, m_obPosition.x, y); }

float CCNode::getSkewX() { return m_fSkewX; }
void CCNode::setSkewX(float newSkewX)
{
    m_fSkewX = newSkewX;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getSkewY() { return m_fSkewY; }
void CCNode::setSkewY(float newSkewY)
{
    m_fSkewY = newSkewY;
    m_bTransformDirty = m_bInverseDirty = true;
}

CCArray* CCNode::getChildren() { return m_pChildren; }

unsigned int CCNode::getChildrenCount(void)
{
    return childrenStanding();
}

CCCamera* CCNode::getCamera()
{
    if (!m_pCamera) {
        m_pCamera = new CCCamera();
    }
    return m_pCamera;
}

CCGridBase* CCNode::getGrid() { return m_pGrid; }
void CCNode::setGrid(CCGridBase* pGrid)
{
    ccSetRetained(m_pGrid, pGrid);
}

bool CCNode::isVisible() { return m_bVisible; }
void CCNode::setVisible(bool var) { m_bVisible = var; }

const CCPoint& CCNode::getAnchorPointInPoints() { return m_obAnchorPointInPoints; }
const CCPoint& CCNode::getAnchorPoint() { return m_obAnchorPoint; }

void CCNode::setAnchorPoint(const CCPoint& point)
{
    if (!point.equals(m_obAnchorPoint)) {
        m_obAnchorPoint = point;
        m_obAnchorPointInPoints = ccp(m_obContentSize.width * m_obAnchorPoint.x,
                                      m_obContentSize.height * m_obAnchorPoint.y);
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

const CCSize& CCNode::getContentSize() { return m_obContentSize; }

void CCNode::setContentSize(const CCSize& size)
{
    if (!size.equals(m_obContentSize)) {
        m_obContentSize = size;
        m_obAnchorPointInPoints = ccp(m_obContentSize.width * m_obAnchorPoint.x,
                                      m_obContentSize.height * m_obAnchorPoint.y);
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

bool CCNode::isRunning() { return m_bRunning; }

CCNode* CCNode::getParent() { return m_pParent; }
void CCNode::setParent(CCNode* var)
{
    if (m_pParent != var) {
        ++m_uStageSerial;
    }
    m_pParent = var;
    CCObjectWatch::changed(this);
    holderChanged();
}

bool CCNode::isIgnoreAnchorPointForPosition() { return m_bIgnoreAnchorPointForPosition; }
void CCNode::ignoreAnchorPointForPosition(bool newValue)
{
    if (newValue != m_bIgnoreAnchorPointForPosition) {
        m_bIgnoreAnchorPointForPosition = newValue;
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

int CCNode::getTag() { return m_nTag; }
void CCNode::setTag(int var)
{
    // The node that holds this one finds its children by tag.
    CCNode* holder = getHolder();
    if (holder && var != m_nTag) {
        holder->childTagChanged(this, var);
    } else {
        m_nTag = var;
    }
}

void* CCNode::getUserData() { return m_pUserData; }
void CCNode::setUserData(void* var) { m_pUserData = var; }

unsigned int CCNode::getOrderOfArrival() { return m_uOrderOfArrival; }
void CCNode::setOrderOfArrival(unsigned int uOrderOfArrival) { m_uOrderOfArrival = uOrderOfArrival; }

CCGLProgram* CCNode::getShaderProgram() { return m_pShaderProgram; }
void CCNode::setShaderProgram(CCGLProgram* pShaderProgram)
{
    if (m_pShaderProgram != pShaderProgram) {
        ccSetRetained(m_pShaderProgram, pShaderProgram);
    }
}

CCObject* CCNode::getUserObject() { return m_pUserObject; }
void CCNode::setUserObject(CCObject* pUserObject)
{
    ccSetHeld(this, m_pUserObject, pUserObject);
}

ccGLServerState CCNode::getGLServerState() const { return m_eGLServerState; }
void CCNode::setGLServerState(ccGLServerState glServerState) { m_eGLServerState = glServerState; }

CCActionManager* CCNode::getActionManager() { return m_pActionManager; }
void CCNode::setActionManager(CCActionManager* actionManager)
{
    if (actionManager != m_pActionManager) {
        // The running actions may be all that holds this node.
        CCObjectHold hold(this);
        this->stopAllActions();
        ccSetRetained(m_pActionManager, actionManager);
    }
}

CCScheduler* CCNode::getScheduler() { return m_pScheduler; }
void CCNode::setScheduler(CCScheduler* scheduler)
{
    if (scheduler != m_pScheduler) {
        // The scheduled selectors may be all that holds this node.
        CCObjectHold hold(this);
        m_pScheduler->unscheduleAllSelectorsForTarget(this);
        ccSetRetained(m_pScheduler, scheduler);
    }
}

CCRect CCNode::boundingBox()
{
    // The content size is taken as it is: a script may have set it negative,
    // which the rect constructor would stop the program on.
    CCRect rect;
    rect.size = m_obContentSize;
    return CCRectApplyAffineTransform(rect, nodeToParentTransform());
}

// ---- children

template <typename F> void CCNode::forEachChildSnapshot(F fn)
{
    if (!m_pChildren || m_pChildren->count() == 0) {
        return;
    }
    std::vector<CCNode*> snapshot;
    try {
        snapshot.reserve(m_pChildren->count());
    } catch (const std::bad_alloc&) {
        forEachChildWithoutSnapshot(fn);
        return;
    }
    CCObject* child;
    CCARRAY_FOREACH(m_pChildren, child) {
        child->retain();
        snapshot.push_back((CCNode*)child);
    }
    for (CCNode* pChild : snapshot) {
        if (pChild->m_pParent == this) {
            fn(pChild);
        }
    }
    for (CCNode* pChild : snapshot) {
        pChild->release();
    }
}

// The walk when memory runs out for a snapshot (the exits, clean-ups and
// enters of a removal or an entry must still happen): each child is held
// through its call, and the walk goes on after the place the child has
// then, as many steps as there were children. A call that moves other
// children may have one of them skipped or visited twice, which a snapshot
// would have spared: only when memory ran out.
template <typename F> void CCNode::forEachChildWithoutSnapshot(F fn)
{
    unsigned int steps = m_pChildren->data->num;
    for (unsigned int i = 0; steps > 0 && i < m_pChildren->data->num; --steps) {
        CCNode* pChild = (CCNode*)m_pChildren->data->arr[i];
        pChild->retain();
        if (pChild->m_pParent == this) {
            fn(pChild);
        }
        const unsigned int at = ccArrayGetIndexOfObject(m_pChildren->data, pChild);
        if (at != CC_INVALID_INDEX) {
            i = at + 1;
        }
        pChild->release();
    }
}

void CCNode::enterLateChildren(unsigned int serial)
{
    std::unordered_set<CCNode*> tried;
    while (m_uStageSerial == serial) {
        CCNode* late = NULL;
        CCObject* child;
        CCARRAY_FOREACH(m_pChildren, child) {
            CCNode* pNode = (CCNode*)child;
            // A child that has left (all children are being removed) stays
            // out.
            if (pNode->m_pParent == this && !pNode->m_bRunning && tried.find(pNode) == tried.end()) {
                late = pNode;
                break;
            }
        }
        if (!late) {
            return;
        }
        tried.insert(late);
        late->retain();
        late->onEnter();
        late->release();
    }
}

void CCNode::leaveStaleEnter()
{
    if (m_bRunning) {
        return;
    }
    const unsigned int serial = m_uStageSerial;
    forEachChildSnapshot([this, serial](CCNode* pNode) {
        if (m_uStageSerial == serial && !m_bRunning && pNode->m_bRunning) {
            pNode->onExit();
        }
    });
}

void CCNode::childrenAlloc(void)
{
    m_pChildren = CCArray::createWithCapacity(4);
    m_pChildren->retain();
    m_pChildren->setElementClass("CCNode", ccObjectIsA<CCNode>);
    m_pChildren->setKeptByEngine(true);
}

const char* CCNode::childRefusal(CCNode* child)
{
    CC_UNUSED_PARAM(child);
    return NULL;
}

// Whether `child` placed below this node would close a loop. The node
// itself or one of its holders would make a loop that every walk up the
// parents (transforms, visibility) never leaves. A transition draws, enters
// and exits its two scenes as if they were its children: one of those above
// the place, reached through any transition below the child (and the scenes
// of those scenes, and so on), would make a loop that drawing, entering and
// exiting follow until the stack runs out.
bool CCNode::wouldCloseLoop(CCNode* child)
{
    if (isSelfOrBelow(child)) {
        return true;
    }
    // Without transitions the graph is a tree: the child is not above, so
    // nothing below it is.
    const std::vector<CCTransitionScene*>& live = CCTransitionScene::liveTransitionList();
    if (live.empty()) {
        return false;
    }
    // The loop closes when this node can be reached from the child. Searched
    // backwards from this node rather than forwards through the child's
    // subtree: the nodes that reach it are its holders, each transition that
    // shows one of those (or of the nodes found so far) as its scene, and
    // that transition's holders, and so on. Each chain of holders is at most
    // the depth limit long and each transition is passed once, so the check
    // costs the depth times the live transitions, whatever the child holds.
    std::unordered_set<CCNode*> reaching;
    std::vector<CCNode*> pending(1, this);
    std::vector<bool> passed(live.size(), false);
    for (;;) {
        while (!pending.empty()) {
            CCNode* n = pending.back();
            pending.pop_back();
            for (CCNode* up = n; up && reaching.insert(up).second; up = up->getHolder()) {
                if (up == child) {
                    return true;
                }
            }
        }
        for (size_t i = 0; i < live.size(); i++) {
            CCTransitionScene* t = live[i];
            if (!passed[i] && (reaching.count(t->getInScene()) || reaching.count(t->getOutScene()))) {
                passed[i] = true;
                pending.push_back(t);
            }
        }
        if (pending.empty()) {
            return false;
        }
    }
}

// ---- the shape of the trees

void CCNode::holderChanged()
{
    // The holder that lost this subtree and the one that gained it mend
    // their heights, or drop them: a few steps, never a walk below.
    CCNode* before = m_pHeightHolder;
    CCNode* after = getHolder();
    if (before != after) {
        m_pHeightHolder = after;
        if (before) {
            before->heightLost(this);
        }
        if (after) {
            after->heightGained(this);
        }
    }
    // Nodes below this one moved with it; a node without children moved
    // alone, and its depth only is recounted.
    if (m_pChildren && m_pChildren->count() > 0) {
        ++s_depthEpoch;
    }
    m_uDepthStamp = 0;
}

void CCNode::heightUnknownUp()
{
    // Holders above an unknown node are unknown already.
    for (CCNode* n = this; n && n->m_bHeightKnown; n = n->m_pHeightHolder) {
        n->m_bHeightKnown = false;
    }
}

void CCNode::heightGained(CCNode* child)
{
    if (!m_bHeightKnown) {
        return;
    }
    if (!child->m_bHeightKnown) {
        heightUnknownUp();
        return;
    }
    const unsigned int reach = child->m_uTreeHeight + 1;
    if (reach < m_uTreeHeight) {
        return;
    }
    if (reach == m_uTreeHeight) {
        ++m_uTallChildren;
        return;
    }
    // Taller now, and exactly known: the holders above count it again.
    m_uTreeHeight = reach;
    m_uTallChildren = 1;
    if (m_pHeightHolder) {
        m_pHeightHolder->heightUnknownUp();
    }
}

void CCNode::heightLost(CCNode* child)
{
    if (!m_bHeightKnown) {
        return;
    }
    if (!child->m_bHeightKnown) {
        heightUnknownUp();
        return;
    }
    // Only the last child of the full height takes a level away.
    if (child->m_uTreeHeight + 1 == m_uTreeHeight && --m_uTallChildren == 0) {
        heightUnknownUp();
    }
}

void CCNode::refreshDepth()
{
    if (m_uDepthStamp == s_depthEpoch) {
        return;
    }
    // Up to the nearest holder whose depth is current (the root at the
    // latest): at most the depth limit of steps.
    unsigned int steps = 0;
    CCNode* top = this;
    while (top->m_uDepthStamp != s_depthEpoch) {
        CCNode* up = top->getHolder();
        if (!up) {
            top->m_uTreeDepth = 0;
            top->m_pTreeRoot = top;
            top->m_uDepthStamp = s_depthEpoch;
            break;
        }
        top = up;
        ++steps;
    }
    // Down again, stamping the nodes passed.
    unsigned int depth = top->m_uTreeDepth + steps;
    for (CCNode* n = this; n != top; n = n->getHolder()) {
        n->m_uTreeDepth = depth--;
        n->m_pTreeRoot = top->m_pTreeRoot;
        n->m_uDepthStamp = s_depthEpoch;
    }
}

unsigned int CCNode::getTreeDepth()
{
    refreshDepth();
    return m_uTreeDepth;
}

unsigned int CCNode::getSubtreeHeight()
{
    if (m_bHeightKnown) {
        return m_uTreeHeight;
    }
    // Counted with a work list over the unknown nodes only (each once): a
    // known child gives its own height. The nodes counted, and the children
    // without children passed, are known afterwards.
    struct Level
    {
        CCNode* node;
        unsigned int next;
        unsigned int height;
        unsigned int tall;
    };
    auto reach = [](Level& level, unsigned int below) {
        if (below + 1 > level.height) {
            level.height = below + 1;
            level.tall = 1;
        } else if (below + 1 == level.height) {
            ++level.tall;
        }
    };
    std::vector<Level> levels;
    levels.push_back(Level{this, 0, 0, 0});
    while (!levels.empty()) {
        Level& top = levels.back();
        ccArray* arr = top.node->m_pChildren ? top.node->m_pChildren->data : NULL;
        if (arr && top.next < arr->num) {
            CCNode* child = (CCNode*)arr->arr[top.next++];
            if (!child) {
                continue;   // a hole a removed child left
            }
            if (!child->m_pChildren || child->m_pChildren->count() == 0) {
                child->m_uTreeHeight = 0;
                child->m_uTallChildren = 0;
                child->m_bHeightKnown = true;
            } else if (!child->m_bHeightKnown) {
                levels.push_back(Level{child, 0, 0, 0});
                continue;
            }
            reach(top, child->m_uTreeHeight);
            continue;
        }
        CCNode* done = top.node;
        const unsigned int height = top.height;
        done->m_uTreeHeight = height;
        done->m_uTallChildren = top.tall;
        done->m_bHeightKnown = true;
        levels.pop_back();
        if (!levels.empty()) {
            reach(levels.back(), height);
        }
    }
    return m_uTreeHeight;
}

bool CCNode::isSelfOrBelow(CCNode* node)
{
    if (node == this) {
        return true;
    }
    if (!node) {
        return false;
    }
    refreshDepth();
    node->refreshDepth();
    if (m_pTreeRoot != node->m_pTreeRoot || m_uTreeDepth <= node->m_uTreeDepth) {
        return false;
    }
    if (node->m_uTreeDepth == 0) {
        return true;
    }
    // The same tree, deeper: up the difference.
    CCNode* n = this;
    for (unsigned int k = m_uTreeDepth - node->m_uTreeDepth; k > 0 && n; --k) {
        n = n->getHolder();
    }
    return n == node;
}

const char* CCNode::treeDepthRefusal()
{
    static char text[128] = "";
    if (!text[0]) {
        snprintf(text, sizeof(text),
                 "the node tree would pass its depth limit of %u nodes from the root down",
                 kCCNodeMaxTreeDepth);
    }
    return text;
}

const char* CCNode::placeRefusal(CCNode* child)
{
    if (wouldCloseLoop(child)) {
        return "a node cannot be added below itself";
    }
    // The deepest node of the child's subtree, counted from this tree's root
    // (which is at depth 0).
    const unsigned long long deepest = (unsigned long long)getTreeDepth() + 1 + child->getSubtreeHeight();
    if (deepest >= kCCNodeMaxTreeDepth) {
        return treeDepthRefusal();
    }
    return NULL;
}

void CCNode::addChild(CCNode* child, int zOrder, int tag)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    CCAssert(child->m_pParent == NULL, "child already added. It can't be added again");
    if (const char* why = placeRefusal(child)) {
        CCLog("CCNode::addChild: %s; refused", why);
        return;
    }

    // What can fail for memory (std::bad_alloc) is had before the trees
    // change: the children's array and its room for the child, and the
    // autoreleases below.
    if (!m_pChildren) {
        this->childrenAlloc();
    }
    ccArrayEnsureExtraCapacity(m_pChildren->data, 1);
    // A child that is running already (a script called its onEnter) has
    // entered: entering again would register its touch and keypad handlers
    // a second time, which the dispatchers refuse by stopping the program.
    const bool entering = m_bRunning && !child->isRunning();
    if (entering) {
        // An enter handler may remove the child again: keep it alive meanwhile.
        // It may as well remove this node, whose subclass's addChild goes on
        // after this returns: this node lives until the pool drains.
        this->retain();
        this->autorelease();
    }
    takeFromLeftParent(child);
    // Tagged first: the children are filed by tag as they come.
    child->m_nTag = tag;
    this->insertChild(child, zOrder);

    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    if (entering && !child->isRunning()) {
        child->retain();
        child->onEnter();
        if (child->m_pParent == this) {
            child->onEnterTransitionDidFinish();
        }
        child->release();
    }
}

void CCNode::addChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    this->addChild(child, zOrder, child->m_nTag);
}

void CCNode::addChild(CCNode* child)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    this->addChild(child, child->m_nZOrder, child->m_nTag);
}

void CCNode::takeFromLeftParent(CCNode* child)
{
    CCNode* left = child->m_pLeavingParent;
    if (!left) {
        return;
    }
    // Held first: an autorelease that fails for memory changes nothing.
    child->retain();
    child->autorelease();
    child->m_pLeavingParent = NULL;
    child->holderChanged();
    left->dropChild(child);
}

void CCNode::removeFromParentAndCleanup(bool cleanup)
{
    if (m_pParent != NULL) {
        m_pParent->removeChild(this, cleanup);
    }
}

void CCNode::removeChild(CCNode* child, bool cleanup)
{
    if (m_pChildren == NULL) {
        return;
    }
    if (holdsChild(child)) {
        this->detachChild(child, cleanup);
    }
}

void CCNode::removeChildByTag(int tag, bool cleanup)
{
    CCAssert(tag != kCCNodeTagInvalid, "Invalid tag");
    CCNode* child = this->getChildByTag(tag);
    if (child != NULL) {
        this->removeChild(child, cleanup);
    }
}

// The exit callbacks may run scripts that remove the child themselves: the
// child is kept alive meanwhile, gets its exit callbacks once (a child that
// already left the stage gets none), and the detach stops if it is gone.
void CCNode::detachChild(CCNode* child, bool doCleanup)
{
    child->retain();
    if (m_bRunning && child->m_bRunning) {
        child->onExitTransitionDidStart();
        if (child->m_pParent == this) {
            child->onExit();
        }
    }
    if (child->m_pParent == this) {
        if (doCleanup) {
            child->cleanup();
        }
        if (child->m_pParent == this) {
            child->setParent(NULL);
            dropChild(child);
        }
    }
    child->release();
}

void CCNode::removeAllChildrenWithCleanup(bool cleanup)
{
    if (!m_pChildren || m_pChildren->count() == 0) {
        return;
    }
    // The room for the children that leave is had before any leaves: when
    // memory runs out (std::bad_alloc) nothing has changed.
    std::vector<CCNode*> left;
    left.reserve(m_pChildren->count());
    removeAllChildrenInto(left, cleanup);
}

void CCNode::removeAllChildrenInto(std::vector<CCNode*>& left, bool cleanup)
{
    if (!m_pChildren || m_pChildren->count() == 0) {
        return;
    }
    // A child's exit handler may remove this node from its parent and so
    // drop its last reference: it lives until its children are gone.
    CCObjectHold hold(this);

    // A child that has left stays in the array (taken out one by one, the
    // children would cost a move of the rest each) until the walk is over,
    // marked as leaving this node: the handlers of the children after it may
    // add it elsewhere (it is taken from here then), and the loop check sees
    // that this node still draws it.
    forEachChildSnapshot([&](CCNode* pNode) {
        if (m_bRunning && pNode->m_bRunning) {
            pNode->onExitTransitionDidStart();
            if (pNode->m_pParent == this) {
                pNode->onExit();
            }
        }
        if (cleanup && pNode->m_pParent == this) {
            pNode->cleanup();
        }
        if (pNode->m_pParent == this) {
            pNode->setParent(NULL);
            pNode->m_pLeavingParent = this;
            pNode->holderChanged();
        }
    });

    // Drop the children that left; children added by the callbacks stay.
    // (A nested removal from a handler may have dropped some already.)
    closeChildHoles();
    ccArray* arr = m_pChildren->data;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < arr->num; ++i) {
        CCNode* pNode = (CCNode*)arr->arr[i];
        if (pNode->m_pLeavingParent == this) {
            pNode->m_pLeavingParent = NULL;
            pNode->holderChanged();
            left.push_back(pNode);
        } else {
            arr->arr[kept++] = pNode;
        }
    }
    arr->num = kept;
    childrenMoved();
    for (CCNode* pNode : left) {
        pNode->release();
    }
}

void CCNode::reorderChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "Child must be non-nil");
    m_bReorderChildDirty = true;
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setZOrder(zOrder);
}

void CCNode::sortAllChildren()
{
    if (!m_bReorderChildDirty) {
        return;
    }
    closeChildHoles();
    CCNode** x = (CCNode**)m_pChildren->data->arr;
    // By z, then order of arrival; a stable sort, so that children equal in
    // both keep their places (the order an insertion sort gave them), in
    // n log n however many children moved.
    std::stable_sort(x, x + m_pChildren->data->num, [](const CCNode* a, const CCNode* b) {
        return a->m_nZOrder < b->m_nZOrder
               || (a->m_nZOrder == b->m_nZOrder && a->m_uOrderOfArrival < b->m_uOrderOfArrival);
    });
    childrenMoved();
    m_bReorderChildDirty = false;
}

// ---- drawing

void CCNode::draw()
{
}

void CCNode::visit()
{
    if (!m_bVisible) {
        return;
    }
    kmGLPushMatrix();

    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->beforeDraw();
    }

    this->transform();

    unsigned int i = 0;
    if (m_pChildren && m_pChildren->count() > 0) {
        sortAllChildren();
        // The bound is read again: children added during the walk are
        // visited too.
        ccArray* arrayData = m_pChildren->data;
        for (; i < arrayData->num; i++) {
            CCNode* pNode = (CCNode*)arrayData->arr[i];
            if (pNode && pNode->m_nZOrder < 0) {
                pNode->visit();
            } else {
                break;
            }
        }
        this->draw();
        for (; i < arrayData->num; i++) {
            CCNode* pNode = (CCNode*)arrayData->arr[i];
            if (pNode) {
                pNode->visit();
            }
        }
    } else {
        this->draw();
    }

    // Once visited, the node sorts before later arrivals of equal z-order.
    m_uOrderOfArrival = 0;

    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->afterDraw(this);
    }

    kmGLPopMatrix();
}

void CCNode::transformAncestors()
{
    if (m_pParent != NULL) {
        m_pParent->transformAncestors();
        m_pParent->transform();
    }
}

void CCNode::transform()
{
    kmMat4 transfrom4x4;

    CCAffineTransform tmpAffine = this->nodeToParentTransform();
    CGAffineToGL(&tmpAffine, transfrom4x4.mat);
    transfrom4x4.mat[14] = m_fVertexZ;

    kmGLMultMatrix(&transfrom4x4);

    // The camera looks at the anchor point. With an active grid the grid
    // applies the camera when it draws.
    if (m_pCamera != NULL && !(m_pGrid != NULL && m_pGrid->isActive())) {
        bool translate = (m_obAnchorPointInPoints.x != 0.0f || m_obAnchorPointInPoints.y != 0.0f);
        if (translate) {
            kmGLTranslatef(m_obAnchorPointInPoints.x, m_obAnchorPointInPoints.y, 0);
        }
        m_pCamera->locate();
        if (translate) {
            kmGLTranslatef(-m_obAnchorPointInPoints.x, -m_obAnchorPointInPoints.y, 0);
        }
    }
}

void CCNode::updateTransform()
{
    // Per frame for batched sprites: no scripts run here, so a plain walk
    // with the bound read again is enough.
    if (m_pChildren) {
        ccArray* arr = m_pChildren->data;
        for (unsigned int i = 0; i < arr->num; ++i) {
            CCNode* pNode = (CCNode*)arr->arr[i];
            if (pNode) {
                pNode->updateTransform();
            }
        }
    }
}

// ---- transforms

void CCNode::makeTransform(void)
{
    // Every moved node comes through here once a frame, most of them neither
    // rotated nor skewed: their transform is the general one's with the
    // cosine and sine the constants 1 and 0, the same products, which the
    // compiler folds where that keeps every bit.
    if (!m_fRotation && !m_fSkewX && !m_fSkewY) {
        float x = m_obPosition.x;
        float y = m_obPosition.y;
        if (m_bIgnoreAnchorPointForPosition) {
            x += m_obAnchorPointInPoints.x;
            y += m_obAnchorPointInPoints.y;
        }
        const float ax = m_obAnchorPointInPoints.x;
        const float ay = m_obAnchorPointInPoints.y;
        placeScaledRotated(m_sTransform, x, y, 1.0f, 0.0f, m_fScaleX, m_fScaleY, ax, ay, ax != 0.0f || ay != 0.0f);
        m_bTransformDirty = false;
        return;
    }
    makeTurnedOrSkewedTransform();
}

void CCNode::makeTurnedOrSkewedTransform(void)
{
    float x = m_obPosition.x;
    float y = m_obPosition.y;

    if (m_bIgnoreAnchorPointForPosition) {
        x += m_obAnchorPointInPoints.x;
        y += m_obAnchorPointInPoints.y;
    }

    float c = 1, s = 0;
    if (m_fRotation) {
        float radians = -m_fRotation * kDegreesToRadians;
        c = cosf(radians);
        s = sinf(radians);
    }

    const bool needsSkewMatrix = (m_fSkewX || m_fSkewY);
    const float ax = m_obAnchorPointInPoints.x;
    const float ay = m_obAnchorPointInPoints.y;
    const bool anchored = ax != 0.0f || ay != 0.0f;

    placeScaledRotated(m_sTransform, x, y, c, s, m_fScaleX, m_fScaleY, ax, ay, !needsSkewMatrix && anchored);

    if (needsSkewMatrix) {
        CCAffineTransform skewMatrix = CCAffineTransformMake(1.0f, tanf(m_fSkewY * kDegreesToRadians),
                                                             tanf(m_fSkewX * kDegreesToRadians), 1.0f, 0.0f, 0.0f);
        m_sTransform = CCAffineTransformConcat(skewMatrix, m_sTransform);

        if (anchored) {
            m_sTransform = CCAffineTransformTranslate(m_sTransform, -ax, -ay);
        }
    }
    m_bTransformDirty = false;
}

CCAffineTransform CCNode::parentToNodeTransform(void)
{
    if (m_bInverseDirty) {
        m_sInverse = CCAffineTransformInvert(this->nodeToParentTransform());
        m_bInverseDirty = false;
    }
    return m_sInverse;
}

CCAffineTransform CCNode::nodeToWorldTransform()
{
    CCAffineTransform t = this->nodeToParentTransform();
    for (CCNode* p = m_pParent; p != NULL; p = p->getParent()) {
        t = CCAffineTransformConcat(t, p->nodeToParentTransform());
    }
    return t;
}

CCAffineTransform CCNode::worldToNodeTransform(void)
{
    return CCAffineTransformInvert(this->nodeToWorldTransform());
}

CCPoint CCNode::convertToNodeSpace(const CCPoint& worldPoint)
{
    return CCPointApplyAffineTransform(worldPoint, worldToNodeTransform());
}

CCPoint CCNode::convertToWorldSpace(const CCPoint& nodePoint)
{
    return CCPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
}

CCPoint CCNode::convertToNodeSpaceAR(const CCPoint& worldPoint)
{
    CCPoint nodePoint = convertToNodeSpace(worldPoint);
    return ccpSub(nodePoint, m_obAnchorPointInPoints);
}

CCPoint CCNode::convertToWorldSpaceAR(const CCPoint& nodePoint)
{
    CCPoint pt = ccpAdd(nodePoint, m_obAnchorPointInPoints);
    return convertToWorldSpace(pt);
}

CCPoint CCNode::convertTouchToNodeSpace(CCTouch* touch)
{
    return this->convertToNodeSpace(touch->getLocation());
}

CCPoint CCNode::convertTouchToNodeSpaceAR(CCTouch* touch)
{
    return this->convertToNodeSpaceAR(touch->getLocation());
}

// ---- life cycle

void CCNode::sendScriptEvent(int nAction)
{
    if (m_eScriptType == kScriptTypeNone) {
        return;
    }
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine) {
        pEngine->executeNodeEvent(this, nAction);
    }
}

// The callers keep this node alive through the scripts it may call (the
// parent's snapshot, addChild, detachChild, the director's scene).
void CCNode::onEnter()
{
    const unsigned int serial = ++m_uStageSerial;
    // A child that has entered already (a script called its onEnter, or it
    // entered again from a handler while this walk ran) does not enter twice.
    // A handler that removed this node, exited it or entered it again ends
    // the walk: the children still to enter stay out.
    forEachChildSnapshot([this, serial](CCNode* pNode) {
        if (m_uStageSerial == serial && !pNode->m_bRunning) {
            pNode->onEnter();
        }
    });
    // A handler may have added children meanwhile: addChild did not enter
    // them, since this node is not running yet. They enter now, each once.
    enterLateChildren(serial);
    if (m_uStageSerial != serial) {
        // Removed from the stage meanwhile: this node does not run, and no
        // child of it stays running.
        leaveStaleEnter();
        return;
    }
    this->resumeSchedulerAndActions();
    m_bRunning = true;
    m_uEnteredAt = serial;
    sendScriptEvent(kCCNodeOnEnter);
}

void CCNode::onEnterTransitionDidFinish()
{
    forEachChildSnapshot([](CCNode* pNode) { pNode->onEnterTransitionDidFinish(); });
}

void CCNode::onExitTransitionDidStart()
{
    forEachChildSnapshot([](CCNode* pNode) { pNode->onExitTransitionDidStart(); });
}

void CCNode::onExit()
{
    ++m_uStageSerial;
    this->pauseSchedulerAndActions();
    m_bRunning = false;
    sendScriptEvent(kCCNodeOnExit);
    // A child that has left already (its own exit handler removed one of
    // its ancestors, whose exit walk reached it) gets no second exit. A
    // handler that put this node back on a running stage (it entered again)
    // ends the walk: the children still to leave stay with it.
    forEachChildSnapshot([this](CCNode* pNode) {
        if (!m_bRunning && pNode->m_bRunning) {
            pNode->onExit();
        }
    });
}

void CCNode::cleanup()
{
    // The action manager may hold the last reference to this node (a
    // script's node kept alive only by its running actions): stopping them
    // must not free it before the rest of the clean-up.
    this->retain();
    this->stopAllActions();
    m_pScheduler->unscheduleAllSelectorsForTarget(this);
    sendScriptEvent(kCCNodeOnCleanup);
    forEachChildSnapshot([](CCNode* pNode) { pNode->cleanup(); });
    this->release();
}

void CCNode::registerScriptHandler(int nHandler)
{
    unregisterScriptHandler();
    m_nScriptHandler = nHandler;
}

void CCNode::unregisterScriptHandler(void)
{
    if (m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScriptHandler);
        }
        m_nScriptHandler = 0;
    }
}

// ---- actions

CCAction* CCNode::runAction(CCAction* action)
{
    CCAssert(action != NULL, "Argument must be non-nil");
    m_pActionManager->addAction(action, this, !m_bRunning);
    return action;
}

void CCNode::stopAllActions()
{
    m_pActionManager->removeAllActionsFromTarget(this);
}

void CCNode::stopAction(CCAction* action)
{
    m_pActionManager->removeAction(action);
}

void CCNode::stopActionByTag(int tag)
{
    CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
    m_pActionManager->removeActionByTag(tag, this);
}

CCAction* CCNode::getActionByTag(int tag)
{
    CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
    return m_pActionManager->getActionByTag(tag, this);
}

unsigned int CCNode::numberOfRunningActions()
{
    return m_pActionManager->numberOfRunningActionsInTarget(this);
}

// ---- updates and timers

void CCNode::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void CCNode::scheduleUpdateWithPriority(int priority)
{
    m_pScheduler->scheduleUpdateForTarget(this, priority, !m_bRunning);
}

void CCNode::unscheduleUpdate()
{
    m_pScheduler->unscheduleUpdateForTarget(this);
}

void CCNode::schedule(SEL_SCHEDULE selector)
{
    this->schedule(selector, 0.0f, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval)
{
    this->schedule(selector, interval, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    CCAssert(selector, "Argument must be non-nil");
    CCAssert(interval >=0, "Argument must be positive");
    m_pScheduler->scheduleSelector(selector, this, interval, !m_bRunning, repeat, delay);
}

void CCNode::unschedule(SEL_SCHEDULE selector)
{
    if (selector == 0) {
        return;
    }
    m_pScheduler->unscheduleSelector(selector, this);
}

void CCNode::resumeSchedulerAndActions()
{
    m_pScheduler->resumeTarget(this);
    m_pActionManager->resumeTarget(this);
}

void CCNode::pauseSchedulerAndActions()
{
    m_pScheduler->pauseTarget(this);
    m_pActionManager->pauseTarget(this);
}

NS_CC_END
