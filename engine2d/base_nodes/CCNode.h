#ifndef ENGINE2D_NODE_H
#define ENGINE2D_NODE_H

// The element of the scene graph. A node has a 2D transform relative to its
// parent, children kept in draw order (z-order, then order of arrival), a
// life cycle driven by its presence in the running scene (enter, exit,
// cleanup), and runs actions and timers through the director's action
// manager and scheduler.
//
// Children with a negative z-order draw before their parent, the others
// after it. Enter reaches the children before their parent; exit reaches the
// parent first. Walks over the children that may call scripts (enter, exit,
// cleanup, removing all) run over a retained snapshot and skip children that
// left this node meanwhile, so a handler may remove itself or a sibling.

#include <vector>

#include "CCAffineTransform.h"
#include "CCArray.h"
#include "CCGeometry.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

class CCCamera;
class CCGridBase;
class CCGLProgram;
class CCAction;
class CCActionManager;
class CCScheduler;
class CCTouch;

enum {
    // Tag of a node that has none.
    kCCNodeTagInvalid = -1,
};

// The most nodes a path from a tree's root down to a node may pass, both
// ends counted: a chain of this many nodes is the deepest tree. Drawing,
// entering, leaving, cleaning up and freeing a tree walk it one C frame per
// level; a tree kept this shallow leaves those walks far below the stack's
// end. addChild (and every other way a node gets a parent) refuses a child
// that would make its tree deeper.
const unsigned int kCCNodeMaxTreeDepth = 1000;

class CC_DLL CCNode : public CCObject
{
public:
    CCNode(void);
    virtual ~CCNode(void);

    virtual bool init();
    static CCNode* create(void);

    // "<CCNode | Tag = n>", owned by an autoreleased string.
    const char* description(void);

    // ---- properties
    virtual int getZOrder(void);
    // Stores the z-order only; the parent changes it through reorderChild.
    void _setZOrder(int z) { m_nZOrder = z; }

    // Only stored: the z of the node's GL matrix.
    virtual void setVertexZ(float vertexZ);
    virtual float getVertexZ(void);
    // Degrees, clockwise.
    virtual void setRotation(float fRotation);
    virtual float getRotation(void);
    virtual void setScaleX(float fScaleX);
    virtual float getScaleX(void);
    virtual void setScaleY(float fScaleY);
    virtual float getScaleY(void);
    // Inline: the overrides of the sprite classes add to it on the path of
    // every node a script moves.
    virtual void setPosition(const CCPoint& position)
    {
        m_obPosition.x = position.x;
        m_obPosition.y = position.y;
        m_bTransformDirty = m_bInverseDirty = true;
    }
    virtual const CCPoint& getPosition(void);
    virtual void setSkewX(float fSkewX);
    virtual float getSkewX(void);
    virtual void setSkewY(float fSkewY);
    virtual float getSkewY(void);

    virtual CCArray* getChildren(void);
    // The child's index in getChildren(), or -1 when it is not there;
    // usually found without a walk of the children.
    int indexOfChild(CCNode* child);
    // Whether the child is among getChildren(): indexOfChild's answer >= 0,
    // found with less work.
    bool holdsChild(CCNode* child);
    // The child at index in getChildren(), NULL past the last; usually
    // found without closing up the places removed children left.
    CCNode* childAtIndex(unsigned int index);
    // Created on first request, owned by the node.
    virtual CCCamera* getCamera(void);

