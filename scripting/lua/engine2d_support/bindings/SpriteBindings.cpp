#include "SpriteBindings.h"

#include "CCAnimation.h"
#include "CCAnimationCache.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"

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

bool inBatchTree(CCSpriteBatchNode* batch, CCSprite* sprite)
{
    for (CCNode* n = sprite->getParent(); n; n = n->getParent()) {
        if (n == (CCNode*)batch) {
            return true;
        }
    }
    return false;
}

bool animationHasFrame(const char* name, int index)
{
    CCAnimation* a = CCAnimationCache::sharedAnimationCache()->animationByName(name);
    return a && index >= 0 && (unsigned int)index < a->getFrames()->count();
}

} // namespace bind
NS_CC_END
