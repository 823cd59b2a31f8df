/*
 * Makes menu items from text drawn in a named system font. The default name and size are shared by
 * the whole class and are copied into an item when it is initialised, so changing them later
 * affects new items only. The per-item setters store the new value and then rebuild the label from
 * the item's own fields.
 */
#include "CCMenuItemFont.h"

#include <cstring>

#include "CCCommon.h"
#include "CCLabelTTF.h"

NS_CC_BEGIN

static unsigned int s_uFontSize = 32;
// A function-local static is built on first use, so static initialisers elsewhere can call this
// before the file's own statics are ready.
static std::string& defaultFontName()
{
    static std::string s_name("Marker Felt");
    return s_name;
}

CCMenuItemFont::CCMenuItemFont()
    : m_uFontSize(0)
{
}

void CCMenuItemFont::setFontSize(unsigned int s)
{
    s_uFontSize = s;
}

unsigned int CCMenuItemFont::fontSize()
{
    return s_uFontSize;
}

void CCMenuItemFont::setFontName(const char* name)
{
    if (name) {
        defaultFontName() = name;
    }
}

const char* CCMenuItemFont::fontName()
{
    // The pointer belongs to the shared string and may become invalid at the next setFontName.
    return defaultFontName().c_str();
}

CCMenuItemFont* CCMenuItemFont::create(const char* value)
{
    return CCMenuItemFont::create(value, NULL, NULL);
}

CCMenuItemFont* CCMenuItemFont::create(const char* value, CCObject* target, SEL_MenuHandler selector)
{
    CCMenuItemFont* pRet = new CCMenuItemFont();
    pRet->initWithString(value, target, selector);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItemFont::initWithString(const char* value, CCObject* target, SEL_MenuHandler selector)
{
    CCAssert(value != NULL && strlen(value) != 0, "Value length must be greater than 0");
    m_strFontName = defaultFontName();
    m_uFontSize = s_uFontSize;
    CCLabelTTF* label = CCLabelTTF::create(value, m_strFontName.c_str(), (float)m_uFontSize);
    CCMenuItemLabel::initWithLabel(label, target, selector);
    return true;
}

void CCMenuItemFont::recreateLabel()
{
    CCLabelProtocol* current = labelText();
    // The text is copied, because the pointer belongs to a label that setLabel is about to
    // replace. An item without a label yields an empty text.
    const std::string text = current ? current->getString() : "";
    CCLabelTTF* label = CCLabelTTF::create(text.c_str(), m_strFontName.c_str(), (float)m_uFontSize);
    if (!label) {
        // The item keeps its old label, but its font fields already hold the requested values.
        CCLog("CCMenuItemFont: no label in font %s at %u", m_strFontName.c_str(), m_uFontSize);
        return;
    }
    this->setLabel(label);
}

void CCMenuItemFont::setFontSizeObj(unsigned int s)
{
    // Stored before the rebuild, which reads this field.
    m_uFontSize = s;
    recreateLabel();
}

unsigned int CCMenuItemFont::fontSizeObj()
{
    return m_uFontSize;
}

void CCMenuItemFont::setFontNameObj(const char* name)
{
    if (!name) {
        return;
    }
    m_strFontName = name;
    recreateLabel();
}

const char* CCMenuItemFont::fontNameObj()
{
    return m_strFontName.c_str();
}

NS_CC_END
