#ifndef ENGINE2D_KEYPAD_HANDLER_H
#define ENGINE2D_KEYPAD_HANDLER_H

#include "CCKeypadDelegate.h"
#include "CCObject.h"

NS_CC_BEGIN

// One registration in the keypad registry; keeps its delegate alive.
class CC_DLL CCKeypadHandler : public CCObject
{
public:
    CCKeypadHandler();
    virtual ~CCKeypadHandler();

    CCKeypadDelegate* getDelegate() { return m_pDelegate; }

    // Asserts a delegate; retains it (through its CCObject base).
    virtual bool initWithDelegate(CCKeypadDelegate* pDelegate);
    static CCKeypadHandler* handlerWithDelegate(CCKeypadDelegate* pDelegate);

protected:
    CCKeypadDelegate* m_pDelegate;
};

NS_CC_END

#endif
