#ifndef ENGINE2D_MENU_ITEM_FONT_H
#define ENGINE2D_MENU_ITEM_FONT_H

// A label menu item on a system-font label. New items take the class-wide
// default font name and size ("Marker Felt" at 32 until changed); each item
// can change its own, which rebuilds its label.

#include <string>

#include "CCMenuItemLabel.h"

NS_CC_BEGIN

class CC_DLL CCMenuItemFont : public CCMenuItemLabel
{
public:
    CCMenuItemFont();

    static void setFontSize(unsigned int s);
    static unsigned int fontSize();
    // A null name is ignored.
    static void setFontName(const char* name);
    static const char* fontName();

    // The value must not be null or empty (asserted).
    static CCMenuItemFont* create(const char* value);
    static CCMenuItemFont* create(const char* value, CCObject* target, SEL_MenuHandler selector);
    bool initWithString(const char* value, CCObject* target, SEL_MenuHandler selector);

    void setFontSizeObj(unsigned int s);
    unsigned int fontSizeObj();
    // A null name is ignored.
    void setFontNameObj(const char* name);
    const char* fontNameObj();

protected:
    // A new label with the current text in the item's font; the colour
    // backup and the disabled colour are not applied to it.
    void recreateLabel();

    unsigned int m_uFontSize;
    std::string m_strFontName;
};

NS_CC_END

#endif
