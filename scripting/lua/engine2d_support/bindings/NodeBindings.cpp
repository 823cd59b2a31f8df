/*
 * Answers, ahead of the engine call, whether a node may be placed, removed, drawn or read as a
 * script asks. The depth checks share one sum: the parent's depth, plus one, plus the height of
 * what goes below it, refused once it reaches kCCNodeMaxTreeDepth. Checks that are given the Lua
 * state return true or raise a Lua error with the reason; those without it hand a plain bool back
 * to the caller. They read the tree as it stands, so they must run before the change they guard. A
 * scroll view is swapped for its container by placeFor before depths are measured.
 */
#include "NodeBindings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LuaBindingSupport.h"
#include "CCBatchDrawing.h"
#include "CCLabelBMFont.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystem.h"
#include "CCScrollView.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"

namespace engine2d {
namespace bind {

float nodeScale(lua_State* L, CCNode* node)
{
    if (node->getScaleX() != node->getScaleY()) {
        raiseRefusal(L, "getScale", "CCNode::scale: ScaleX != ScaleY. Don't know which one to return");
    }
    // The qualified call runs CCNode's own getter even where the node's class overrides getScale.
    return node->CCNode::getScale();
}

bool isSelfOrAncestor(CCNode* node, CCNode* ancestor)
{
    // Through the holders, which include a parent that has not let its
    // leaving child go yet.
    return ancestor && ancestor->isSelfOrBelow(node);
}

// The depth rule of CCNode::placeRefusal alone: loops are refused by the
// rows' own check, or left to the engine (a loop through a transition's
// scenes is refused there without an error, as it always was).
static const char* depthRefusal(CCNode* parent, CCNode* child)
{
    // The cast on the first operand makes the whole sum 64-bit, so large unsigned values cannot
    // wrap round to a small depth and pass.
    const unsigned long long deepest =
        (unsigned long long)parent->getTreeDepth() + 1 + child->getSubtreeHeight();
    // With a limit of 100, a parent at depth 97 takes a child of height 1 (97 + 1 + 1 = 99) but
    // not one of height 2, which gives exactly 100.
    return deepest >= kCCNodeMaxTreeDepth ? CCNode::treeDepthRefusal() : NULL;
}

// The node that parent's addChild puts child below.
static CCNode* placeFor(CCNode* parent, CCNode* child)
{
    if (extension::CCScrollView* view = dynamic_cast<extension::CCScrollView*>(parent)) {
        CCNode* container = view->getContainer();
        // The container itself goes right below the view; without this test it would be measured
        // as a child of itself.
        if (container && child != container) {
            return container;
        }
    }
    return parent;
}

bool fitsTree(lua_State* L, CCNode* parent, CCNode* child, const char* name)
{
    return fitsTreeAt(L, parent ? placeFor(parent, child) : NULL, child, name);
}

bool fitsTreeAll(lua_State* L, CCNode* parent, CCArray* children, const char* name)
{
    CCObject* obj = NULL;
    CCARRAY_FOREACH(children, obj)
    {
        // Siblings do not add to each other's depth, so testing each one alone against the
        // unchanged tree is enough. Objects that are not nodes are skipped.
        if (CCNode* child = dynamic_cast<CCNode*>(obj)) {
            fitsTree(L, parent, child, name);
        }
    }
    return true;
}

bool fitsTreeAt(lua_State* L, CCNode* parent, CCNode* child, const char* name)
{
    if (!child) {
        return true;
    }
    const char* why = NULL;
    if (parent) {
        why = depthRefusal(parent, child);
    } else if ((unsigned long long)child->getSubtreeHeight() + 1 >= kCCNodeMaxTreeDepth) {
        why = CCNode::treeDepthRefusal();
    }
    if (why) {
        char text[256];
        snprintf(text, sizeof(text), "error in function '%s': %s", name, why);
        raise(L, text);
    }
    return true;
}

bool fitsTreeFilled(lua_State* L, CCNode* parent, CCNode* child, const char* name)
{
    if (!child || !parent) {
        return fitsTree(L, parent, child, name);
    }
    // A child of height 0 is counted as 1 to reserve the level its pieces will take; a child
    // already 3 high stays at 3, since the pieces sit beside its existing children.
    const unsigned long long height = child->getSubtreeHeight() > 0 ? child->getSubtreeHeight() : 1;
    if ((unsigned long long)placeFor(parent, child)->getTreeDepth() + 1 + height >= kCCNodeMaxTreeDepth) {
        char text[256];
        snprintf(text, sizeof(text), "error in function '%s': %s", name, CCNode::treeDepthRefusal());
        raise(L, text);
    }
    return true;
}

bool fitsBelow(lua_State* L, CCNode* parent, unsigned int height, const char* name)
{
    if ((unsigned long long)parent->getTreeDepth() + 1 + height >= kCCNodeMaxTreeDepth) {
        char text[256];
        snprintf(text, sizeof(text), "error in function '%s': %s", name, CCNode::treeDepthRefusal());
        raise(L, text);
    }
    return true;
}

bool lettersFit(lua_State* L, CCNode* label, const char* text, const char* name)
{
    // strspn skips the leading line breaks, so ending on the terminator means there is nothing
    // else. "\n\n" stops at index 2 on the terminator and passes; "\nA" stops at index 1 on 'A'
    // and goes on to the depth check.
    if (!text || text[strspn(text, "\n")] == '\0' || !dynamic_cast<CCLabelBMFont*>(label)) {
        return true;
    }
    return fitsBelow(L, label, 0, name);
}

bool multiplexShowFits(lua_State* L, CCLayerMultiplex* multiplex, unsigned int index, const char* name)
{
    CCLayer* layer = multiplex->getLayerAt(index);
    // A layer that already has a parent is not added again by the call, so its depth is not
    // measured here.
    if (!layer || layer->getParent()) {
        return true;
    }
    return fitsTreeAt(L, multiplex, layer, name);
}

int lua_CCNode_getGLServerState(lua_State* L)
{
    tolua_Error err;
    if (!isUserType(L, 1, "const CCNode", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'getGLServerState'.", &err);
        return 0;
    }
    const CCNode* self = static_cast<const CCNode*>(toUserType(L, 1, 0));
    if (!self) {
        return raise(L, "invalid 'self' in function 'getGLServerState'");
    }
    // Memory from malloc, not new, because the default collector releases it with free().
    ccGLServerState* copy = static_cast<ccGLServerState*>(malloc(sizeof(ccGLServerState)));
    if (!copy) {
        return raise(L, "error in function 'getGLServerState': out of memory");
    }
    *copy = self->getGLServerState();
    // Tested before the push: until then no handle refers to the copy, so this path has to free it
    // itself.
    if (!toluaTablesSound(L, "ccGLServerState", copy)) {
        free(copy);
        return raise(L, "the bindings' type tables were changed (ccGLServerState)");
    }
    tolua_pushusertype(L, copy, "ccGLServerState");
    // From here on the copy belongs to Lua and must not be freed in this function.
    collectTop(L);
    return 1;
}

// A sprite or particle system that a batch node draws goes below that batch
// node only (a sprite also below a sprite the same batch draws): any other
// parent would draw it on its own, which it cannot.
static const char* batchedChildRefusal(CCNode* parent, CCNode* child)
{
    if (CCSprite* sprite = dynamic_cast<CCSprite*>(child)) {
        CCSpriteBatchNode* batch = sprite->getBatchNode();
        CCSprite* parentSprite = dynamic_cast<CCSprite*>(parent);
        // The parent may be the batch node itself or a sprite whose batch node is that same one; a
        // sprite in a different batch does not qualify.
        if (batch && parent != (CCNode*)batch && !(parentSprite && parentSprite->getBatchNode() == batch)) {
            return "the sprite is drawn by its batch node: it goes below that batch node or its sprites";
        }
    } else if (CCParticleSystem* system = dynamic_cast<CCParticleSystem*>(child)) {
        if (system->getBatchNode() && parent != (CCNode*)system->getBatchNode()) {
            return "the particle system is drawn by its batch node: it goes below that batch node";
        }
    }
    return NULL;
}

bool takesChild(lua_State* L, CCNode* parent, CCNode* child, const char* name)
{
    // The first reason found is the one reported, so the parent's own refusal comes before the
    // batch and depth rules. It is also asked about a null child, which the two later steps skip
    // because they would dereference it.
    const char* why = parent->childRefusal(child);
    if (!why && child) {
        why = batchedChildRefusal(parent, child);
    }
    if (!why && child) {
        why = depthRefusal(placeFor(parent, child), child);
    }
    if (why) {
        raiseRefusal(L, name, why);
    }
    return true;
}

bool drawsOnItsOwn(lua_State* L, CCNode* node, const char* name)
{
    // The two batched cases carry different assertion texts, hence the enum rather than a yes or
    // no.
    const ccBatchDrawing drawing = ccBatchDrawingOf(node);
    if (drawing == kCCDrawnBySpriteBatch) {
        raiseRefusal(L, name, "!m_pobBatchNode");
    } else if (drawing == kCCDrawnByParticleBatch) {
        raiseRefusal(L, name, "draw should not be called when added to a particleBatchNode");
    }
    return true;
}

bool holdsChild(CCNode* parent, CCNode* child)
{
    return parent->holdsChild(child);
}

// A null child passes for every parent, so it is left to removeChild to deal with.
bool mayRemoveChild(CCNode* parent, CCNode* child)
{
    // A batch node (a bitmap-font label is one) requires one of its own
    // children; every other node ignores a node that is not its child.
    return !child || !dynamic_cast<CCSpriteBatchNode*>(parent) || holdsChild(parent, child);
}

bool particleBatchMayRemove(CCNode* parent, CCNode* child)
{
    return !child || !dynamic_cast<CCParticleBatchNode*>(parent) || holdsChild(parent, child);
}

} // namespace bind
} // namespace engine2d
