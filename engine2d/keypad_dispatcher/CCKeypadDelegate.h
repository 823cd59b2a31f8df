#ifndef ENGINE2D_KEYPAD_DELEGATE_H
#define ENGINE2D_KEYPAD_DELEGATE_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// A receiver of the device's back and menu keys. Every keypad delegate is
// also a CCObject: its handler retains it through that base. This platform
// has no such keys, so neither operation is ever called.
class CC_DLL CCKeypadDelegate
{
public:
    virtual void keyBackClicked() {}
    virtual void keyMenuClicked() {}
};

NS_CC_END

#endif
