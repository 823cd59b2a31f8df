#include "SpriteBindings.h"

#include <cstdio>

#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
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
        char text[256];
        snprintf(text, sizeof(text), "error in function '%s': %s", name, why);
        raise(L, text);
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

namespace {

unsigned long subtreeSize(CCNode* node)
{
    unsigned long n = 1;
    if (CCArray* children = node->getChildren()) {
        for (unsigned int i = 0; i < children->count(); ++i) {
            n += subtreeSize(static_cast<CCNode*>(children->objectAtIndex(i)));
        }
    }
    return n;
}

} // namespace

bool indicesFit(CCSpriteBatchNode* batch, CCSprite* sprite, unsigned int start)
{
    const unsigned long sprites = batch->getDescendants() ? batch->getDescendants()->count() : 0;
    return start <= sprites && subtreeSize(sprite) <= sprites - start;
}

bool animationHasFrame(const char* name, int index)
{
    CCAnimation* a = CCAnimationCache::sharedAnimationCache()->animationByName(name);
    return a && index >= 0 && (unsigned int)index < a->getFrames()->count();
}

} // namespace bind
NS_CC_END
