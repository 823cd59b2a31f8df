#ifndef ENGINE2D_EXT_SCROLL_VIEW_H
#define ENGINE2D_EXT_SCROLL_VIEW_H

// A layer that shows a window (the view size) onto a larger node, the
// container. One finger drags the container, two pinch-zoom it between the
// minimum and maximum scale; with bouncing the container can be pulled a
// fifth of the view beyond its limits and springs back; after a drag it
// glides and slows by 5 % a frame. Drawing is clipped to the view with the
// scissor test. A delegate and one script handler hear of every offset
// change, including each frame of an animated scroll.
//
// Paging: a list of page stops (container offsets). When one is set, the
// end of a drag moves to the next or previous stop when the finger travelled
// farther than the swipe threshold along the direction, else back to the
// current stop.
//
// The content offset is the container's position. The allowed offsets run
// from minContainerOffset (content scrolled to its far end) to (0, 0).

#include <vector>

#include "CCActionTween.h"
#include "CCArray.h"
#include "CCGL.h"
#include "CCLayer.h"

NS_CC_EXT_BEGIN

// Scripts may pass any integer, hence the fixed underlying type.
typedef enum : int {
    kCCScrollViewDirectionNone = -1,
    kCCScrollViewDirectionHorizontal = 0,
    kCCScrollViewDirectionVertical,
    kCCScrollViewDirectionBoth
} CCScrollViewDirection;

// The result of the last touch that ended in paging mode.
enum {
    kCCScrollViewSwipeNone = 0,
    kCCScrollViewSwipeLeft = 1,   // horizontal, towards smaller x
    kCCScrollViewSwipeRight = 2,  // horizontal, towards larger x
    kCCScrollViewSwipeUp = 3,     // vertical, towards larger y
    kCCScrollViewSwipeDown = 4    // vertical, towards smaller y
};

class CCScrollView;

class CC_DLL CCScrollViewDelegate
{
public:
    virtual ~CCScrollViewDelegate() {}
    virtual void scrollViewDidScroll(CCScrollView* view) = 0;
    virtual void scrollViewDidZoom(CCScrollView* view) = 0;
};

class CC_DLL CCScrollView : public CCLayer, public CCActionTweenDelegate
{
public:
    CCScrollView();
    virtual ~CCScrollView();

    // A 200 x 200 view with a container of its own.
    bool init() override;
    static CCScrollView* create();
    // Container NULL: a new layer of its own.
    static CCScrollView* create(CCSize size, CCNode* container = NULL);
    bool initWithViewSize(CCSize size, CCNode* container = NULL);

    // Without bouncing the offset is clamped into the allowed range.
    // Animated: over 0.15 s.
    void setContentOffset(CCPoint offset, bool animated = false);
    CCPoint getContentOffset();
    // Moves the container there over dt seconds, unclamped.
    void setContentOffsetInDuration(CCPoint offset, float dt);

    // Clamped into [minimum, maximum] scale, keeping the view's centre (or
    // the pinch point) in place.
    void setZoomScale(float s);
    void setZoomScale(float s, bool animated);
    float getZoomScale();
    void setZoomScaleInDuration(float s, float dt);

    CCPoint minContainerOffset();
    CCPoint maxContainerOffset();
    // Whether the node's bounding box meets the visible part of the container.
    bool isNodeVisible(CCNode* node);
    // The container and its direct children.
    void pause(CCObject* sender);
    void resume(CCObject* sender);

    bool isDragging() { return m_bDragging; }
    bool isTouchMoved() { return m_bTouchMoved; }
    bool isBounceable() { return m_bBounceable; }
    void setBounceable(bool bBounceable) { m_bBounceable = bBounceable; }
    CCSize getViewSize() { return m_tViewSize; }
    // The view size is also the node's own content size.
    void setViewSize(CCSize size);
    CCNode* getContainer() { return m_pContainer; }
    // Removes every child with cleanup; the node becomes the container. NULL
    // changes nothing.
    void setContainer(CCNode* pContainer);
    CCScrollViewDirection getDirection() { return m_eDirection; }
    virtual void setDirection(CCScrollViewDirection eDirection) { m_eDirection = eDirection; }
    CCScrollViewDelegate* getDelegate() { return m_pDelegate; }
    void setDelegate(CCScrollViewDelegate* pDelegate) { m_pDelegate = pDelegate; }