    virtual CCGridBase* getGrid(void);
    virtual void setGrid(CCGridBase* pGrid);
    virtual bool isVisible(void);
    virtual void setVisible(bool visible);
    // Normalised: (0, 0) lower left, (1, 1) upper right of the content size.
    virtual const CCPoint& getAnchorPoint(void);
    virtual void setAnchorPoint(const CCPoint& anchorPoint);
    virtual const CCPoint& getAnchorPointInPoints(void);
    virtual const CCSize& getContentSize(void);
    virtual void setContentSize(const CCSize& contentSize);
    virtual CCNode* getParent(void);
    virtual void setParent(CCNode* pParent);
    // The node whose children array holds this node: its parent, or, while a
    // node removes all its children and has not let this one go yet, that
    // node (the child has left it and has no parent meanwhile). Walking up
    // the holders from a node passes every node that draws it.
    CCNode* getHolder(void) const { return m_pParent ? m_pParent : m_pLeavingParent; }
    virtual int getTag(void);
    virtual void setTag(int nTag);
    virtual void* getUserData(void);
    virtual void setUserData(void* pUserData);
    virtual CCObject* getUserObject(void);
    virtual void setUserObject(CCObject* pUserObject);
    virtual CCGLProgram* getShaderProgram(void);
    virtual void setShaderProgram(CCGLProgram* pShaderProgram);
    virtual unsigned int getOrderOfArrival(void);
    virtual void setOrderOfArrival(unsigned int uOrderOfArrival);
    virtual ccGLServerState getGLServerState(void) const;
    virtual void setGLServerState(ccGLServerState glServerState);
    virtual CCActionManager* getActionManager(void);
    virtual void setActionManager(CCActionManager* pActionManager);
    virtual CCScheduler* getScheduler(void);
    virtual void setScheduler(CCScheduler* pScheduler);

    // Both scales.
    virtual void setScale(float scale);
    // Asserts that the two scales are equal.
    virtual float getScale(void);

    void setPositionX(float x);
    float getPositionX(void);
    void setPositionY(float y);
    float getPositionY(void);
    void setPosition(float x, float y);
    void getPosition(float* x, float* y);
    // The position by reference, for the scripts.
    const CCPoint& getPositionLua(void);

    // When set, the position places the lower-left corner, whatever the anchor.
    void ignoreAnchorPointForPosition(bool newValue);
    bool isIgnoreAnchorPointForPosition(void);

    bool isRunning(void);
    unsigned int getChildrenCount(void);
    // The content rectangle in the parent's space.
    CCRect boundingBox(void);

    // ---- life cycle
    virtual void onEnter(void);
    virtual void onEnterTransitionDidFinish(void);
    virtual void onExit(void);
    virtual void onExitTransitionDidStart(void);
    // Releases the previous handler first.
    virtual void registerScriptHandler(int nHandler);
    virtual void unregisterScriptHandler(void);
    int getScriptHandler(void) { return m_nScriptHandler; }

    // ---- children
    // The child's own z-order and tag.
    virtual void addChild(CCNode* child);
    virtual void addChild(CCNode* child, int zOrder);
    // Asserts a child without a parent. Enters it at once when this node runs.
    virtual void addChild(CCNode* child, int zOrder, int tag);
    // NULL when addChild takes `child` (a node without a parent, not this
    // node's ancestor), else the text of the assertion that addChild would
    // stop on: nodes that hold one class of child (menus, batch nodes) say
    // so here, so that callers that pass other objects' nodes (scripts,
    // containers that forward children) can refuse them first.
    virtual const char* childRefusal(CCNode* child);
    // NULL when `child` may go below this node as far as the shape of the
    // trees goes, else why not: it is this node or holds it (the node would
    // be drawn below itself), or the tree would pass kCCNodeMaxTreeDepth.
    // Costs a few steps: the depths and heights it reads are kept by the
    // nodes between changes of the trees.
    const char* placeRefusal(CCNode* child);
    // The text placeRefusal gives for a tree that would be too deep.
    static const char* treeDepthRefusal(void);
    // Whether this node is `node` or is held, through holders, below it.
    bool isSelfOrBelow(CCNode* node);
    // Holders above this node (0 for a node without a holder).
    unsigned int getTreeDepth(void);
    // Levels below this node (0 for a node without children).
    unsigned int getSubtreeHeight(void);
    virtual void removeChild(CCNode* child, bool cleanup);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Stamps the child with a new arrival: it moves after its equals.
    virtual void reorderChild(CCNode* child, int zOrder);
    // Sorts by z-order, then order of arrival, when a change asked for it.
    virtual void sortAllChildren(void);
    // Actions and timers of this node and its subtree removed for good.
    virtual void cleanup(void);

    CCNode* getChildByTag(int tag);
    void removeChildByTag(int tag, bool cleanup);
    void removeFromParentAndCleanup(bool cleanup);

    // ---- drawing
    // The node's own drawing; nothing for the base node.
    virtual void draw(void);
    // Draws the subtree: negative z-order children, the node, the others.
    virtual void visit(void);
    // Multiplies the current matrix by the node's transform (and camera).
    void transform(void);
    // The transforms of the ancestors, from the root down.
    void transformAncestors(void);
    // Calls updateTransform on every child (used by batched sprites).
    virtual void updateTransform(void);

