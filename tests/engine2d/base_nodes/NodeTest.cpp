/*
 * Tests a scene node: drawing order, transforms, children, life-cycle events, actions and timers,
 * and the look-up of children by index and tag. Nodes, grids and probe actions write short strings
 * into one shared log, so a test can compare a whole sequence of calls. Ownership matters
 * throughout: nodes from named() live until TearDown(), while those from loose() last only as long
 * as the autorelease pool or a parent holds them, and popping the pool in mid-test leaves the
 * parent as sole owner. Two seeded tests at the end compare a parent with a plain list after every
 * step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCCamera.h"
#include "CCDirector.h"
#include "CCGridBase.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCScheduler.h"
#include "CCTouch.h"
#include "ProbeAction.h"
#include "RecordingScriptEngine.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// A node that logs its draw and its destruction under a name.
class NamedNode : public CCNode
{
public:
    // The log is borrowed and must outlive the node. A null log is allowed only for a node that is
    // neither drawn nor updated: the destructor checks for null, draw() and update() do not.
    NamedNode(const std::string& name, Log* log) : m_name(name), m_log(log) {}
    ~NamedNode() override
    {
        if (m_log) m_log->push_back(m_name + ".dies");
    }
    void draw() override
    {
        // The name is logged before the hook runs, so whatever the hook causes to be drawn comes
        // later in the log.
        m_log->push_back(m_name);
        if (onDraw) onDraw();
    }
    void update(float dt) override
    {
        m_log->push_back(m_name + ".update " + std::to_string((int)(dt * 1000)));
    }
    std::function<void()> onDraw;
    std::string m_name;
    Log* m_log;
};

// A grid that logs when the node draws through it.
class RecordingGrid : public CCGridBase
{
public:
    explicit RecordingGrid(Log* log) : m_log(log) {}
    void beforeDraw() override { m_log->push_back("grid.before"); }
    void afterDraw(CCNode*) override { m_log->push_back("grid.after"); }
    Log* m_log;
};

class NodeTest : public ::testing::Test
{
protected:
    // Releases the test's own references first, then empties the pool. Nodes that die here still
    // write to log, which is a member and therefore still alive at this point.
    void TearDown() override
    {
        for (CCNode* n : owned) n->release();
        CCPoolManager::sharedPoolManager()->pop();
    }
    // A node owned by the test for its whole length.
    NamedNode* named(const char* name)
    {
        NamedNode* n = new NamedNode(name, &log);
        n->m_log = &log;
        // One reference belongs to the test, so removal from a parent does not destroy such a node
        // before TearDown().
        owned.push_back(n);
        return n;
    }
    // A node owned only by whoever adds it.
    NamedNode* loose(const char* name)
    {
        NamedNode* n = new NamedNode(name, &log);
        // The only reference goes to the pool. Once the pool is popped, the node lives on only if
        // a parent has retained it.
        n->autorelease();
        return n;
    }
    std::vector<CCNode*> owned;
    Log log;
};

// ---- draw order

TEST_F(NodeTest, NegativeZDrawsBeforeTheParentAndTiesKeepArrival)
{
    // Added as a, b, c, d; drawn by z: b at -1, then the parent itself, then a and c at 0 in the
    // order added, then d at 2. A z of 0 counts as in front of the parent.
    NamedNode* p = named("p");
    p->addChild(loose("a"), 0);
    p->addChild(loose("b"), -1);
    p->addChild(loose("c"), 0);
    p->addChild(loose("d"), 2);
    p->visit();
    EXPECT_EQ((Log{"b", "p", "a", "c", "d"}), log);
}

TEST_F(NodeTest, ReorderingToTheSameZMovesAChildBehindItsEquals)
{
    NamedNode* p = named("p");
    NamedNode* a = loose("a");
    p->addChild(a, 0);
    p->addChild(loose("c"), 0);
    p->addChild(loose("z"), 5);
    // The z does not change, but the call counts as a new arrival, so a moves behind c.
    p->reorderChild(a, 0);
    p->visit();
    EXPECT_EQ((Log{"p", "c", "a", "z"}), log);
    log.clear();
    p->reorderChild(a, -3);
    p->visit();
    EXPECT_EQ((Log{"a", "p", "c", "z"}), log);
}

TEST_F(NodeTest, VisitedNodesSortBeforeLaterArrivalsOfEqualZ)
{
    NamedNode* p = named("p");
    NamedNode *a = loose("a"), *b = loose("b");
    p->addChild(a, 1);
    p->addChild(b, 1);
    EXPECT_GT(b->getOrderOfArrival(), a->getOrderOfArrival());
    p->visit();
    // The visit sorts the children and then sets their arrival numbers to 0. Their order now rests
    // on their places in the array, and whatever arrives later has a higher number and sorts
    // behind them.
    EXPECT_EQ(0u, a->getOrderOfArrival());
    EXPECT_EQ(0u, b->getOrderOfArrival());
    p->addChild(loose("c"), 1);
    p->reorderChild(a, 1); // a now arrives after b (and after c)
    log.clear();
    p->visit();
    EXPECT_EQ((Log{"p", "b", "c", "a"}), log);
}

TEST_F(NodeTest, InvisibleNodeSkipsItsSubtreeAndChildrenAddedWhileDrawingAreVisited)
{
    NamedNode* p = named("p");
    NamedNode* hidden = loose("hidden");
    hidden->addChild(loose("under"));
    p->addChild(hidden);
    hidden->setVisible(false);
    bool once = true;
    // The child is added after p has logged its own draw but while its visit goes on. With z = 1
    // it sorts behind the hidden child and is still reached in the same visit.
    p->onDraw = [&] {
        if (once) p->addChild(loose("late"), 1);
        once = false;
    };
    p->visit();
    EXPECT_EQ((Log{"p", "late"}), log);
}

TEST_F(NodeTest, ActiveGridWrapsTheSubtreeAndTheMatrixStackIsBalanced)
{
    NamedNode* p = named("p");
    p->addChild(loose("c"));
    RecordingGrid* grid = new RecordingGrid(&log);
    p->setGrid(grid);
    EXPECT_EQ(2u, grid->retainCount());
    p->visit();
    EXPECT_EQ((Log{"p", "c"}), log); // inactive: not used
    log.clear();
    grid->setActive(true);
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    // The depth of the stack before the visit; drawing through the grid must leave as many
    // matrices as it found.
    int depth = kmGLGetMatrixStack(KM_GL_MODELVIEW)->item_count;
    p->visit();
    EXPECT_EQ((Log{"grid.before", "p", "c", "grid.after"}), log);
    EXPECT_EQ(depth, kmGLGetMatrixStack(KM_GL_MODELVIEW)->item_count);
    p->setGrid(NULL);
    EXPECT_EQ(1u, grid->retainCount());
    grid->release();
}

// ---- transforms

struct TransformCase
{
    const char* name;
    CCPoint anchor;
    CCSize size;
    CCPoint position;
    float rotation, scaleX, scaleY, skewX, skewY;
    bool ignoreAnchor;
    // Maps (x, y) to (a * x + c * y + tx, b * x + d * y + ty).
    CCAffineTransform expected;
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class TransformTable : public ::testing::TestWithParam<TransformCase> {};

TEST_P(TransformTable, NodeToParentTransform)
{
    const TransformCase& c = GetParam();
    CCNode* n = new CCNode();
    n->setAnchorPoint(c.anchor);
    n->setContentSize(c.size);
    n->setPosition(c.position);
    n->setRotation(c.rotation);
    n->setScaleX(c.scaleX);
    n->setScaleY(c.scaleY);
    n->setSkewX(c.skewX);
    n->setSkewY(c.skewY);
    n->ignoreAnchorPointForPosition(c.ignoreAnchor);
    CCAffineTransform t = n->nodeToParentTransform();
    const float eps = 1e-4f;
    EXPECT_NEAR(c.expected.a, t.a, eps);
    EXPECT_NEAR(c.expected.b, t.b, eps);
    EXPECT_NEAR(c.expected.c, t.c, eps);
    EXPECT_NEAR(c.expected.d, t.d, eps);
    EXPECT_NEAR(c.expected.tx, t.tx, eps);
    EXPECT_NEAR(c.expected.ty, t.ty, eps);

    // The inverse undoes it.
    CCAffineTransform i = n->parentToNodeTransform();
    // The round trip needs a matrix that has an inverse, so no row of the table may use a scale of
    // 0.
    CCPoint p = CCPointApplyAffineTransform(CCPointApplyAffineTransform(ccp(3, -7), t), i);
    EXPECT_NEAR(3.0f, p.x, 1e-3f);
    EXPECT_NEAR(-7.0f, p.y, 1e-3f);
    n->release();
}

// Worked for rotation90: the anchor in points is (50, 25) and must land on (200, 100). A clockwise
// quarter turn takes (x, y) to (y, -x), so the anchor goes to (25, -50), and the translation is
// 200 - 25 = 175 and 100 + 50 = 150. In skewAnchored the anchor (5, 5) goes to (10, 5), hence -10
// and -5.
INSTANTIATE_TEST_SUITE_P(Node, TransformTable, ::testing::Values(
    TransformCase{"identity", ccp(0, 0), CCSizeMake(0, 0), ccp(0, 0), 0, 1, 1, 0, 0, false, {1, 0, 0, 1, 0, 0}},
    TransformCase{"position", ccp(0, 0), CCSizeMake(10, 10), ccp(10, 20), 0, 1, 1, 0, 0, false, {1, 0, 0, 1, 10, 20}},
    // Rotation turns clockwise: 90 degrees about the centre of 100 x 50.
    TransformCase{"rotation90", ccp(0.5f, 0.5f), CCSizeMake(100, 50), ccp(200, 100), 90, 1, 1, 0, 0, false,
                  {0, -1, 1, 0, 175, 150}},
    TransformCase{"scaleAboutCentre", ccp(0.5f, 0.5f), CCSizeMake(10, 10), ccp(0, 0), 0, 2, 3, 0, 0, false,
                  {2, 0, 0, 3, -10, -15}},
    // The lower-left corner sits at the position, whatever the anchor.
    TransformCase{"ignoreAnchor", ccp(0.5f, 0.5f), CCSizeMake(100, 50), ccp(10, 10), 0, 1, 1, 0, 0, true,
                  {1, 0, 0, 1, 10, 10}},
    TransformCase{"skewX45", ccp(0, 0), CCSizeMake(10, 10), ccp(0, 0), 0, 1, 1, 45, 0, false, {1, 0, 1, 1, 0, 0}},
    TransformCase{"skewAnchored", ccp(0.5f, 0.5f), CCSizeMake(10, 10), ccp(0, 0), 0, 1, 1, 45, 0, false,
                  {1, 0, 1, 1, -10, -5}}
), [](const ::testing::TestParamInfo<TransformCase>& i) { return std::string(i.param.name); });

TEST_F(NodeTest, SettersDirtyTheCachedTransformAndEqualValuesChangeNothing)
{
    NamedNode* n = named("n");
    n->setContentSize(CCSizeMake(100, 50));
    n->setAnchorPoint(ccp(0.5f, 0.5f));
    EXPECT_EQ(50.0f, n->getAnchorPointInPoints().x);
    EXPECT_EQ(25.0f, n->getAnchorPointInPoints().y);
    // Asking for the transform here makes the node cache it, so the setters that follow have a
    // cached value to make out of date.
    EXPECT_NEAR(-50.0f, n->nodeToParentTransform().tx, 1e-5f);
    n->setPositionX(7);
    n->setPositionY(9);
    CCAffineTransform t = n->nodeToParentTransform();
    EXPECT_NEAR(-43.0f, t.tx, 1e-5f);
    EXPECT_NEAR(-16.0f, t.ty, 1e-5f);
    float x = 0, y = 0;
    n->getPosition(&x, &y);
    EXPECT_EQ(7.0f, x);
    EXPECT_EQ(9.0f, y);
    EXPECT_EQ(&n->getPositionLua(), &n->getPosition());
    n->setScale(2.0f);
    EXPECT_EQ(2.0f, n->getScale());
    EXPECT_NEAR(2.0f, n->nodeToParentTransform().a, 1e-6f);
    n->setVertexZ(4.0f); // only stored
    EXPECT_EQ(4.0f, n->getVertexZ());
    // A bounding box in the parent's space, scale and anchor included.
    CCRect box = n->boundingBox();
    // At scale 2 the anchor lies (100, 50) from the corner, so the box starts at 7 - 100 = -93 and
    // 9 - 50 = -41.
    EXPECT_NEAR(-93.0f, box.origin.x, 1e-4f);
    EXPECT_NEAR(-41.0f, box.origin.y, 1e-4f);
    EXPECT_NEAR(200.0f, box.size.width, 1e-4f);
    EXPECT_NEAR(100.0f, box.size.height, 1e-4f);
}

// A node whose setPosition(point) moves another node through the (x, y) form
// before it stores its own point.
class FollowedNode : public CCNode
{
public:
    CCNode* follower = nullptr;
    using CCNode::setPosition;
    // An override hides the base class's (x, y) form by name; the using declaration above keeps it
    // callable on this type, as leader->setPosition(10, 20) needs.
    void setPosition(const CCPoint& p) override
    {
        if (follower) {
            // The nested calls run while p is still to be stored. If the (x, y) form kept its
            // point in a place shared by all nodes and passed on a reference to it, p would now
            // hold the follower's point.
            follower->setPosition(p.x + 1, p.y + 1);
            follower->setPositionX(p.x + 2);
        }
        CCNode::setPosition(p);
    }
};

TEST_F(NodeTest, PositionFormsReachTheOverrideAndNestedMovesKeepEachPoint)
{
    FollowedNode* leader = new FollowedNode();
    FollowedNode* follower = new FollowedNode();
    leader->follower = follower;
    leader->setPosition(10, 20);
    EXPECT_EQ(10.0f, leader->getPositionX());
    EXPECT_EQ(20.0f, leader->getPositionY());
    EXPECT_EQ(12.0f, follower->getPositionX());
    EXPECT_EQ(21.0f, follower->getPositionY());
    // Setting y alone arrives at the override as the full point (10, 5), so the follower moves to
    // (12, 6).
    leader->setPositionY(5);
    EXPECT_EQ(10.0f, leader->getPositionX());
    EXPECT_EQ(5.0f, leader->getPositionY());
    EXPECT_EQ(12.0f, follower->getPositionX());
    EXPECT_EQ(6.0f, follower->getPositionY());
    leader->release();
    follower->release();
}

TEST_F(NodeTest, WorldAndNodeSpaceConversionsRoundTripThroughNestedNodes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    NamedNode* root = named("root");
    CCNode* parent = root;
    std::vector<CCNode*> chain;
    for (int i = 0; i < 4; ++i) {
        CCNode* n = CCNode::create();
        n->setContentSize(CCSizeMake(20 + i, 10));
        n->setAnchorPoint(ccp(0.25f * i, 0.5f));
        n->setPosition(ccp(u(rng), u(rng)));
        n->setRotation(u(rng));
        n->setScaleX(1.0f + 0.1f * i);
        // Scales run from 0.5 to 1.1 in y and from 1.0 to 1.3 in x; none may be 0, as the way into
        // node space needs the inverse.
        n->setScaleY(0.5f + 0.2f * i);
        n->setSkewX(i == 2 ? 10.0f : 0.0f);
        parent->addChild(n);
        parent = n;
        chain.push_back(n);
    }
    for (int k = 0; k < 20; ++k) {
        CCPoint p = ccp(u(rng), u(rng));
        for (CCNode* n : chain) {
            CCPoint back = n->convertToWorldSpace(n->convertToNodeSpace(p));
            EXPECT_NEAR(p.x, back.x, 2e-3f);
            EXPECT_NEAR(p.y, back.y, 2e-3f);
            CCPoint backAR = n->convertToWorldSpaceAR(n->convertToNodeSpaceAR(p));
            EXPECT_NEAR(p.x, backAR.x, 2e-3f);
            EXPECT_NEAR(p.y, backAR.y, 2e-3f);
        }
    }
    // A child at (10, 0) of a parent turned 90 degrees at (100, 100).
    NamedNode* a = named("a");
    a->setPosition(ccp(100, 100));
    a->setRotation(90);
    CCNode* b = CCNode::create();
    b->setPosition(ccp(10, 0));
    a->addChild(b);
    // Turned clockwise by 90 degrees, the parent's x axis points down, so (10, 0) lies 10 below
    // (100, 100), at (100, 90).
    CCPoint w = b->convertToWorldSpace(ccp(0, 0));
    EXPECT_NEAR(100.0f, w.x, 1e-4f);
    EXPECT_NEAR(90.0f, w.y, 1e-4f);
    CCPoint local = b->convertToNodeSpace(ccp(100, 90));
    EXPECT_NEAR(0.0f, local.x, 1e-4f);
    EXPECT_NEAR(0.0f, local.y, 1e-4f);
    CCPoint ar = a->convertToNodeSpaceAR(ccp(100, 100));
    EXPECT_NEAR(0.0f, ar.x, 1e-4f);

    // A touch's location comes in view coordinates (y down); the director
    // turns it into GL coordinates first.
    CCTouch* touch = new CCTouch();
    CCPoint inView = CCDirector::sharedDirector()->convertToUI(ccp(100, 90));
    touch->setTouchInfo(0, inView.x, inView.y);
    CCPoint t = b->convertTouchToNodeSpace(touch);
    EXPECT_NEAR(0.0f, t.x, 1e-4f);
    EXPECT_NEAR(0.0f, t.y, 1e-4f);
    // With a size and a centred anchor, b's position now marks its middle and no longer its
    // corner, so it is the anchor-relative form that gives (0, 0) for the same touch.
    b->setContentSize(CCSizeMake(4, 6));
    b->setAnchorPoint(ccp(0.5f, 0.5f));
    t = b->convertTouchToNodeSpaceAR(touch);
    EXPECT_NEAR(0.0f, t.x, 1e-4f);
    EXPECT_NEAR(0.0f, t.y, 1e-4f);
    touch->release();
}

TEST_F(NodeTest, TransformPutsVertexZAndTheCameraOnTheModelView)
{
    NamedNode* n = named("n");
    n->setPosition(ccp(5, 6));
    n->setVertexZ(3.0f);
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    n->transform();
    kmMat4 m;
    // The matrix is stored by columns, so elements 12, 13 and 14 are its translation in x, y and
    // z.
    kmGLGetMatrix(KM_GL_MODELVIEW, &m);
    EXPECT_EQ(5.0f, m.mat[12]);
    EXPECT_EQ(6.0f, m.mat[13]);
    EXPECT_EQ(3.0f, m.mat[14]);

    // A camera at (0, 0, 10) looking at the anchor: translate (ax, ay),
    // look-at (a translation by -10 in z), translate back.
    n->setVertexZ(0.0f);
    n->setContentSize(CCSizeMake(20, 20));
    n->setAnchorPoint(ccp(0.5f, 0.5f));
    n->getCamera()->setEyeXYZ(0, 0, 10);
    // transform() multiplies onto the current matrix, so each measurement starts from the
    // identity.
    kmGLLoadIdentity();
    n->transform();
    kmGLGetMatrix(KM_GL_MODELVIEW, &m);
    // The anchor is (10, 10) in points: 5 - 10 = -5 and 6 - 10 = -4. The camera's shift to the
    // anchor and back cancels out in x and y and leaves only its -10 in z.
    EXPECT_NEAR(-5.0f, m.mat[12], 1e-5f);
    EXPECT_NEAR(-4.0f, m.mat[13], 1e-5f);
    EXPECT_NEAR(-10.0f, m.mat[14], 1e-5f);
    EXPECT_EQ(n->getCamera(), n->getCamera());

    // With an active grid the camera is left to the grid.
    RecordingGrid* grid = new RecordingGrid(&log);
    grid->setActive(true);
    n->setGrid(grid);
    grid->release();
    kmGLLoadIdentity();
    n->transform();
    kmGLGetMatrix(KM_GL_MODELVIEW, &m);
    // The camera set above would still give -10 here if it were applied.
    EXPECT_EQ(0.0f, m.mat[14]);
    // Leaves the global matrix at the identity for whatever test runs next.
    kmGLLoadIdentity();
}

// ---- children

TEST_F(NodeTest, ChildrenByTagAndRemoval)
{
    NamedNode* p = named("p");
    EXPECT_EQ(0u, p->getChildrenCount());
    // A node that has had no child has no children array at all, so callers must allow for null.
    EXPECT_EQ(nullptr, p->getChildren());
    NamedNode *a = loose("a"), *b = loose("b"), *c = loose("c");
    p->addChild(a, 0, 1);
    b->setTag(2);
    p->addChild(b, 3);
    c->_setZOrder(-2);
    c->setTag(1);
    // Without further arguments, addChild() takes the z and tag the child already has, here -2 and
    // 1. Two children now share tag 1.
    p->addChild(c);
    EXPECT_EQ(2, b->getTag());
    EXPECT_EQ(-2, c->getZOrder());
    EXPECT_EQ(a, p->getChildByTag(1)); // the first in the array
    EXPECT_EQ(nullptr, p->getChildByTag(9));
    EXPECT_EQ(p, a->getParent());
    CCPoolManager::sharedPoolManager()->pop(); // only the parent holds them now

    p->removeChildByTag(9, true); // nothing
    // A node that is not a child is ignored, as is an unknown tag; neither call adds to the log.
    p->removeChild(named("stranger"), true);
    p->removeChildByTag(2, true);
    EXPECT_EQ((Log{"b.dies"}), log);
    // The parent held the last reference, so a is destroyed within this call and must not be used
    // after it.
    a->removeFromParentAndCleanup(true);
    EXPECT_EQ((Log{"b.dies", "a.dies"}), log);
    p->removeAllChildrenWithCleanup(true);
    EXPECT_EQ((Log{"b.dies", "a.dies", "c.dies"}), log);
    EXPECT_EQ(0u, p->getChildrenCount());
}

TEST_F(NodeTest, DestroyedParentLeavesItsChildrenWithoutAParent)
{
    NamedNode* p = new NamedNode("p", &log);
    NamedNode* c = named("c");
    p->addChild(c);
    // c is owned by the test and outlives p, so its parent pointer must be cleared or it would
    // point to freed memory.
    p->release();
    EXPECT_EQ(Log{"p.dies"}, log);
    EXPECT_EQ(nullptr, c->getParent());
    CCPoolManager::sharedPoolManager()->pop(); // the children array was autoreleased
    EXPECT_EQ(1u, c->retainCount());
}

TEST_F(NodeTest, UserObjectShaderAndPlainProperties)
{
    NamedNode* n = named("n");
    CCNode* o = CCNode::create();
    n->setUserObject(o);
    EXPECT_EQ(2u, o->retainCount());
    n->setUserObject(o);
    EXPECT_EQ(2u, o->retainCount());
    n->setUserObject(NULL);
    EXPECT_EQ(1u, o->retainCount());
    int data = 0;
    n->setUserData(&data);
    EXPECT_EQ(&data, n->getUserData());
    EXPECT_EQ(CC_GL_BLEND, n->getGLServerState());
    EXPECT_EQ(kCCNodeTagInvalid, n->getTag());
    n->setTag(12);
    EXPECT_STREQ("<CCNode | Tag = 12>", n->description());
    EXPECT_EQ(CCDirector::sharedDirector()->getActionManager(), n->getActionManager());
    EXPECT_EQ(CCDirector::sharedDirector()->getScheduler(), n->getScheduler());
}

// ---- life cycle and scripts

class NodeScriptTest : public NodeTest
{
protected:
    // Records "name:event" for each node event while the node is alive, then
    // runs the test's handler, as a script handler would run.
    void SetUp() override
    {
        engine->setHook([this](const ScriptCall& c) {
            if (c.op != "executeNodeEvent") return;
            // The script call carries the node as a plain pointer, so it is cast back to CCNode
            // first and only then, with a check, to NamedNode. Other nodes are recorded as "?" and
            // run no handler.
            NamedNode* n = dynamic_cast<NamedNode*>(static_cast<CCNode*>(const_cast<void*>(c.objects[0])));
            // Recorded before the handler runs, so events that the handler causes stand after the
            // one that set it off.
            m_events.push_back((n ? n->m_name : std::string("?")) + ":" + std::to_string(c.ints[0]));
            if (m_handler && n) m_handler(n, (int)c.ints[0]);
        });
    }
    Log events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    void onEvent(std::function<void(NamedNode*, int)> fn) { m_handler = std::move(fn); }
    // A member, so the engine is in place before a test body creates its first node; a node made
    // earlier would send no events, as the NodeScriptless test shows.
    ScopedScriptEngine engine;
    Log m_events;
    std::function<void(NamedNode*, int)> m_handler;
};

TEST_F(NodeScriptTest, ChildrenEnterBeforeTheirParentAndExitAfterIt)
{
    NamedNode* p = named("p");
    NamedNode* a = loose("a");
    a->addChild(loose("a1"));
    p->addChild(a);
    p->addChild(loose("b"));
    p->onEnter();
    p->onEnterTransitionDidFinish();
    EXPECT_TRUE(p->isRunning());
    EXPECT_TRUE(a->isRunning());
    // 0 is enter, 1 exit and 4 clean-up; the transition calls leave no record here. Enter is sent
    // once a node's children have entered, while exit and clean-up go to the node before its
    // children.
    EXPECT_EQ((Log{"a1:0", "a:0", "b:0", "p:0"}), events());
    clearEvents();
    p->onExitTransitionDidStart();
    p->onExit();
    EXPECT_FALSE(a->isRunning());
    EXPECT_EQ((Log{"p:1", "a:1", "a1:1", "b:1"}), events());
    clearEvents();
    p->cleanup();
    EXPECT_EQ((Log{"p:4", "a:4", "a1:4", "b:4"}), events());
}

TEST_F(NodeScriptTest, HandlerIdsAreReleasedWhenReplacedAndWhenTheNodeDies)
{
    NamedNode* n = new NamedNode("n", &log);
    // Replacing 5 with 6 gives 5 back to the engine at once; 6 is given back when the node dies.
    n->registerScriptHandler(5);
    n->registerScriptHandler(6);
    EXPECT_EQ(6, n->getScriptHandler());
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(5, engine->last("removeScriptHandler").ints[0]);
    n->release();
    EXPECT_EQ(6, engine->last("removeScriptHandler").ints[0]);
}

TEST(NodeScriptless, NodeMadeBeforeAnEngineIsInstalledSendsNoEvents)
{
    // Made while no engine is installed. The later engine gets no events from this node, even
    // after a handler is registered.
    CCNode* n = new CCNode();
    ScopedScriptEngine engine;
    n->registerScriptHandler(3);
    n->onEnter();
    n->onExit();
    n->cleanup();
    EXPECT_EQ(0u, engine->count("executeNodeEvent"));
    n->release();
}

TEST_F(NodeScriptTest, EnterHandlerThatRemovesItselfOrASiblingIsSafe)
{
    NamedNode* p = named("p");
    NamedNode *a = loose("a"), *b = loose("b"), *c = loose("c");
    p->addChild(a);
    p->addChild(b);
    p->addChild(c);
    CCPoolManager::sharedPoolManager()->pop(); // the parent holds the only reference
    // The handlers change the list that onEnter() is walking: a removes c before c is reached, and
    // b removes itself from inside its own event, although the parent held its only lasting
    // reference.
    onEvent([&](NamedNode* n, int ev) {
        if (ev != kCCNodeOnEnter) return;
        if (n == a) p->removeChild(c, true); // a later sibling
        if (n == b) p->removeChild(b, true); // itself
    });
    p->onEnter();
    // The parent is not running yet during its children's enter, so the
    // removed ones get their cleanup but no exit; c never enters. Both die
    // once the walk is over.
    EXPECT_EQ((Log{"a:0", "c:4", "b:0", "b:4", "p:0"}), events());
    EXPECT_EQ(1u, p->getChildrenCount());
    EXPECT_EQ((Log{"b.dies", "c.dies"}), log);
}

TEST_F(NodeScriptTest, ExitHandlerThatRemovesASiblingDuringRemoveAllIsSafe)
{
    NamedNode* p = named("p");
    NamedNode *a = loose("a"), *b = loose("b"), *c = loose("c");
    p->addChild(a);
    p->addChild(b);
    p->addChild(c);
    CCPoolManager::sharedPoolManager()->pop();
    p->onEnter();
    clearEvents();
    NamedNode* late = nullptr;
    onEvent([&](NamedNode* n, int ev) {
        if (ev == kCCNodeOnExit && n == a) {
            p->removeChild(b, true);
            late = loose("late");
            p->addChild(late); // arrives during the walk: stays
        }
    });
    p->removeAllChildrenWithCleanup(true);
    // b is removed by the handler and gets its exit and clean-up there, once, and not again from
    // the walk. late enters at once, since p is running, and stays because the walk covers only
    // the children present when it began.
    EXPECT_EQ((Log{"a:1", "b:1", "b:4", "late:0", "a:4", "c:1", "c:4"}), events());
    ASSERT_EQ(1u, p->getChildrenCount());
    EXPECT_EQ(late, p->getChildren()->objectAtIndex(0));
    EXPECT_EQ((Log{"b.dies", "a.dies", "c.dies"}), log);
}

TEST_F(NodeScriptTest, ExitHandlerThatRemovesItsOwnNodeAgainIsSafe)
{
    NamedNode* p = named("p");
    NamedNode* a = loose("a");
    p->addChild(a);
    CCPoolManager::sharedPoolManager()->pop();
    p->onEnter();
    clearEvents();
    onEvent([&](NamedNode* n, int ev) {
        if (ev == kCCNodeOnExit && n == a) a->removeFromParentAndCleanup(true);
    });
    p->removeChild(a, true);
    // One exit, one clean-up and one death: the nested removal must not repeat what the outer one
    // is doing.
    EXPECT_EQ((Log{"a:1", "a:4"}), events());
    EXPECT_EQ((Log{"a.dies"}), log);
}

// ---- actions and timers through the node

TEST_F(NodeTest, ActionsAndTimersWaitUntilTheNodeRuns)
{
    CCScheduler* s = CCDirector::sharedDirector()->getScheduler();
    NamedNode* p = named("p");
    NamedNode* c = loose("c");
    p->addChild(c);
    ProbeAction* a = ProbeAction::create("a", 1.0f, &log);
    // The action starts at once, as the log shows, but stays paused while the node is not running.
    c->runAction(a);
    c->scheduleUpdate();
    s->update(0.1f);
    EXPECT_EQ(Log{"a.start"}, log);
    EXPECT_EQ(1u, c->numberOfRunningActions());

    p->onEnter(); // the child enters and resumes
    // The first step of the action reports 0 whatever the time passed; the update timer gets the
    // full 0.25 s.
    s->update(0.25f);
    EXPECT_EQ((Log{"a.start", "a.update 0", "c.update 250"}), log);

    // Removed without cleanup: paused but kept, and resumed elsewhere.
    p->removeChild(c, false);
    s->update(0.25f);
    // The pool still holds c, so leaving p does not destroy it, and the log stays at three entries
    // while it is paused.
    EXPECT_EQ(3u, log.size());
    NamedNode* q = named("q");
    q->onEnter();
    q->addChild(c);
    s->update(0.25f);
    // The action goes on where it was: at 0.25 of its one second, with nothing added for the time
    // spent paused.
    EXPECT_EQ((Log{"a.start", "a.update 0", "c.update 250", "a.update 0.25", "c.update 250"}), log);

    // Clean-up removes them for good: the action is stopped.
    q->removeChild(c, true);
    EXPECT_EQ("a.stop", log.back());
    EXPECT_EQ(0u, c->numberOfRunningActions());
    s->update(0.25f);
    EXPECT_EQ("a.stop", log.back());
}

TEST_F(NodeTest, StoppingActionsByObjectAndTagStopsThem)
{
    NamedNode* n = named("n");
    n->onEnter();
    ProbeAction* a = ProbeAction::create("a", 1.0f, &log);
    ProbeAction* b = ProbeAction::create("b", 1.0f, &log);
    b->setTag(4);
    EXPECT_EQ(a, n->runAction(a));
    n->runAction(b);
    EXPECT_EQ(b, n->getActionByTag(4));
    n->stopActionByTag(4);
    n->stopAction(a);
    EXPECT_EQ((Log{"a.start", "b.start", "b.stop", "a.stop"}), log);
    n->runAction(ProbeAction::create("c", 1.0f, &log));
    n->stopAllActions();
    EXPECT_EQ("c.stop", log.back());
    n->onExit();
}

TEST_F(NodeTest, AnotherActionManagerOrSchedulerTakesOverCleanly)
{
    NamedNode* n = named("n");
    n->onEnter();
    n->runAction(ProbeAction::create("a", 1.0f, &log));
    n->scheduleUpdate();
    CCActionManager* m = new CCActionManager();
    // The node's running actions are stopped when the manager is replaced; they do not move to the
    // new one.
    n->setActionManager(m);
    EXPECT_EQ("a.stop", log.back());
    EXPECT_EQ(m, n->getActionManager());
    m->release();
    CCScheduler* s = new CCScheduler();
    n->setScheduler(s);
    s->release();
    // The old scheduler must no longer reach the node: an update from it would add a line to the
    // log.
    CCDirector::sharedDirector()->getScheduler()->update(0.5f);
    EXPECT_EQ("a.stop", log.back());
    n->scheduleUpdate();
    s->update(0.5f);
    EXPECT_EQ("n.update 500", log.back());
    n->cleanup();
}

// ---- broken preconditions

TEST(NodeDeathTest, NamedPreconditions)
{
    // The threadsafe style runs each death test in a fresh process that repeats the test from its
    // start, so the nodes below are built anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCNode* p = new CCNode();
    CCNode* c = new CCNode();
    p->addChild(c);
    CCNode* q = new CCNode();
    // The patterns are the text of the failed conditions, so they change with that text, down to
    // its spacing ("interval >=0"). __null is what NULL becomes there under GCC and Clang.
    EXPECT_DEATH(p->addChild(NULL), "child != __null");
    EXPECT_DEATH(q->addChild(c), "child->m_pParent == __null");
    EXPECT_DEATH(p->getChildByTag(kCCNodeTagInvalid), "aTag != kCCNodeTagInvalid");
    EXPECT_DEATH(p->removeChildByTag(kCCNodeTagInvalid, true), "tag != kCCNodeTagInvalid");
    EXPECT_DEATH(p->runAction(NULL), "action != __null");
    EXPECT_DEATH(p->stopActionByTag(kCCActionTagInvalid), "tag != kCCActionTagInvalid");
    EXPECT_DEATH(p->schedule(schedule_selector(CCNode::update), -1.0f, 0, 0), "interval >=0");
    p->setScaleX(2.0f);
    EXPECT_DEATH(p->getScale(), "m_fScaleX == m_fScaleY");
    c->release();
    p->release();
    q->release();
}

// Children added, removed (by node, by tag, from the child, all at once),
// moved between two parents, re-sorted and given new tags, seeded: each
// parent's children are those of a list that a removal walks, in the same
// order, every node's index in each parent is its place in that list, and
// the child found by a tag is the first of that tag in the list. The
// children array is read only now and then, so that the holes removals
// leave stay open between the other checks.
TEST_F(NodeTest, RandomRemovalsLeaveTheChildrenOfAListWalkedPerRemoval)
{
    const int kNodes = 90;  // enough for the children's index to be kept
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        NamedNode* parents[2] = {named("p"), named("q")};
        std::vector<NamedNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(named("n"));
            // These nodes die without a log entry. draw() does not check for a null log, so this
            // test must not visit the parents.
            nodes.back()->m_log = nullptr;
        }
        std::vector<CCNode*> lists[2];
        auto listed = [&](int k, CCNode* n) { return std::find(lists[k].begin(), lists[k].end(), n); };
        // A node has one parent at most, so taking it out of both lists is the same as taking it
        // out of its own; null or an unlisted node changes nothing.
        auto drop = [&](CCNode* n) {
            for (auto& l : lists) {
                l.erase(std::remove(l.begin(), l.end(), n), l.end());
            }
        };
        for (int step = 0; step < 600; ++step) {
            const int k = (int)(rng() % 2);
            NamedNode* n = nodes[rng() % kNodes];
            const unsigned int what = rng() % 23;
            // 23 equal chances: 8 to add, 5 to remove through a parent, 2 to leave through the
            // child, 2 to remove by tag, 2 to sort, 1 that clears a parent one time in eight, and
            // 3 to change a tag.
            if (what >= 20) {
                n->setTag((int)(rng() % 7) + 1);
            } else if (what < 8) {
                if (!n->getParent()) {
                    parents[k]->addChild(n, (int)(rng() % 5), (int)(rng() % 7) + 1);
                    lists[k].push_back(n);
                }
            } else if (what < 13) {
                // n may belong to the other parent or to none; the call must then do nothing, so
                // the list changes only if it holds n.
                parents[k]->removeChild(n, rng() % 2 == 0);
                if (listed(k, n) != lists[k].end()) {
                    drop(n);
                }
            } else if (what < 15) {
                n->removeFromParentAndCleanup(true);
                drop(n);
            } else if (what < 17) {
                const int tag = (int)(rng() % 7) + 1;
                // Looked up before the removal, since afterwards the tag would find the next child
                // or none.
                CCNode* tagged = parents[k]->getChildByTag(tag);
                parents[k]->removeChildByTag(tag, true);
                drop(tagged);
            } else if (what < 19) {
                if (n->getParent() == parents[k]) {
                    parents[k]->reorderChild(n, (int)(rng() % 5));
                }
                parents[k]->sortAllChildren();
                // The sort is not under test: the list takes its order.
                std::vector<CCNode*> sorted;
                for (int i = 0; i < (int)parents[k]->getChildrenCount(); ++i) {
                    sorted.push_back((CCNode*)parents[k]->getChildren()->objectAtIndex(i));
                }
                ASSERT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), lists[k].begin(), lists[k].end()));
                lists[k] = sorted;
            } else if (rng() % 8 == 0) {
                parents[k]->removeAllChildrenWithCleanup(true);
                lists[k].clear();
            }
            const bool readAll = step % 5 == 0;
            for (int j = 0; j < 2; ++j) {
                ASSERT_EQ(lists[j].size(), parents[j]->getChildrenCount()) << "seed " << seed << " step " << step;
                for (int tag = 1; tag <= 7; ++tag) {
                    auto first = std::find_if(lists[j].begin(), lists[j].end(),
                                              [tag](CCNode* m) { return m->getTag() == tag; });
                    ASSERT_EQ(first == lists[j].end() ? nullptr : *first, parents[j]->getChildByTag(tag))
                        << "tag " << tag << " seed " << seed << " step " << step;
                }
                for (size_t i = 0; i < lists[j].size(); ++i) {
                    ASSERT_EQ((int)i, parents[j]->indexOfChild(lists[j][i])) << "seed " << seed << " step " << step;
                }
                if (!readAll) {
                    continue;
                }
                for (size_t i = 0; i < lists[j].size(); ++i) {
                    ASSERT_EQ(lists[j][i], parents[j]->getChildren()->objectAtIndex((unsigned int)i))
                        << "seed " << seed << " step " << step;
                }
                for (NamedNode* m : nodes) {
                    auto at = listed(j, m);
                    // Nodes that are not children must give -1, also those held by the other
                    // parent.
                    ASSERT_EQ(at == lists[j].end() ? -1 : (int)(at - lists[j].begin()), parents[j]->indexOfChild(m))
                        << "seed " << seed << " step " << step;
                }
            }
        }
    }
}

// Children of one parent grown and shrunk across the size where their
// index is kept and past the room it was laid out with (the array read in
// between, which closes the holes), with removals from draws, tag look-ups,
// new tags and moves to another parent: after every step the parent's
// children are a list's, by count, index, first child per tag and whether it
// holds each node.
TEST_F(NodeTest, ChildrenGrownPastTheRoomOfTheirIndexMatchAList)
{
    const int kNodes = 220;
    for (unsigned int seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        NamedNode* p = named("p");
        NamedNode* q = named("q");
        std::vector<NamedNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(named("n"));
            // Unlike in the test above, these nodes are drawn by p->visit(), and draw() needs a
            // log.
            nodes.back()->m_log = &log;
        }
        std::vector<CCNode*> list;
        auto drop = [&](CCNode* n) { list.erase(std::remove(list.begin(), list.end(), n), list.end()); };
        for (int step = 0; step < 1500; ++step) {
            // Phases of growth and of shrinking, so that the count crosses
            // the index's threshold and its room both ways.
            const bool growing = (step / 150) % 2 == 0;
            NamedNode* n = nodes[rng() % kNodes];
            const unsigned int what = rng() % 20;
            // The odds swap with the phase: 9 in 20 to add and 3 to remove while growing, 3 and 9
            // while shrinking. With 150 steps to a phase, 1500 steps make five of each.
            if (what < (growing ? 9u : 3u)) {
                // Now and then a burst: more children than the index has
                // room for since it was last laid out.
                for (int k = rng() % 8 == 0 ? 60 : 1; k > 0; --k, n = nodes[rng() % kNodes]) {
                    // Draws that hit a node with a parent are skipped, so a burst adds at most 60
                    // children, and fewer as more nodes are taken.
                    if (!n->getParent()) {
                        p->addChild(n, (int)(rng() % 5) - 2, (int)(rng() % 9) + 1);
                        list.push_back(n);
                    }
                }
            } else if (what < 12) {
                if (rng() % 2) {
                    p->removeChild(n, rng() % 2 == 0);
                    // A node held by q still has a parent here and is not in the list; for a node
                    // that had no parent to begin with, drop() finds nothing.
                    if (n->getParent() == nullptr) drop(n);
                } else if (n->getParent() == p) {
                    n->removeFromParentAndCleanup(true);
                    drop(n);
                }
            } else if (what < 13) {
                const int tag = (int)(rng() % 9) + 1;
                drop(p->getChildByTag(tag));
                p->removeChildByTag(tag, rng() % 2 == 0);
            } else if (what < 14) {
                n->setTag((int)(rng() % 9) + 1);
            } else if (what < 15) {
                if (n->getParent() == p) {
                    // Moved to another parent and back after it.
                    n->retain();
                    n->removeFromParentAndCleanup(false);
                    q->addChild(n);
                    n->release();
                    drop(n);
                    // About half of the moved nodes return at the end of p's children with a new
                    // tag. The others stay with q until the seed ends, so fewer and fewer are free
                    // for p.
                    if (rng() % 2) {
                        q->removeChild(n, true);
                        p->addChild(n, 0, (int)(rng() % 9) + 1);
                        list.push_back(n);
                    }
                }
            } else if (what < 16) {
                // The array read: the holes close, the slots are renumbered.
                ASSERT_EQ(list.size(), p->getChildren() ? p->getChildren()->count() : 0u);
            } else if (what < 18) {
                if (n->getParent() == p) p->reorderChild(n, (int)(rng() % 5) - 2);
                if (rng() % 2) {
                    // A child removes a sibling as it draws.
                    NamedNode* victim = nodes[rng() % kNodes];
                    bool done = false;
                    // Changes the children while p's visit walks them. victim can be n itself, and
                    // if n is not a child of p the hook does not run; the list is changed in the
                    // same step as the parent.
                    n->onDraw = [&, victim]() {
                        if (!done && victim->getParent() == p) {
                            done = true;
                            p->removeChild(victim, true);
                            drop(victim);
                        }
                    };
                    log.clear();
                    p->visit();
                    // The hook refers to done, which ends with this block, so it must not stay on
                    // the node.
                    n->onDraw = nullptr;
                } else {
                    p->sortAllChildren();
                }
                // The sort is not under test: the list takes its order.
                std::vector<CCNode*> sorted;
                CCObject* child;
                CCARRAY_FOREACH(p->getChildren(), child) {
                    sorted.push_back((CCNode*)child);
                }
                ASSERT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), list.begin(), list.end()))
                    << "seed " << seed << " step " << step;
                list = sorted;
            } else if (what == 18 && rng() % 6 == 0) {
                p->removeAllChildrenWithCleanup(rng() % 2 == 0);
                list.clear();
            }
            ASSERT_EQ(list.size(), p->getChildrenCount()) << "seed " << seed << " step " << step;
            for (int tag = 1; tag <= 9; ++tag) {
                auto first = std::find_if(list.begin(), list.end(), [tag](CCNode* m) { return m->getTag() == tag; });
                ASSERT_EQ(first == list.end() ? nullptr : *first, p->getChildByTag(tag))
                    << "tag " << tag << " seed " << seed << " step " << step;
            }
            // Read now and then only: a look-up of a child beyond the
            // index's room lays it out again.
            if (step % 10 != 9) {
                continue;
            }
            for (NamedNode* m : nodes) {
                auto at = std::find(list.begin(), list.end(), m);
                ASSERT_EQ(at == list.end() ? -1 : (int)(at - list.begin()), p->indexOfChild(m))
                    << "seed " << seed << " step " << step;
                ASSERT_EQ(at != list.end(), p->holdsChild(m)) << "seed " << seed << " step " << step;
            }
        }
        // Empties both parents before the next seed; the nodes stay owned by the test until
        // TearDown().
        p->removeAllChildrenWithCleanup(true);
        q->removeAllChildrenWithCleanup(true);
    }
}

} // namespace