    // Leaving the stage drops the touches being followed: their later
    // phases no longer reach the view.
    virtual void onExit() override;
    virtual bool ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent) override;

    // The container's size; setting it recomputes the bounce limits.
    virtual void setContentSize(const CCSize& size) override;
    virtual const CCSize& getContentSize() override;
    void updateInset();

    bool isClippingToBounds() { return m_bClippingToBounds; }
    void setClippingToBounds(bool bClippingToBounds) { m_bClippingToBounds = bClippingToBounds; }

    virtual void visit() override;
    // Children go into the container (the container itself to the view),
    // with anchor (0, 0) placing their lower-left corner.
    virtual void addChild(CCNode* child, int zOrder, int tag) override;
    virtual void addChild(CCNode* child, int zOrder) override;
    virtual void addChild(CCNode* child) override;
    // What the container refuses (the container itself goes to the view).
    virtual const char* childRefusal(CCNode* child) override;

    // Disabling forgets the touches and the drag.
    virtual void setTouchEnabled(bool e) override;
    // Targeted at the layer's priority, not swallowing.
    virtual void registerWithTouchDispatcher() override;

    // The scroll handler: called with no arguments after every offset
    // change. Kept apart from the node-event handler.
    virtual void registerScriptHandler(int nHandler) override;
    virtual void unregisterScriptHandler(void) override;
    int getScrollScriptHandler() const { return m_nScrollScriptHandler; }

    // "zoomScale" zooms (not animated); other keys are ignored.
    virtual void applyTweenValue(float value, const char* key) override;

    // ---- paging
    void setAutoAdjust(bool b) { m_bAutoAdjust = b; }
    bool isAutoAdjust() { return m_bAutoAdjust; }
    // Appends a stop and switches paging on.
    void addAdjustPoints(const CCPoint& point);
    // Appends stops every step from 0 towards the far end (horizontal and
    // vertical views only). The step must be greater than 0; another step
    // appends the stop at 0 alone.
    void setAdjustSpaces(float step);
    // Moves to stop `page` when it exists and lies in the allowed offsets.
    void setPage(int page, bool animated);
    void nextPage(bool animated);
    void previousPage(bool animated);
    int getCurPaget() { return m_nCurPage; }
    void autoAdjust();
    void setTouchSA(float sa) { m_fTouchSA = sa; }
    float getTouchSA() { return m_fTouchSA; }
    const std::vector<CCPoint>& getAdjustPoints() const { return m_vAdjustPoints; }
    int getSwipe() const { return m_nSwipe; }
    CCPoint getMinInset() const { return m_fMinInset; }
    CCPoint getMaxInset() const { return m_fMaxInset; }
    CCPoint getScrollDistance() const { return m_tScrollDistance; }

    // Scheduler callbacks.
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(CCNode* node);

protected:
    void relocateContainer(bool animated);
    // The view's rectangle in world space as touches test it: the position
    // through the parent, the view size unscaled.
    CCRect getViewRect();
    // The clip in force before the view's own: put back after its children,
    // also when a child turned this view's clipping off meanwhile.
    struct ClipState
    {
        bool saved = false;
        bool enabled = false;
        GLint box[4] = {0, 0, 0, 0};
    };
    ClipState beforeDraw();
    // Sets the scissor box to the view's w x h window as the render target
    // bound (not the window) has it.
    void scissorInTarget(float w, float h);
    void afterDraw(const ClipState& outer);
    // Tells the delegate and the script handler of an offset change.
    void notifyScroll();

    CCScrollViewDelegate* m_pDelegate;
    CCScrollViewDirection m_eDirection;
    bool m_bDragging;
    CCNode* m_pContainer; // retained
    // Counts setContainer calls, so that one can tell whether the exit
    // handlers it ran set another container.
    unsigned int m_uContainerSerial = 0;
    bool m_bTouchMoved;
    CCPoint m_fMaxInset;
    CCPoint m_fMinInset;
    bool m_bBounceable;
    bool m_bClippingToBounds;
    CCPoint m_tScrollDistance;
    CCPoint m_tTouchPoint;
    float m_fTouchLength;
    CCArray* m_pTouches;
    CCSize m_tViewSize;
    float m_fMinScale;
    float m_fMaxScale;
    bool m_bAutoAdjust;
    std::vector<CCPoint> m_vAdjustPoints;
    int m_nScrollScriptHandler;
    int m_nSwipe;
    int m_nCurPage;
    CCPoint m_tTouchBeginPoint;
    float m_fTouchSA;
};

NS_CC_EXT_END

#endif
