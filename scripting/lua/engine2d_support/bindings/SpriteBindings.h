#ifndef TARVEX_BINDINGS_SPRITE_BINDINGS_H
#define TARVEX_BINDINGS_SPRITE_BINDINGS_H

#include "CCPlatformMacros.h"
#include "tolua++.h"

// Checks of sprite and batch-node rows: the batch-mode preconditions that
// the engine asserts, tested before a script's call reaches it.

NS_CC_BEGIN
class CCNode;
class CCSprite;
class CCSpriteBatchNode;
namespace bind {

// A child for the batch node: a sprite of the batch node's texture.
bool batchMayAdopt(CCSpriteBatchNode* batch, CCNode* child);
// Whether the batch can draw the sprite's whole subtree (sprites on its
// texture); when not, a Lua error "error in function 'NAME': " with the
// text of the batch's assertion.
bool batchDrawsSubtree(lua_State* L, CCSpriteBatchNode* batch, CCSprite* sprite, const char* name);
// Whether the sprite hangs below the batch node.
bool inBatchTree(CCSpriteBatchNode* batch, CCSprite* sprite);
// Whether the batch node keeps one quad per sprite it draws (a TMX layer
// keeps one per tile instead: the batch node's atlas calls are refused on it,
// whatever class the script's handle has).
bool batchOwnsItsQuads(CCSpriteBatchNode* batch);
// Whether renumbering the sprite's subtree from start leaves every sprite of
// the batch on its own quad: each node of the subtree is a sprite the batch
// draws and has, in drawing order, the index start, start + 1, ... already.
bool renumberingKeepsIndices(CCSpriteBatchNode* batch, CCSprite* sprite, unsigned int start);
// Whether the sprite's parent lets the batch draw it: none yet, the batch, or
// a sprite the batch draws (any other parent draws the sprite on its own).
bool mayJoinAtlas(CCSpriteBatchNode* batch, CCSprite* sprite);
// Whether the animation cache holds the animation with a frame at index.
bool animationHasFrame(const char* name, int index);

} // namespace bind
NS_CC_END

#endif
