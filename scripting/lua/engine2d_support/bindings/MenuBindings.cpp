/*
 * Checks nodes before a menu call adopts or shows them, and forwards two grid alignments. The
 * checks read parents without setting them, so an answer holds only until the tree changes. For
 * toggles, one function works out the next index and passes it to the other, which leaves the
 * depth question to fitsTree.
 */
#include "MenuBindings.h"

#include <set>

#include "NodeBindings.h"

namespace engine2d {
namespace bind {

bool isAdoptable(CCNode* node, CCNode* parent)
{
    return node && !node->getParent() && !isSelfOrAncestor(node, parent);
}

bool areAdoptableItems(CCArray* items)
{
    std::set<CCObject*> seen;
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(items, pObj)
    {
        CCMenuItem* item = dynamic_cast<CCMenuItem*>(pObj);
        // A repeated item has no parent yet at either place, so only the failed insert into the
        // set reveals it.
        if (!item || item->getParent() || !seen.insert(item).second) {
            return false;
        }
    }
    return true;
}

bool areMenuItems(CCArray* items)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(items, pObj)
    {
        if (!dynamic_cast<CCMenuItem*>(pObj)) {
            return false;
        }
    }
    return true;
}

bool isUsableImage(CCNode* item, CCNode* current, CCNode* image)
{
    // The current image is compared first, since one already attached to the item has a parent and
    // would fail isAdoptable.
    return !image || image == current || isAdoptable(image, item);
}

bool toggleShowFits(lua_State* L, CCMenuItemToggle* toggle, unsigned int index, const char* name)
{
    CCArray* items = toggle->getSubItems();
    if (index == toggle->getSelectedIndex() || !items || index >= items->count()) {
        return true;
    }
    CCMenuItem* item = dynamic_cast<CCMenuItem*>(items->objectAtIndex(index));
    if (!item || item->getParent()) {
        return true;
    }
    // This may raise a Lua error, so no object with a destructor may be alive here or in the
    // caller.
    return fitsTree(L, toggle, item, name);
}

bool toggleNextFits(lua_State* L, CCMenuItem* item, const char* name)
{
    CCMenuItemToggle* toggle = dynamic_cast<CCMenuItemToggle*>(item);
    CCArray* items = toggle ? toggle->getSubItems() : NULL;
    // The empty case must leave before the remainder below, which would divide by zero. With 3
    // sub-items and index 2 selected, next is 3 % 3 = 0.
    if (!toggle || !toggle->isEnabled() || !items || items->count() == 0) {
        return true;
    }
    // As activate counts: from no selection (the largest index) to the first.
    const unsigned int next = (toggle->getSelectedIndex() + 1) % items->count();
    return toggleShowFits(L, toggle, next, name);
}

bool areUsableImages(CCNode* normal, CCNode* selected, CCNode* disabled)
{
    CCNode* images[3] = {normal, selected, disabled};
    for (int i = 0; i < 3; ++i) {
        // Skipping nulls keeps two absent images from counting as duplicates.
        if (!images[i]) {
            continue;
        }
        if (images[i]->getParent()) {
            return false;
        }
        for (int j = i + 1; j < 3; ++j) {
            if (images[i] == images[j]) {
                return false;
            }
        }
    }
    return true;
}

void menuAlignItemsInColumns(CCMenu* menu, unsigned int columns, va_list* args)
{
    va_list copy;
    // The callee uses up the copy, so the caller's list keeps its position and stays the caller's
    // to end.
    va_copy(copy, *args);
    menu->alignItemsInColumnsWithArgs(columns, copy);
    va_end(copy);
}

void menuAlignItemsInRows(CCMenu* menu, unsigned int rows, va_list* args)
{
    va_list copy;
    va_copy(copy, *args);
    menu->alignItemsInRowsWithArgs(rows, copy);
    va_end(copy);
}

} // namespace bind
} // namespace engine2d
