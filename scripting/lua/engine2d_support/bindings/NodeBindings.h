#ifndef ENGINE2D_NODE_BINDINGS_H
#define ENGINE2D_NODE_BINDINGS_H

// Hand-written parts of the node bindings.

#include "CCLayerMultiplex.h"
#include "CCNode.h"
#include "tolua++.h"

namespace engine2d {
namespace bind {

// The node's scale for the field "scale": a Lua error (the node's assertion
// text) when the two scales differ, where the node would assert.
float nodeScale(lua_State* L, CCNode* node);

// Whether node is ancestor or ancestor's ancestor (or node itself): adding
// it below ancestor would make a cycle. A few steps whatever the depth.
bool isSelfOrAncestor(CCNode* node, CCNode* ancestor);

// Whether child may go below parent as far as the depth of the trees goes
// (see CCNode::depthRefusal: no tree deeper than kCCNodeMaxTreeDepth; loops
// are isSelfOrAncestor's); a null parent stands for a node made by the call.
// When it may not, a Lua error "error in function 'NAME': " with the reason.
// A scroll view places children in its container, and is checked so.
bool fitsTree(lua_State* L, CCNode* parent, CCNode* child, const char* name);
// fitsTree for each node of the array.
bool fitsTreeAll(lua_State* L, CCNode* parent, CCArray* children, const char* name);
// The same with child going right below parent (a scroll view's container).
bool fitsTreeAt(lua_State* L, CCNode* parent, CCNode* child, const char* name);

// fitsTree for a node that the call fills with children of its own (a
// background sprite's batch node takes the pieces it draws): room for one
// level below child is needed.
bool fitsTreeFilled(lua_State* L, CCNode* parent, CCNode* child, const char* name);

// Whether a node the call makes, `height` levels high (0: no children), may
// go below parent (a tile sprite, a menu item's image made from a frame, a
// background sprite's batch node and pieces). When it may not, fitsTree's
// error.
bool fitsBelow(lua_State* L, CCNode* parent, unsigned int height, const char* name);

// Whether a bitmap-font label may lay out `text` (a call that rebuilds its
// letters: a new text, a width, an alignment, a scale): a text with a
// character other than a line break needs letters below the label. When they
// may not go there, fitsBelow's error. Any other node, or no text, passes.
bool lettersFit(lua_State* L, CCNode* label, const char* text, const char* name);

// Whether the multiplex may show its layer at index as far as the depth of
// the tree goes (a layer that is not shown may have grown meanwhile); a
// layer shown already, held elsewhere or released passes (the multiplex
// refuses the last two with a log line). When it may not, fitsTree's error.
bool multiplexShowFits(lua_State* L, CCLayerMultiplex* multiplex, unsigned int index, const char* name);

// Whether parent's addChild takes child (see CCNode::childRefusal); when it
// does not, a Lua error "error in function 'NAME': " with the assertion text
// that addChild would stop on.
bool takesChild(lua_State* L, CCNode* parent, CCNode* child, const char* name);

// Whether the node draws itself: a sprite or a particle system in a batch
// is drawn by the batch (its draw asserts that it is not batched); when it
// does not, a Lua error "error in function 'NAME': " with that assertion.
bool drawsOnItsOwn(lua_State* L, CCNode* node, const char* name);

// Whether parent holds child among its children. A node keeps its parent as
// a plain pointer that only its parent clears (when it removes the child or
// dies), so scripts may set only a parent that holds the node, or none.
bool holdsChild(CCNode* parent, CCNode* child);

// Whether removeChild may be called: a sprite batch node asserts that the
// node is its child.
bool mayRemoveChild(CCNode* parent, CCNode* child);
// The same for a particle batch node.
bool particleBatchMayRemove(CCNode* parent, CCNode* child);

// Whether a size can become a rect's size: neither side negative nor NaN.
inline bool isRectSize(const CCSize* size)
{
    return size->width >= 0 && size->height >= 0;
}

// getGLServerState: a copy of the node's GL server-state flags, owned by the
// interpreter (the type has no class table, so the copy is malloc'ed for
// tolua++'s default collector, which frees it).
int lua_CCNode_getGLServerState(lua_State* L);

} // namespace bind
} // namespace engine2d

#endif
