#ifndef ENGINE2D_MENU_BINDINGS_H
#define ENGINE2D_MENU_BINDINGS_H

// Hand-written parts of the menu bindings: the checks that keep a script
// from reaching the engine's assertions on children.

#include <cstdarg>

#include "CCArray.h"
#include "CCMenu.h"
#include "CCMenuItemToggle.h"
#include "NodeBindings.h"

namespace engine2d {
namespace bind {

// Whether node may become a child of parent: not null, without a parent and
// not parent itself or one of its ancestors.
bool isAdoptable(CCNode* node, CCNode* parent);

// Whether every entry of the array is a distinct menu item that a new menu
// may adopt (a null array holds none).
bool areAdoptableItems(CCArray* items);
// Whether every entry of the array is a menu item (a null array holds none).
bool areMenuItems(CCArray* items);

// Whether image may take the place of current on the item: none, the same
// node, or a node the item may adopt.
bool isUsableImage(CCNode* item, CCNode* current, CCNode* image);
// Whether the given images are distinct nodes without parents (nulls aside).
bool areUsableImages(CCNode* normal, CCNode* selected, CCNode* disabled);

// Whether the toggle may show its sub-item at index as far as the depth of
// the tree goes: an item that is not shown may have grown while no tree held
// it. Indexes and items the toggle would not show pass (it refuses those with
// a log line). When it may not, a Lua error as fitsTree raises.
bool toggleShowFits(lua_State* L, CCMenuItemToggle* toggle, unsigned int index, const char* name);
// The same for the sub-item that the item's activate selects next when the
// item is a toggle (any other item passes).
bool toggleNextFits(lua_State* L, CCMenuItem* item, const char* name);

// The grid alignments with counts from a variable argument list.
void menuAlignItemsInColumns(CCMenu* menu, unsigned int columns, va_list* args);
void menuAlignItemsInRows(CCMenu* menu, unsigned int rows, va_list* args);

} // namespace bind
} // namespace engine2d

#endif
