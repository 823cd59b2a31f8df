#ifndef ENGINE2D_ACTION_TWEEN_H
#define ENGINE2D_ACTION_TWEEN_H

// Animates any named float property of a target that implements
// CCActionTweenDelegate: the target receives the new value and the
// property's name on every update (the scroll view zooms with "zoomScale").

#include <string>

#include "CCActionInterval.h"

NS_CC_BEGIN

class CC_DLL CCActionTweenDelegate
{
public:
    virtual ~CCActionTweenDelegate() {}
    virtual void applyTweenValue(float value, const char* key) = 0;
};

class CC_DLL CCActionTween : public CCActionInterval
{
public:
    CCActionTween(void) : m_fFrom(0.0f), m_fTo(0.0f), m_fDelta(0.0f) {}

    bool initWithDuration(float aDuration, const char* key, float from, float to);

    // Asserts a target implementing CCActionTweenDelegate.
    virtual void startWithTarget(CCNode* pTarget);
    // Hands over to - delta x (1 - t): exactly the end value at t = 1.
    virtual void update(float dt);
    // The values swapped, the same name and duration.
    virtual CCActionInterval* reverse(void);
    // A tween of the same name, values and duration.
    virtual CCObject* copyWithZone(CCZone* pZone);

    const char* getKey(void) { return m_strKey.c_str(); }

    static CCActionTween* create(float aDuration, const char* key, float from, float to);

protected:
    std::string m_strKey;
    float m_fFrom;
    float m_fTo;
    float m_fDelta;
};

NS_CC_END

#endif
