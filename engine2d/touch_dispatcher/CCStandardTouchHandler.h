#ifndef ENGINE2D_STANDARD_TOUCH_HANDLER_H
#define ENGINE2D_STANDARD_TOUCH_HANDLER_H

#include "CCSet.h"
#include "CCTouchHandler.h"

NS_CC_BEGIN

// A registration that receives whole touch sets, after every targeted one,
// and never claims. It holds the touches whose began phase reached it until
// their ended or cancelled phase does: the later phases of a touch reach it
// only when it holds the touch.
class CC_DLL CCStandardTouchHandler : public CCTouchHandler
{
public:
    CCStandardTouchHandler();
    virtual ~CCStandardTouchHandler();

    virtual bool initWithDelegate(CCTouchDelegate* pDelegate, int nPriority) override;

    static CCStandardTouchHandler* handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority);

    CCSet* getHeldTouches() { return m_pHeldTouches; }

protected:
    CCSet* m_pHeldTouches;
};

NS_CC_END

#endif
