#ifndef ENGINE2D_MENU_ITEM_SPRITE_H
#define ENGINE2D_MENU_ITEM_SPRITE_H

// A menu item with up to three image nodes (normal, selected, disabled), each
// a child (tags 1, 2 and 3) anchored at (0, 0). The one visible follows the
// item's state; a missing selected or disabled image leaves the normal one
// showing.

#include "CCMenuItem.h"
#include "CCProtocols.h"

NS_CC_BEGIN

enum {
    kCCNormalTag = 0x1,
    kCCSelectedTag = 0x2,
    kCCDisableTag = 0x3,
};

class CC_DLL CCMenuItemSprite : public CCMenuItem, public CCRGBAProtocol
{
public:
    CCMenuItemSprite();
    virtual ~CCMenuItemSprite();

    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite = NULL);
    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite, CCObject* target,
                                    SEL_MenuHandler selector);
    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                    CCObject* target, SEL_MenuHandler selector);
    // Asserts that no node is given for two roles.
    bool initWithNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                              CCObject* target, SEL_MenuHandler selector);

    virtual CCNode* getNormalImage();
    // The item takes the image's size (zero without one).
    virtual void setNormalImage(CCNode* image);
    virtual CCNode* getSelectedImage();
    virtual void setSelectedImage(CCNode* image);
    virtual CCNode* getDisabledImage();
    virtual void setDisabledImage(CCNode* image);

    // Applied to every image that has the colour protocol; read from the
    // normal image (white and opaque without one).
    virtual void setColor(const ccColor3B& color) override;
    virtual const ccColor3B& getColor() override;
    virtual void setOpacity(GLubyte opacity) override;
    virtual GLubyte getOpacity() override;
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB() override;

    virtual void selected() override;
    virtual void unselected() override;
    virtual void setEnabled(bool bEnabled) override;

protected:
    virtual void updateImagesVisibility();
    // Puts image in place of *slot as the child with the tag.
    // False, with a log line and the slot as it was, when the tree refuses
    // the image (it would pass the depth limit or hold this item).
    bool replaceImage(CCNode** slot, CCNode* image, int tag);

    CCNode* m_pNormalImage;
    CCNode* m_pSelectedImage;
    CCNode* m_pDisabledImage;
};

NS_CC_END

#endif