    // ---- transforms and conversions
    // Inline, so that a caller that knows the node's class makes it without
    // a call when it is current.
    virtual CCAffineTransform nodeToParentTransform(void)
    {
        if (m_bTransformDirty) {
            makeTransform();
        }
        return m_sTransform;
    }
    virtual CCAffineTransform parentToNodeTransform(void);
    virtual CCAffineTransform nodeToWorldTransform(void);
    virtual CCAffineTransform worldToNodeTransform(void);
    CCPoint convertToNodeSpace(const CCPoint& worldPoint);
    CCPoint convertToWorldSpace(const CCPoint& nodePoint);
    // Relative to the anchor point.
    CCPoint convertToNodeSpaceAR(const CCPoint& worldPoint);
    CCPoint convertToWorldSpaceAR(const CCPoint& nodePoint);
    // The touch's location (GL coordinates) in this node's space.
    CCPoint convertTouchToNodeSpace(CCTouch* touch);
    CCPoint convertTouchToNodeSpaceAR(CCTouch* touch);

    // ---- actions
    // Added paused when the node is not running. Returns the action.
    CCAction* runAction(CCAction* action);
    void stopAllActions(void);
    void stopAction(CCAction* action);
    void stopActionByTag(int tag);
    CCAction* getActionByTag(int tag);
    unsigned int numberOfRunningActions(void);

    // ---- updates and timers, scheduled paused when the node is not running
    void scheduleUpdate(void);
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate(void);
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void unschedule(SEL_SCHEDULE selector);
    void resumeSchedulerAndActions(void);
    void pauseSchedulerAndActions(void);

protected:
    // m_sTransform made from the position, anchor, scale, rotation and skew.
    void makeTransform(void);
    void makeTurnedOrSkewedTransform(void);
    void childrenAlloc(void);
    // Whether adding the child here would make the node drawn below itself.
    bool wouldCloseLoop(CCNode* child);
    // Called whenever getHolder() changes: the kept depths, roots and
    // heights that the change may have made wrong are dropped or mended.
    void holderChanged(void);
    // The depth and root kept for this node brought up to date: walks up to
    // the nearest holder whose own are, then stamps the nodes passed.
    void refreshDepth(void);
    void insertChild(CCNode* child, int z);
    void detachChild(CCNode* child, bool doCleanup);
    // Sends a node event to the installed script engine, if this node
    // records a script type.
    void sendScriptEvent(int nAction);
    // Visits the children as they are now, retained, skipping those that
    // leave this node during the walk.
    template <typename F> void forEachChildSnapshot(F fn);
    template <typename F> void forEachChildWithoutSnapshot(F fn);
    // removeAllChildrenWithCleanup with the room for the children that
    // leave (left: empty, its capacity the children's count) had already.
    void removeAllChildrenInto(std::vector<CCNode*>& left, bool cleanup);
    // Enters the children that are not running, each once, reading the
    // children again after each (used by onEnter once its walk is done). It
    // stops when the enter that began with `serial` no longer stands.
    void enterLateChildren(unsigned int serial);
    // After a child's handler removed this node (or exited it) while it
    // entered: the children that entered meanwhile leave again, unless this
    // node is running by now (it entered again from a handler).
    void leaveStaleEnter();
    // Whether the last enter of this node finished and nothing has exited,
    // removed or entered it since. An onEnter override calls it once its
    // base's onEnter returns: when it is false, a handler changed the node
    // meanwhile and whatever the override would still do for this enter is
    // left undone (the handler's own enter or exit did it, or will).
    bool enterStands() const { return m_bRunning && m_uEnteredAt == m_uStageSerial; }
    // A child that another node still holds while it removes all its
    // children (getHolder) is taken from that node's array before it is added
    // here, so that no two arrays hold it. It lives until the pool drains.
    static void takeFromLeftParent(CCNode* child);

