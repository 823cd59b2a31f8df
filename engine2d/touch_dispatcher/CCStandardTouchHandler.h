#ifndef ENGINE2D_STANDARD_TOUCH_HANDLER_H
#define ENGINE2D_STANDARD_TOUCH_HANDLER_H

#include "CCTouchHandler.h"

NS_CC_BEGIN

// A registration that receives whole touch sets, after every targeted one,
// and never claims.
class CC_DLL CCStandardTouchHandler : public CCTouchHandler
{
public:
    virtual bool initWithDelegate(CCTouchDelegate* pDelegate, int nPriority) override;

    static CCStandardTouchHandler* handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority);
};

NS_CC_END

#endif
