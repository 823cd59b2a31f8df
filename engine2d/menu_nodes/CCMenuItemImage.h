#ifndef ENGINE2D_MENU_ITEM_IMAGE_H
#define ENGINE2D_MENU_ITEM_IMAGE_H

// A sprite menu item whose images are sprites made from image files or
// sprite frames.

#include "CCMenuItemSprite.h"

NS_CC_BEGIN

class CCSpriteFrame;

class CC_DLL CCMenuItemImage : public CCMenuItemSprite
{
public:
    // An item without images, to be given frames.
    static CCMenuItemImage* create();
    static CCMenuItemImage* create(const char* normalImage, const char* selectedImage);
    static CCMenuItemImage* create(const char* normalImage, const char* selectedImage, const char* disabledImage);
    static CCMenuItemImage* create(const char* normalImage, const char* selectedImage, CCObject* target,
                                   SEL_MenuHandler selector);
    static CCMenuItemImage* create(const char* normalImage, const char* selectedImage, const char* disabledImage,
                                   CCObject* target, SEL_MenuHandler selector);

    bool init() override;
    // A null file name, or one that cannot be loaded, gives no image.
    bool initWithNormalImage(const char* normalImage, const char* selectedImage, const char* disabledImage,
                             CCObject* target, SEL_MenuHandler selector);

    void setNormalSpriteFrame(CCSpriteFrame* frame);
    void setSelectedSpriteFrame(CCSpriteFrame* frame);
    void setDisabledSpriteFrame(CCSpriteFrame* frame);
};

NS_CC_END

#endif