    // What a frame reads and writes for every node it moves or draws comes
    // first, so that a node's share of the frame lies in as few cache lines as
    // the point members allow (a point keeps its coordinates after its object
    // header). Scenes of tens of thousands of sprites no longer fit in the
    // caches: each line here is fetched once when a script moves the node and
    // again when the frame draws it.
    float m_fRotation;
    float m_fScaleX;
    float m_fScaleY;
    float m_fSkewX;
    float m_fSkewY;
    float m_fVertexZ;
    bool m_bVisible;
    bool m_bIgnoreAnchorPointForPosition;
    bool m_bTransformDirty;
    bool m_bInverseDirty;
    CCAffineTransform m_sTransform;
    CCNode* m_pParent;            // not retained
    CCPoint m_obPosition;
    CCPoint m_obAnchorPointInPoints;
    // Read when the node is visited.
    CCArray* m_pChildren;
    CCGridBase* m_pGrid;
    CCCamera* m_pCamera;
    CCGLProgram* m_pShaderProgram;
    int m_nZOrder;
    ccGLServerState m_eGLServerState;
    bool m_bReorderChildDirty;
    bool m_bRunning;
    // Of the kept heights below (here to fill the run of flags: a node that
    // ends 8 bytes earlier lets a sprite's own hot run start a cache line).
    bool m_bHeightKnown;
    // The rest.
    CCPoint m_obAnchorPoint;
    CCSize m_obContentSize;
    int m_nTag;
    void* m_pUserData;            // not owned
    CCObject* m_pUserObject;
    unsigned int m_uOrderOfArrival;
    CCActionManager* m_pActionManager;
    CCScheduler* m_pScheduler;
    CCAffineTransform m_sInverse;
    int m_nScriptHandler;
    int m_eScriptType;
    // Set while a parent that removes all its children still holds this node
    // in its array, after this node has left it (see getHolder).
    CCNode* m_pLeavingParent;     // not retained
    // Counts the changes of this node's place on the stage: each enter that
    // begins, each exit, each change of parent. An enter whose walk finds it
    // changed was overtaken by a handler.
    unsigned int m_uStageSerial;
    // The count at which the last enter that finished began.
    unsigned int m_uEnteredAt;
    // Kept between changes of the trees: the node's depth and the root of its
    // tree, true while m_uDepthStamp equals the count of the changes that
    // move nodes with children. The height of its subtree and how many of
    // its children reach that height (m_uTallChildren), exact while
    // m_bHeightKnown; a node whose height is known has every node below it
    // known too, so a change marks unknown only the holders above it up to
    // the first unknown one. m_pHeightHolder is the holder whose height
    // counts this node (getHolder() as of the last holderChanged).
    unsigned int m_uTreeDepth;
    unsigned int m_uTreeHeight;
    CCNode* m_pTreeRoot;          // not retained
    unsigned long long m_uDepthStamp;
    unsigned int m_uTallChildren;
    // This node's slot among its parent's children (see ChildSlots below).
    unsigned int m_uChildSlot;
    CCNode* m_pHeightHolder;      // not retained
    // The heights above a change: a child whose subtree now counts below
    // this node, or no longer does.
    void heightGained(CCNode* child);
    void heightLost(CCNode* child);
    void heightUnknownUp(void);
    // Finds the children's indexes for indexOfChild (made once a node has
    // many children); each child keeps its slot there.
    struct ChildSlots;
    ChildSlots* m_pChildSlots;
    // Takes the child out of the children array (released), if it is there.
    void dropChild(CCNode* child);
    // The child's place in the children array, holes counted (-1 when it is
    // not there).
    int slotOfChild(CCNode* child);
    // The slots made (if need be) and laid out as the array stands, or none
    // when memory runs out for them.
    void layOutChildSlots(ccArray* arr);
    // The children array settled by an owner's settler other than the
    // slots' (the holes stay): what a look-up by index reads, and one by a
    // tag that more than one child has.
    void settleOwnersOrder(void);
    // The children counted without the holes, the array left as it is.
    unsigned int childrenStanding(void) const;
    // A child of this node (or one leaving it) takes a new tag.
    void childTagChanged(CCNode* child, int tag);

protected:
    // The holes that removed children left in the array closed up. The
    // array keeps another owner's settler (one that closes the holes too).
    void closeChildHoles(void);
    // Called by code that moves children in the array other than by adding
    // and removing them (a sort, an insertion in the middle): the index of
    // the children is laid out again when next used.
    void childrenMoved(void);
};

NS_CC_END

#endif
