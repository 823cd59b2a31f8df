/*
 * Ties a receiver's registration to its lifetime: the constructor enters it in the shared
 * dispatcher, the destructor takes it out, and attach and detach requests are forwarded there.
 */
#include "CCIMEDelegate.h"

#include "CCIMEDispatcher.h"

NS_CC_BEGIN

CCIMEDelegate::CCIMEDelegate()
{
    CCIMEDispatcher::sharedDispatcher()->addDelegate(this);
}

CCIMEDelegate::~CCIMEDelegate()
{
    CCIMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool CCIMEDelegate::attachWithIME()
{
    return CCIMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool CCIMEDelegate::detachWithIME()
{
    return CCIMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

NS_CC_END
