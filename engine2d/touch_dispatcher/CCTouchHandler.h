#ifndef ENGINE2D_TOUCH_HANDLER_H
#define ENGINE2D_TOUCH_HANDLER_H

#include "CCObject.h"
#include "CCTouchDelegateProtocol.h"

NS_CC_BEGIN

// One registration with the touch dispatcher: a delegate (retained through
// its CCObject base for the handler's whole life) and its priority.
class CC_DLL CCTouchHandler : public CCObject
{
public:
    CCTouchHandler();
    virtual ~CCTouchHandler();

    CCTouchDelegate* getDelegate() { return m_pDelegate; }
    void setDelegate(CCTouchDelegate* pDelegate);

    int getPriority() const { return m_nPriority; }
    // The value only: the dispatcher re-sorts its lists.
    void setPriority(int nPriority) { m_nPriority = nPriority; }

    // Asserts a delegate.
    virtual bool initWithDelegate(CCTouchDelegate* pDelegate, int nPriority);

    static CCTouchHandler* handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority);

protected:
    CCTouchDelegate* m_pDelegate;
    int m_nPriority;
};

NS_CC_END

#endif
