/*
 * Builds a character-map label and hands it, with the target and selector, to the label item that
 * does the rest. The short factory passes a null target and selector to the long one, which
 * returns an autoreleased item whether or not the map loaded.
 */
#include "CCMenuItemAtlasFont.h"

#include <cstring>

#include "CCCommon.h"
#include "CCLabelAtlas.h"

NS_CC_BEGIN

CCMenuItemAtlasFont* CCMenuItemAtlasFont::create(const char* value, const char* charMapFile, int itemWidth,
                                                 int itemHeight, char startCharMap)
{
    return CCMenuItemAtlasFont::create(value, charMapFile, itemWidth, itemHeight, startCharMap, NULL, NULL);
}

CCMenuItemAtlasFont* CCMenuItemAtlasFont::create(const char* value, const char* charMapFile, int itemWidth,
                                                 int itemHeight, char startCharMap, CCObject* target,
                                                 SEL_MenuHandler selector)
{
    CCMenuItemAtlasFont* pRet = new CCMenuItemAtlasFont();
    pRet->initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, target, selector);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItemAtlasFont::initWithString(const char* value, const char* charMapFile, int itemWidth,
                                         int itemHeight, char startCharMap, CCObject* target,
                                         SEL_MenuHandler selector)
{
    CCAssert(value != NULL && strlen(value) != 0, "value length must be greater than 0");
    // A half-made label would be drawn without its texture: a map that does
    // not load leaves the item without a label.
    CCLabelAtlas* label = new CCLabelAtlas();
    // The sizes are tested while still signed, because the casts would turn -1 into a huge
    // positive number. The null test comes first, so the label never receives a null map name.
    if (charMapFile && itemWidth > 0 && itemHeight > 0
        && label->initWithString(value, charMapFile, (unsigned int)itemWidth, (unsigned int)itemHeight,
                                 (unsigned char)startCharMap)) {
        // The local reference goes to the autorelease pool, since setLabel takes its own hold. On
        // failure nothing else owns the label, so it is released at once.
        label->autorelease();
    } else {
        CCLog("CCMenuItemAtlasFont: the character map %s could not be loaded", charMapFile ? charMapFile : "(null)");
        label->release();
        label = NULL;
    }
    // Runs with a null label too, so the item still gets its target and is enabled.
    CCMenuItemLabel::initWithLabel(label, target, selector);
    return true;
}

NS_CC_END
