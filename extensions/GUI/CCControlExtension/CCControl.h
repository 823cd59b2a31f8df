#ifndef ENGINE2D_EXT_CONTROL_H
#define ENGINE2D_EXT_CONTROL_H

// The base of the touch controls (buttons, edit boxes). A control is a layer
// with a state, enabled/selected/highlighted flags, colour and opacity that
// reach its coloured children, a table of target-action pairs per control
// event, and one script handler slot per event.
//
// Events are the nine low bits of a mask; masks are always read through bits
// 0 to 8 only. Sending a mask walks its set bits from the lowest: for each,
// the target actions of that bit run, then the script engine is told with
// the whole mask (it calls the handler stored for the mask's highest bit).
// The control stays alive for the whole dispatch, so an action or handler
// may remove or release it.

#include "CCControlUtils.h"
#include "CCDictionary.h"
#include "CCInvocation.h"
#include "CCLayer.h"
#include "CCProtocols.h"

NS_CC_EXT_BEGIN

enum
{
    CCControlEventTouchDown = 1 << 0,
    CCControlEventTouchDragInside = 1 << 1,
    CCControlEventTouchDragOutside = 1 << 2,
    CCControlEventTouchDragEnter = 1 << 3,
    CCControlEventTouchDragExit = 1 << 4,
    CCControlEventTouchUpInside = 1 << 5,
    CCControlEventTouchUpOutside = 1 << 6,
    CCControlEventTouchCancel = 1 << 7,
    CCControlEventValueChanged = 1 << 8
};
typedef unsigned int CCControlEvent;

// One value, not a mask.
enum
{
    CCControlStateNormal = 1 << 0,
    CCControlStateHighlighted = 1 << 1,
    CCControlStateDisabled = 1 << 2,
    CCControlStateSelected = 1 << 3
};
typedef unsigned int CCControlState;

// The number of control events (bits 0 to 8).
enum { kControlEventTotalNumber = 9 };

class CC_DLL CCControl : public CCLayer, public CCRGBAProtocol
{
public:
    CCControl();
    virtual ~CCControl();

    static CCControl* create();

    virtual GLubyte getOpacity(void) override;
    virtual void setOpacity(GLubyte opacity) override;
    virtual const ccColor3B& getColor(void) override;
    virtual void setColor(const ccColor3B& color) override;
    virtual bool isOpacityModifyRGB() override;
    virtual void setOpacityModifyRGB(bool bOpacityModifyRGB) override;

    virtual int getDefaultTouchPriority(void) const { return m_nDefaultTouchPriority; }
    virtual void setDefaultTouchPriority(int priority) { m_nDefaultTouchPriority = priority; }
    virtual CCControlState getState() const { return m_eState; }

    // Enabling sets the state to normal, disabling to disabled; then lays out.
    virtual void setEnabled(bool bEnabled);
    virtual bool isEnabled();
    // Store the flag and lay out; the state is left as it is.
    virtual void setSelected(bool bSelected);
    virtual bool isSelected();
    virtual void setHighlighted(bool bHighlighted);
    virtual bool isHighlighted();
    // Whether every ancestor is visible (the control's own flag is not read).
    bool hasVisibleParents();
    // Lays the control's parts out again; nothing in the base.
    virtual void needsLayout();

    virtual bool init() override;

    virtual void onEnter() override;
    virtual void onExit() override;
    // Targeted and swallowing, at the layer's touch priority, or at the
    // default touch priority while that is 0.
    virtual void registerWithTouchDispatcher() override;

    virtual void sendActionsForControlEvents(CCControlEvent controlEvents);
    virtual void addTargetWithActionForControlEvents(CCObject* target, SEL_CCControlHandler action,
                                                     CCControlEvent controlEvents);
    virtual void removeTargetWithActionForControlEvents(CCObject* target, SEL_CCControlHandler action,
                                                        CCControlEvent controlEvents);
    // One pair under the given event value itself.
    void addTargetWithActionForControlEvent(CCObject* target, SEL_CCControlHandler action,
                                            CCControlEvent controlEvent);
    // A null target and a null action empty the list; otherwise each that is
    // given must match.
    void removeTargetWithActionForControlEvent(CCObject* target, SEL_CCControlHandler action,
                                               CCControlEvent controlEvent);
    // The list of an event value, created empty when missing.
    CCArray* dispatchListforControlEvent(CCControlEvent controlEvent);

    // The touch in the control's own space.
    virtual CCPoint getTouchLocation(CCTouch* touch);
    // The touch, in the parent's space, inside the bounding box.
    virtual bool isTouchInside(CCTouch* touch);

    // Releases the handler found under the mask's highest bit, then stores
    // the new one for every bit of the mask.
    virtual void registerScriptTapHandler(int nHandler, CCControlEvent controlEvents);
    // Releases the handler under the mask's highest bit and clears every
    // slot of the mask; nothing when that slot is empty.
    virtual void unregisterScriptTapHandler(CCControlEvent controlEvents);
    // The handler of the mask's highest bit among 0 to 8; 0 when none.
    int getScriptTapHandler(CCControlEvent controlEvents);

    // The opacity-modifies-colour flag (the scripts' field writes it directly).
    bool m_bIsOpacityModifyRGB;

protected:
    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    int m_nDefaultTouchPriority;
    CCControlState m_eState;
    bool m_bEnabled;
    bool m_bSelected;
    bool m_bHighlighted;
    // Event value -> CCArray of CCInvocation, in the order added.
    CCDictionary* m_pDispatchTable;
    int m_nScriptTapHandlers[kControlEventTotalNumber];
};

NS_CC_EXT_END

#endif
