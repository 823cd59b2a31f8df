#ifndef ENGINE2D_MENU_H
#define ENGINE2D_MENU_H

// A layer of menu items that follows one finger at a time: the item under
// the finger when the touch begins is selected, the selection follows the
// finger, and the item under it when the touch ends is activated. The menu
// is a swallowing targeted touch delegate, at its layer's touch priority or
// at -128 when that is 0. Its origin is the window centre; the alignment
// operations place the items around it.

#include <cstdarg>
#include <vector>

#include "CCLayer.h"
#include "CCMenuItem.h"
#include "CCProtocols.h"

NS_CC_BEGIN

enum {
    // Priority of a menu whose layer priority is 0: before the default layers.
    kCCMenuHandlerPriority = -128,
};

typedef enum {
    kCCMenuStateWaiting,
    kCCMenuStateTrackingTouch
} tCCMenuState;

class CC_DLL CCMenu : public CCLayer, public CCRGBAProtocol
{
public:
    CCMenu();
    virtual ~CCMenu();

    static CCMenu* create();
    // The item list ends with null.
    static CCMenu* create(CCMenuItem* item, ...);
    static CCMenu* createWithArray(CCArray* pArrayOfItems);
    static CCMenu* createWithItem(CCMenuItem* item);

    bool init() override;
    bool initWithItems(CCMenuItem* item, va_list args);
    // Items become children with z-orders 0, 1, 2 ... in array order.
    bool initWithArray(CCArray* pArrayOfItems);

    // Padding 5.
    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // Row (column) item counts, ending with 0; every row (column) must be
    // filled exactly (asserted).
    void alignItemsInColumns(unsigned int columns, ...);
    void alignItemsInColumnsWithArgs(unsigned int columns, va_list args);
    void alignItemsInColumnsWithCounts(const std::vector<unsigned int>& rows);
    void alignItemsInRows(unsigned int rows, ...);
    void alignItemsInRowsWithArgs(unsigned int rows, va_list args);
    void alignItemsInRowsWithCounts(const std::vector<unsigned int>& columns);

    // Asserts that the menu is registered with the touch dispatcher.
    void setHandlerPriority(int newPriority);
    // Whether the touch dispatcher holds the menu.
    bool isRegisteredForTouches();

    // Children must be menu items (asserted).
    virtual void addChild(CCNode* child) override;
    virtual void addChild(CCNode* child, int zOrder) override;
    virtual void addChild(CCNode* child, int zOrder, int tag) override;
    virtual const char* childRefusal(CCNode* child) override;
    virtual void registerWithTouchDispatcher() override;

    virtual bool ccTouchBegan(CCTouch* touch, CCEvent* event) override;
    virtual void ccTouchEnded(CCTouch* touch, CCEvent* event) override;
    virtual void ccTouchCancelled(CCTouch* touch, CCEvent* event) override;
    virtual void ccTouchMoved(CCTouch* touch, CCEvent* event) override;

    // A pressed item is unselected; the menu waits again.
    virtual void onExit() override;

    virtual const ccColor3B& getColor() override;
    virtual void setColor(const ccColor3B& color) override;
    virtual GLubyte getOpacity() override;
    virtual void setOpacity(GLubyte opacity) override;
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB() override;

    virtual bool isEnabled() { return m_bEnabled; }
    virtual void setEnabled(bool value) { m_bEnabled = value; }

    tCCMenuState getState() const { return m_eState; }
    // The item being pressed, null while waiting.
    CCMenuItem* getSelectedItem() const { return m_pSelectedItem; }

protected:
    // The first visible, enabled item whose content rectangle holds the
    // touch, in child order.
    CCMenuItem* itemForTouch(CCTouch* touch);
    // Replaces the pressed item (retained while pressed).
    void setSelectedItem(CCMenuItem* item);

    ccColor3B m_tColor;
    GLubyte m_cOpacity;
    bool m_bEnabled;
    tCCMenuState m_eState;
    CCMenuItem* m_pSelectedItem;
};

NS_CC_END

#endif
