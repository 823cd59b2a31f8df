#ifndef ENGINE2D_EXT_INVOCATION_H
#define ENGINE2D_EXT_INVOCATION_H

// One target-action pair of a control: the member operation to call on the
// target when the control sends the event the pair was added for. The target
// is not retained: whoever adds a pair removes it before the target goes.

#include "CCObject.h"

NS_CC_EXT_BEGIN

typedef void (CCObject::*SEL_CCControlHandler)(CCObject* pSender, unsigned int controlEvent);

#define cccontrol_selector(_SELECTOR) (engine2d::extension::SEL_CCControlHandler)(&_SELECTOR)

class CC_DLL CCInvocation : public CCObject
{
public:
    CCInvocation(CCObject* target, SEL_CCControlHandler action, unsigned int controlEvent);

    // Autoreleased.
    static CCInvocation* create(CCObject* target, SEL_CCControlHandler action, unsigned int controlEvent);

    virtual SEL_CCControlHandler getAction(void) const { return m_action; }
    virtual CCObject* getTarget(void) const { return m_target; }
    virtual unsigned int getControlEvent(void) const { return m_controlEvent; }

    // Calls the action on the target with (sender, the pair's own event);
    // nothing when either is missing.
    void invoke(CCObject* sender);

protected:
    SEL_CCControlHandler m_action;
    CCObject* m_target;  // not retained
    unsigned int m_controlEvent;
};

NS_CC_EXT_END

#endif
