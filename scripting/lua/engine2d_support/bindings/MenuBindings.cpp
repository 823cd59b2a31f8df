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
    return !image || image == current || isAdoptable(image, item);
}

bool areUsableImages(CCNode* normal, CCNode* selected, CCNode* disabled)
{
    CCNode* images[3] = {normal, selected, disabled};
    for (int i = 0; i < 3; ++i) {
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
