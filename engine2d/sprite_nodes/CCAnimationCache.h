#ifndef ENGINE2D_ANIMATION_CACHE_H
#define ENGINE2D_ANIMATION_CACHE_H

// The process-wide store of frame animations by name, filled by code or
// from animation property lists (formats 1 and 2).

#include "CCObject.h"

NS_CC_BEGIN

class CCAnimation;
class CCDictionary;

class CC_DLL CCAnimationCache : public CCObject
{
public:
    CCAnimationCache();
    virtual ~CCAnimationCache();

    static CCAnimationCache* sharedAnimationCache(void);
    static void purgeSharedAnimationCache(void);
    bool init(void);

    // Replaces an animation of that name.
    void addAnimation(CCAnimation* animation, const char* name);
    void removeAnimationByName(const char* name);
    CCAnimation* animationByName(const char* name);

    // An animation list already read; other formats than 1 and 2 add nothing.
    void addAnimationsWithDictionary(CCDictionary* dictionary);
    // Nothing changes (log line) when the file cannot be read.
    void addAnimationsWithFile(const char* plist);

private:
    void parseVersion1(CCDictionary* animations);
    void parseVersion2(CCDictionary* animations);

    CCDictionary* m_pAnimations;
};

NS_CC_END

#endif
