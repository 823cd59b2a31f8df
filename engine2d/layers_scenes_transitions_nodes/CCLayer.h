#ifndef ENGINE2D_LAYER_H
#define ENGINE2D_LAYER_H

// The node that receives input: touches through the touch dispatcher,
// acceleration samples from the accelerometer and the keypad keys through
// the keypad registry. Each is switched on per layer and takes effect only
// while the layer runs (between onEnter and onExit). The layer passes its
// touches and samples on to the script handlers registered on it.

#include "CCAccelerometerDelegate.h"
#include "CCKeypadDelegate.h"
#include "CCNode.h"
#include "CCTouchDelegateProtocol.h"

NS_CC_BEGIN

class CCTouchScriptHandlerEntry;

class CC_DLL CCLayer : public CCNode, public CCTouchDelegate, public CCAccelerometerDelegate, public CCKeypadDelegate
{
public:
    CCLayer();
    virtual ~CCLayer();

    // False only without a director: the content size is the window size.
    virtual bool init();
    static CCLayer* create(void);

    virtual void onEnter() override;
    virtual void onExit() override;
    virtual void onEnterTransitionDidFinish() override;

    // The script's single-touch handler answers ccTouchBegan: non-zero
    // claims the touch. Without a script engine a layer must override it.
    virtual bool ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchesBegan(CCSet* pTouches, CCEvent* pEvent) override;
    virtual void ccTouchesMoved(CCSet* pTouches, CCEvent* pEvent) override;
    virtual void ccTouchesEnded(CCSet* pTouches, CCEvent* pEvent) override;
    virtual void ccTouchesCancelled(CCSet* pTouches, CCEvent* pEvent) override;

    virtual void didAccelerate(CCAcceleration* pAccelerationValue) override;

    // Registers with the director's touch dispatcher as the script touch
    // entry asks: multi-touch → standard at 0; single-touch → targeted with
    // the entry's priority and swallow flag; no entry → standard at 0.
    virtual void registerWithTouchDispatcher(void);

    // Replaces the script touch entry. Takes effect at the next registration
    // (entering the stage, or touch switched on).
    void registerScriptTouchHandler(int nHandler, bool bIsMultiTouches = false, int nPriority = 0,
                                    bool bSwallowsTouches = false);
    void unregisterScriptTouchHandler(void);
    void registerScriptAccelerometerHandler(int nHandler);
    void unregisterScriptAccelerometerHandler(void);
    CCTouchScriptHandlerEntry* getScriptTouchHandlerEntry() { return m_pScriptTouchHandlerEntry; }
    int getScriptAccelerometerHandler() const { return m_nScriptAccelerometerHandler; }

    virtual bool isTouchEnabled();
    virtual void setTouchEnabled(bool value);
    // A new value re-registers a touch-enabled layer.
    virtual void setTouchPriority(int priority);
    virtual int getTouchPriority();
    virtual bool isAccelerometerEnabled();
    virtual void setAccelerometerEnabled(bool value);
    virtual bool isKeypadEnabled();
    virtual void setKeypadEnabled(bool value);

protected:
    bool m_bTouchEnabled;
    bool m_bAccelerometerEnabled;
    bool m_bKeypadEnabled;

private:
    int m_nScriptAccelerometerHandler;
    CCTouchScriptHandlerEntry* m_pScriptTouchHandlerEntry;
    int m_nTouchPriority;

    int excuteScriptTouchHandler(int nEventType, CCTouch* pTouch);
    int excuteScriptTouchHandler(int nEventType, CCSet* pTouches);
};

NS_CC_END

#endif
