#ifndef ENGINE2D_MENU_ITEM_LABEL_H
#define ENGINE2D_MENU_ITEM_LABEL_H

// A menu item that shows a label node (any node with the label and colour
// protocols). While pressed it zooms to 1.2 times its resting scale; while
// disabled its label shows the disabled colour.

#include "CCMenuItem.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CC_DLL CCMenuItemLabel : public CCMenuItem, public CCRGBAProtocol
{
public:
    CCMenuItemLabel();
    virtual ~CCMenuItemLabel();

    static CCMenuItemLabel* create(CCNode* label, CCObject* target, SEL_MenuHandler selector);
    static CCMenuItemLabel* create(CCNode* label);
    bool initWithLabel(CCNode* label, CCObject* target, SEL_MenuHandler selector);

    // Whether the node can be a label of an item: a node with both the
    // label and the colour protocols.
    static bool isLabelNode(CCNode* node);

    // The label's text; the item takes the label's new size.
    void setString(const char* label);

    virtual const ccColor3B& getDisabledColor();
    virtual void setDisabledColor(const ccColor3B& color);
    virtual CCNode* getLabel();
    // The label becomes a child anchored at (0, 0) and gives the item its
    // size; the previous label is removed with cleanup.
    virtual void setLabel(CCNode* label);

    virtual void activate() override;
    virtual void selected() override;
    virtual void unselected() override;
    virtual void setEnabled(bool enabled) override;

    // Forwarded to the label (white and opaque without one).
    virtual void setOpacity(GLubyte opacity) override;
    virtual GLubyte getOpacity() override;
    virtual void setColor(const ccColor3B& color) override;
    virtual const ccColor3B& getColor() override;
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB() override;

    float getOriginalScale() const { return m_fOriginalScale; }

protected:
    CCRGBAProtocol* labelRGBA();
    CCLabelProtocol* labelText();

    ccColor3B m_tDisabledColor;
    CCNode* m_pLabel; // retained
    ccColor3B m_tColorBackup;
    float m_fOriginalScale;
};

NS_CC_END

#endif
