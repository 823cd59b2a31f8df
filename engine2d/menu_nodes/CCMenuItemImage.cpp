/*
 * Turns file names and sprite frames into sprites and passes them to the sprite item, which owns
 * them and decides which is shown. The shorter factories fill the absent arguments with null and
 * end in the five-argument one. An item made without images can receive them later through the
 * frame setters, in any order.
 */
#include "CCMenuItemImage.h"

#include "CCSprite.h"

NS_CC_BEGIN

CCMenuItemImage* CCMenuItemImage::create()
{
    CCMenuItemImage* pRet = new CCMenuItemImage();
    // Leaves the item enabled, with no images and no target.
    pRet->init();
    pRet->autorelease();
    return pRet;
}

CCMenuItemImage* CCMenuItemImage::create(const char* normalImage, const char* selectedImage)
{
    return CCMenuItemImage::create(normalImage, selectedImage, NULL, NULL, NULL);
}

CCMenuItemImage* CCMenuItemImage::create(const char* normalImage, const char* selectedImage,
                                         const char* disabledImage)
{
    return CCMenuItemImage::create(normalImage, selectedImage, disabledImage, NULL, NULL);
}

CCMenuItemImage* CCMenuItemImage::create(const char* normalImage, const char* selectedImage, CCObject* target,
                                         SEL_MenuHandler selector)
{
    return CCMenuItemImage::create(normalImage, selectedImage, NULL, target, selector);
}

CCMenuItemImage* CCMenuItemImage::create(const char* normalImage, const char* selectedImage,
                                         const char* disabledImage, CCObject* target, SEL_MenuHandler selector)
{
    CCMenuItemImage* pRet = new CCMenuItemImage();
    pRet->initWithNormalImage(normalImage, selectedImage, disabledImage, target, selector);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItemImage::init()
{
    return initWithNormalImage(NULL, NULL, NULL, NULL, NULL);
}

bool CCMenuItemImage::initWithNormalImage(const char* normalImage, const char* selectedImage,
                                          const char* disabledImage, CCObject* target, SEL_MenuHandler selector)
{
    // Null names are filtered here, so CCSprite::create is called only with a real name. The
    // sprites come back autoreleased and survive because each image slot of the base class retains
    // its own.
    CCNode* normalSprite = normalImage ? CCSprite::create(normalImage) : NULL;
    CCNode* selectedSprite = selectedImage ? CCSprite::create(selectedImage) : NULL;
    CCNode* disabledSprite = disabledImage ? CCSprite::create(disabledImage) : NULL;
    return initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, target, selector);
}

void CCMenuItemImage::setNormalSpriteFrame(CCSpriteFrame* frame)
{
    // A new sprite is made on every call, so passing the same frame again still replaces the
    // image. The item takes the size of this sprite.
    setNormalImage(CCSprite::createWithSpriteFrame(frame));
}

void CCMenuItemImage::setSelectedSpriteFrame(CCSpriteFrame* frame)
{
    // The item keeps its size, which comes from the normal image alone. The new sprite stays
    // hidden until the next selected().
    setSelectedImage(CCSprite::createWithSpriteFrame(frame));
}

void CCMenuItemImage::setDisabledSpriteFrame(CCSpriteFrame* frame)
{
    // Shown at once if the item is already disabled, otherwise hidden until it is.
    setDisabledImage(CCSprite::createWithSpriteFrame(frame));
}

NS_CC_END
