#ifndef ENGINE2D_MENU_ITEM_H
#define ENGINE2D_MENU_ITEM_H

// The node that a menu hits, selects and activates. Activating an enabled
// item calls its target's selector with the item, then the script tap
// handler, which the script engine calls with the item's tag.

#include "CCNode.h"

NS_CC_BEGIN

// Tag of a label item's press zoom and of a toggle's visible sub-item.
#define kCCZoomActionTag 0xc0c05002
#define kCCCurrentItem 0xc0c05001

class CC_DLL CCMenuItem : public CCNode
{
public:
    CCMenuItem();
    virtual ~CCMenuItem();

    static CCMenuItem* create();
    static CCMenuItem* create(CCObject* rec, SEL_MenuHandler selector);
    // Anchor (0.5, 0.5), enabled, not selected. Always true.
    bool initWithTarget(CCObject* rec, SEL_MenuHandler selector);

    // The content rectangle in the parent's space, ignoring rotation and scale.
    CCRect rect();

    virtual void activate();
    virtual void selected();
    virtual void unselected();

    // The previous handler is released first.
    virtual void registerScriptTapHandler(int nHandler);
    virtual void unregisterScriptTapHandler();
    int getScriptTapHandler() const { return m_nScriptTapHandler; }

    virtual bool isEnabled();
    virtual void setEnabled(bool value);
    virtual bool isSelected();

    // Neither is retained.
    void setTarget(CCObject* rec, SEL_MenuHandler selector);

protected:
    bool m_bSelected;
    bool m_bEnabled;
    CCObject* m_pListener;
    SEL_MenuHandler m_pfnSelector;
    int m_nScriptTapHandler;
};

NS_CC_END

#endif
