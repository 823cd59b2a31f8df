#ifndef ENGINE2D_TARGETED_TOUCH_HANDLER_H
#define ENGINE2D_TARGETED_TOUCH_HANDLER_H

#include "CCSet.h"
#include "CCTouchHandler.h"

NS_CC_BEGIN

// A registration that sees one touch at a time. It holds the touches it
// claimed (its delegate's ccTouchBegan answered true) until their ended or
// cancelled phase reaches it; when it swallows, nobody after it sees them.
class CC_DLL CCTargetedTouchHandler : public CCTouchHandler
{
public:
    CCTargetedTouchHandler();
    virtual ~CCTargetedTouchHandler();

    bool isSwallowsTouches() const { return m_bSwallowsTouches; }
    void setSwallowsTouches(bool bSwallowsTouches) { m_bSwallowsTouches = bSwallowsTouches; }
    CCSet* getClaimedTouches() { return m_pClaimedTouches; }

    bool initWithDelegate(CCTouchDelegate* pDelegate, int nPriority, bool bSwallow);

    static CCTargetedTouchHandler* handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority,
                                                       bool bSwallow);

protected:
    bool m_bSwallowsTouches;
    CCSet* m_pClaimedTouches;
};

NS_CC_END

#endif
