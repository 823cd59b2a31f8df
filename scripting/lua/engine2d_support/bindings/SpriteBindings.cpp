#include "SpriteBindings.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTMXLayer.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "LuaBindingSupport.h"

NS_CC_BEGIN
namespace bind {

static bool sameTexture(CCSprite* sprite, CCTexture2D* texture)
{
    return sprite && sprite->getTexture() && texture && sprite->getTexture()->getName() == texture->getName();
}

bool batchMayAdopt(CCSpriteBatchNode* batch, CCNode* child)
{
    return child && child->getParent() == NULL
           && sameTexture(dynamic_cast<CCSprite*>(child), batch->getTextureAtlas()->getTexture());
}

bool mayJoinAtlas(CCSpriteBatchNode* batch, CCSprite* sprite)
{
    CCNode* parent = sprite->getParent();
    CCSprite* parentSprite = dynamic_cast<CCSprite*>(parent);
    return !parent || parent == (CCNode*)batch || (parentSprite && parentSprite->getBatchNode() == batch);
}

bool batchDrawsSubtree(lua_State* L, CCSpriteBatchNode* batch, CCSprite* sprite, const char* name)
{
    const char* why = ccBatchSubtreeRefusal(sprite, batch->getTextureAtlas() ? batch->getTextureAtlas()->getTexture() : NULL);
    if (why) {
        raiseRefusal(L, name, why);
    }
    return true;
}

bool inBatchTree(CCSpriteBatchNode* batch, CCSprite* sprite)
{
    for (CCNode* n = sprite->getParent(); n; n = n->getParent()) {
        if (n == (CCNode*)batch) {
            return true;
        }
    }
    return false;
}

bool batchOwnsItsQuads(CCSpriteBatchNode* batch)
{
    return dynamic_cast<CCTMXLayer*>(batch) == NULL;
}

bool renumberingKeepsIndices(CCSpriteBatchNode* batch, CCSprite* sprite, unsigned int start)
{
    // The batch's sprites hold the atlas indices of their places among its
    // descendants. The renumbering gives the subtree's sprites consecutive
    // indices from start in drawing order (children below zero, the sprite,
    // the rest): it keeps every sprite on its own quad only where each has
    // that index already. Walked with a work list, in the renumbering's
    // order: an entry is a node to expand or a sprite to number.
    CCArray* descendants = batch->getDescendants();
    const unsigned long count = descendants ? descendants->count() : 0;
    unsigned long next = start;
    std::vector<std::pair<CCNode*, bool> > work;
    work.push_back(std::make_pair(static_cast<CCNode*>(sprite), true));
    while (!work.empty()) {
        CCNode* node = work.back().first;
        const bool expand = work.back().second;
        work.pop_back();
        CCSprite* s = dynamic_cast<CCSprite*>(node);
        if (!s || s->getBatchNode() != batch) {
            return false;
        }
        if (!expand) {
            if (next >= count || s->getAtlasIndex() != next || descendants->objectAtIndex((unsigned int)next) != s) {
                return false;
            }
            ++next;
            continue;
        }
        CCArray* children = s->getChildren();
        const unsigned int n = children ? children->count() : 0;
        // Pushed last to first: the children from zero up, the sprite, the
        // children below zero.
        for (unsigned int k = n; k-- > 0;) {
            CCNode* child = static_cast<CCNode*>(children->objectAtIndex(k));
            if (child->getZOrder() >= 0) {
                work.push_back(std::make_pair(child, true));
            }
        }
        work.push_back(std::make_pair(node, false));
        for (unsigned int k = n; k-- > 0;) {
            CCNode* child = static_cast<CCNode*>(children->objectAtIndex(k));
            if (child->getZOrder() < 0) {
                work.push_back(std::make_pair(child, true));
            }
        }
    }
    return true;
}

bool animationHasFrame(const char* name, int index)
{
    CCAnimation* a = CCAnimationCache::sharedAnimationCache()->animationByName(name);
    return a && index >= 0 && (unsigned int)index < a->getFrames()->count();
}

} // namespace bind
NS_CC_END
