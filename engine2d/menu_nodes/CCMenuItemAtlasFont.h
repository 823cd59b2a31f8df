#ifndef ENGINE2D_MENU_ITEM_ATLAS_FONT_H
#define ENGINE2D_MENU_ITEM_ATLAS_FONT_H

// A label menu item on a character-map label.

#include "CCMenuItemLabel.h"

NS_CC_BEGIN

class CC_DLL CCMenuItemAtlasFont : public CCMenuItemLabel
{
public:
    // The value must not be null or empty (asserted). A character map that
    // cannot be loaded gives an item without a label (with a log line).
    static CCMenuItemAtlasFont* create(const char* value, const char* charMapFile, int itemWidth, int itemHeight,
                                       char startCharMap);
    static CCMenuItemAtlasFont* create(const char* value, const char* charMapFile, int itemWidth, int itemHeight,
                                       char startCharMap, CCObject* target, SEL_MenuHandler selector);
    bool initWithString(const char* value, const char* charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, CCObject* target, SEL_MenuHandler selector);
};

NS_CC_END

#endif
