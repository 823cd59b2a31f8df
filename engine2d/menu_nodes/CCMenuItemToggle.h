#ifndef ENGINE2D_MENU_ITEM_TOGGLE_H
#define ENGINE2D_MENU_ITEM_TOGGLE_H

// A menu item that cycles through sub-items: the selected one is its only
// child (tag kCCCurrentItem), the list keeps the others alive. Activating
// it selects the next sub-item before the callback and the script run.

#include <cstdarg>

#include "CCMenuItem.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CC_DLL CCMenuItemToggle : public CCMenuItem, public CCRGBAProtocol
{
public:
    CCMenuItemToggle();
    virtual ~CCMenuItemToggle();

    // The item (when not null) is the only sub-item, selected.
    static CCMenuItemToggle* create(CCMenuItem* item);
    // The list of items ends with null.
    static CCMenuItemToggle* createWithTarget(CCObject* target, SEL_MenuHandler selector, CCMenuItem* item, ...);
    static CCMenuItemToggle* createWithTarget(CCObject* target, SEL_MenuHandler selector, CCArray* menuItems);
    bool initWithItem(CCMenuItem* item);
    bool initWithTarget(CCObject* target, SEL_MenuHandler selector, CCMenuItem* item, va_list args);

    // A null item is refused with a log line.
    void addSubItem(CCMenuItem* item);
    // The sub-item at the selected index; null while there is none.
    CCMenuItem* selectedItem();

    virtual unsigned int getSelectedIndex();
    // An index past the sub-items is refused with a log line, as is a
    // sub-item that another node holds as a child.
    virtual void setSelectedIndex(unsigned int index);
    virtual CCArray* getSubItems();
    // Retained; null stands for an empty list.
    virtual void setSubItems(CCArray* items);

    virtual GLubyte getOpacity() override;
    virtual void setOpacity(GLubyte opacity) override;
    virtual const ccColor3B& getColor() override;
    virtual void setColor(const ccColor3B& color) override;
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB() override;

    // Without sub-items there is nothing to cycle: the callback and the
    // script still run.
    virtual void activate() override;
    virtual void selected() override;
    virtual void unselected() override;
    virtual void setEnabled(bool var) override;

protected:
    unsigned int subItemCount();
    CCMenuItem* itemAt(unsigned int index);
    // Shows the selected sub-item unless an item is shown.
    void showSelectedItem();
    // Makes items the list of sub-items; the list and its references to the
    // items are named holds of this toggle.
    void holdSubItems(CCArray* items);

    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    // Set while colour or opacity passes to the sub-items, so a toggle that
    // holds itself (directly or through another toggle) passes it on once.
    bool m_bPassingOn = false;
    // Set while selected or unselected is passed on to the selected item (a
    // toggle may be among its own sub-items, directly or through another).
    bool m_bPassingSelection = false;
    unsigned int m_uSelectedIndex;
    CCArray* m_pSubItems;
};

NS_CC_END

#endif
