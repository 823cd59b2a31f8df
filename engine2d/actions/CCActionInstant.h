#ifndef ENGINE2D_ACTION_INSTANT_H
#define ENGINE2D_ACTION_INSTANT_H

// An action that does its work in one step: update(1), then it is done.

#include "CCFiniteTimeAction.h"
#include "CCGeometry.h"
#include "CCTypeInfo.h"

NS_CC_BEGIN

class CC_DLL CCActionInstant : public CCFiniteTimeAction
{
public:
    CCActionInstant() {}
    virtual ~CCActionInstant() {}

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual bool isDone(void);
    virtual void step(float dt);
    // Each instant class does its work here.
    virtual void update(float time);
    // An autoreleased copy; classes with a direction override it.
    virtual CCFiniteTimeAction* reverse(void);
};

// Makes the target visible.
class CC_DLL CCShow : public CCActionInstant
{
public:
    virtual void update(float time);
    // A hide.
    virtual CCFiniteTimeAction* reverse(void);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCShow* create(void);
};

// Makes the target invisible.
class CC_DLL CCHide : public CCActionInstant
{
public:
    virtual void update(float time);
    // A show.
    virtual CCFiniteTimeAction* reverse(void);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCHide* create(void);
};

// Inverts the target's visibility.
class CC_DLL CCToggleVisibility : public CCActionInstant
{
public:
    virtual void update(float time);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCToggleVisibility* create(void);
};

// Sets the horizontal flip of a sprite target. Any other node is left
// alone (scripts can run the action on any node).
class CC_DLL CCFlipX : public CCActionInstant
{
public:
    CCFlipX() : m_bFlipX(false) {}
    bool initWithFlipX(bool x);
    virtual void update(float time);
    // A flip to the opposite value.
    virtual CCFiniteTimeAction* reverse(void);
    virtual CCObject* copyWithZone(CCZone* pZone);
    static CCFlipX* create(bool x);

protected:
    bool m_bFlipX;
};

// Sets the vertical flip of a sprite target; other nodes are left alone.
class CC_DLL CCFlipY : public CCActionInstant
{
public:
    CCFlipY() : m_bFlipY(false) {}
    bool initWithFlipY(bool y);
    virtual void update(float time);
    // A flip to the opposite value.
    virtual CCFiniteTimeAction* reverse(void);
    virtual CCObject* copyWithZone(CCZone* pZone);
    static CCFlipY* create(bool y);

protected:
    bool m_bFlipY;
};

// Puts the target at a position.
class CC_DLL CCPlace : public CCActionInstant
{
public:
    bool initWithPosition(const CCPoint& pos);

    virtual void update(float time);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCPlace* create(const CCPoint& pos);

protected:
    CCPoint m_tPosition;
};

// Calls a member function of an engine object, a script function, or both
// (the member function first). The action owns its script handler id and
// releases it through the script engine when it is destroyed; copies and
// reverses carry the member function but no script handler, since an id has
// one holder.
class CC_DLL CCCallFunc : public CCActionInstant
{
public:
    CCCallFunc(void);
    virtual ~CCCallFunc(void);

    // Retains the selector target (may be null).
    virtual bool initWithTarget(CCObject* pSelectorTarget);
    // The member function, then the script handler.
    virtual void execute(void);

    virtual void update(float time);
    virtual CCObject* copyWithZone(CCZone* pZone);

    int getScriptHandler(void) { return m_nScriptHandler; }
    CCObject* getTargetCallback(void) { return m_pSelectorTarget; }

    static CCCallFunc* create(CCObject* pSelectorTarget, SEL_CallFunc selector);
    // The form for scripts: the action calls the script function of the
    // handler id, with nil.
    static CCCallFunc* create(int nHandler);

protected:
    CCObject* m_pSelectorTarget;
    int m_nScriptHandler;
    SEL_CallFunc m_pCallFunc;
    SEL_CallFuncN m_pCallFuncN;
};

// Calls a member function or a script function with the node it runs on.
class CC_DLL CCCallFuncN : public CCCallFunc, public TypeInfo
{
public:
    virtual long getClassTypeInfo();
    virtual bool initWithTarget(CCObject* pSelectorTarget, SEL_CallFuncN selector);

    virtual void execute(void);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCCallFuncN* create(CCObject* pSelectorTarget, SEL_CallFuncN selector);
    static CCCallFuncN* create(int nHandler);

    using CCCallFunc::initWithTarget;
};

NS_CC_END

#endif
