/*
 * Lays out text as sprites in a batch node that share the font image, each tagged with the index
 * of its character. setString keeps the given bytes in m_sInitialString and the decoded text in
 * m_sString; updateString hides all children, and createFontChars reuses or adds the sprites.
 * updateLabel starts again from the initial text, puts in line breaks for the width and shifts
 * lines for the alignment. Wrapping and alignment find glyphs by tag, so tags and indices in
 * m_sString must agree. The fromUpdate flag keeps setString and updateLabel from calling each
 * other without end.
 */
#include "CCLabelBMFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CCArray.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCPointExtension.h"
#include "CCRGBAChildren.h"
#include "CCSprite.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

namespace {

// Bytes of a UTF-8 character by its lead byte (continuation bytes and
// 0xFE, 0xFF count one).
const unsigned char utf8_skip_data[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 1, 1,
};

// Takes the place of a malformed sequence in the decoded text, so that the sequence still has an
// index. Unicode reserves 0xFFFF as a noncharacter.
const char16_t kBadCharacter = 0xFFFF;

// The most missing characters one log line names.
const size_t kMissingNamed = 32;

// One missing character for the log: the character itself (UTF-8) when it is
// printable, and its code.
std::string describeCharacter(char16_t c)
{
    char code[16];
    snprintf(code, sizeof code, "0x%04X", (unsigned)c);
    // Control characters, surrogate halves and the marker for malformed input have no printable
    // UTF-8 form, so the code alone is returned.
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c == kBadCharacter) {
        return code;
    }
    std::string text = "\"";
    // Three lengths are enough for a 16-bit value. 0x20AC takes the last branch and becomes the
    // bytes E2 82 AC.
    if (c < 0x80) {
        text += (char)c;
    } else if (c < 0x800) {
        text += (char)(0xC0 | (c >> 6));
        text += (char)(0x80 | (c & 0x3F));
    } else {
        text += (char)(0xE0 | (c >> 12));
        text += (char)(0x80 | ((c >> 6) & 0x3F));
        text += (char)(0x80 | (c & 0x3F));
    }
    return text + "\" (" + code + ")";
}

// The no-break spaces 0xA0 and 0x202F count too, so a line may be broken after them.
bool isWhitespace(char16_t ch)
{
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680
           || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F
           || ch == 0x3000;
}

// Line breaks are white space here as well and are removed with the rest; a string of nothing but
// white space becomes empty.
void trimTrailingWhitespace(std::u16string& s)
{
    size_t end = s.size();
    while (end > 0 && isWhitespace(s[end - 1])) {
        end--;
    }
    s.erase(end);
}

} // namespace

// The lead byte gives the length and the top bits, and each following byte adds six more. E2 82 AC
// starts at 2, goes to 2 * 64 + 2 = 130 and ends at 130 * 64 + 44 = 8364, which is 0x20AC. Null
// gives an empty text.
std::u16string CCLabelBMFont::decodeUTF8(const char* text)
{
    std::u16string out;
    if (!text) {
        return out;
    }
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        unsigned char lead = *p;
        unsigned int length = utf8_skip_data[lead];
        unsigned int value;
        bool bad = false;
        if (lead < 0x80) {
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            value = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            value = lead & 0x01;
        } else {
            // A continuation byte in lead position, or 0xFE or 0xFF. Its table length is 1, so
            // only this byte is passed over and decoding resumes at the next.
            value = 0;
            bad = true;
        }
        // The following bytes, never past the terminating zero: a character
        // cut by the end of the text is bad and ends it.
        unsigned int k = 1;
        for (; k < length && p[k]; k++) {
            if (p[k] < 0x80 || p[k] > 0xBF) {
                bad = true;
            }
            value = value * 64 + (p[k] & 0x3F);
        }
        if (k < length) {
            out.push_back(kBadCharacter);
            break;
        }
        // A character adds one unit however many bytes it took, and a malformed one is passed over
        // at its full stated length.
        out.push_back(bad ? kBadCharacter : (char16_t)(value & 0xFFFF));
        p += length;
    }
    return out;
}

void CCLabelBMFont::purgeCachedData()
{
    FNTConfigRemoveCache();
}

// ---- creation

CCLabelBMFont::CCLabelBMFont()
    : m_cOpacity(0)
    , m_bIsOpacityModifyRGB(false)
    , m_pAlignment(kCCTextAlignmentCenter)
    , m_fWidth(-1.0f)
    , m_pConfiguration(NULL)
    , m_bLineBreakWithoutSpaces(false)
    , m_tImageOffset(CCPointZero)
{
    m_tColor = ccWHITE;
}

CCLabelBMFont::~CCLabelBMFont()
{
    // Gives back the reference taken through ccSetRetained; the pointer is null for a label that
    // never had a font.
    CC_SAFE_RELEASE(m_pConfiguration);
}

CCLabelBMFont* CCLabelBMFont::create()
{
    CCLabelBMFont* label = new CCLabelBMFont();
    if (label->init()) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
}

CCLabelBMFont* CCLabelBMFont::create(const char* str, const char* fntFile)
{
    return create(str, fntFile, kCCLabelAutomaticWidth, kCCTextAlignmentLeft, CCPointZero);
}

CCLabelBMFont* CCLabelBMFont::create(const char* str, const char* fntFile, float width, CCTextAlignment alignment)
{
    return create(str, fntFile, width, alignment, CCPointZero);
}

CCLabelBMFont* CCLabelBMFont::create(const char* str, const char* fntFile, float width, CCTextAlignment alignment,
                                     CCPoint imageOffset)
{
    CCLabelBMFont* label = new CCLabelBMFont();
    if (label->initWithString(str, fntFile, width, alignment, imageOffset)) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
}

bool CCLabelBMFont::init()
{
    // Makes a label without a font: createFontChars returns at once until setFntFile supplies a
    // configuration.
    return initWithString(NULL, NULL, kCCLabelAutomaticWidth, kCCTextAlignmentLeft, CCPointZero);
}

bool CCLabelBMFont::initWithString(const char* theString, const char* fntFile, float width,
                                   CCTextAlignment alignment, CCPoint imageOffset)
{
    CCAssert(!m_pConfiguration, "re-init is no longer supported");
    CCAssert((theString && fntFile) || (theString == NULL && fntFile == NULL), "Invalid params for CCLabelBMFont");

    CCTexture2D* texture = NULL;
    if (fntFile) {
        CCBMFontConfiguration* configuration = FNTConfigLoadFile(fntFile);
        if (!configuration) {
            CCLog("CCLabelBMFont: no font in %s", fntFile);
            return false;
        }
        texture = CCTextureCache::sharedTextureCache()->addImage(configuration->getAtlasName());
        if (!texture) {
            CCLog("CCLabelBMFont: the image of %s does not load", fntFile);
            return false;
        }
        // Stored only once the font and its image have both loaded, so the failures above leave
        // the label without a configuration.
        ccSetRetained(m_pConfiguration, configuration);
        m_sFntFile = fntFile;
    } else {
        // The batch node is initialized with a texture in either case; without a font it is one
        // that has no image loaded.
        texture = new CCTexture2D();
        texture->autorelease();
    }
    if (theString == NULL) {
        theString = "";
    }
    // Each decoded character takes at least one byte, so the byte count is enough capacity for the
    // first text.
    if (!CCSpriteBatchNode::initWithTexture(texture, (unsigned int)strlen(theString))) {
        return false;
    }
    // These members have to be set before setString, because the layout it starts reads them.
    m_pAlignment = alignment;
    m_tImageOffset = imageOffset;
    m_fWidth = width;
    m_cOpacity = 255;
    m_tColor = ccWHITE;
    m_obContentSize = CCSizeZero;
    // With premultiplied alpha the color channels already carry the alpha, so glyph colors have to
    // follow the opacity too.
    m_bIsOpacityModifyRGB = m_pobTextureAtlas->getTexture()->hasPremultipliedAlpha();
    setString(theString);
    setAnchorPoint(ccp(0.5f, 0.5f));
    return true;
}

// ---- glyphs

std::vector<CCSprite*> CCLabelBMFont::glyphsByTag()
{
    // The position in the result is the tag, and unused tags are NULL: tags 0, 1 and 3 give four
    // slots with slot 2 NULL. One pass over the children replaces a search for each character.
    // Hidden glyphs left from earlier texts are included, so a filled slot does not mean that the
    // glyph is in use.
    std::vector<CCSprite*> glyphs;
    CCObject* child;
    CCARRAY_FOREACH(m_pChildren, child)
    {
        CCSprite* sprite = dynamic_cast<CCSprite*>(child);
        int tag = sprite ? sprite->getTag() : -1;
        if (tag < 0) {
            continue;
        }
        if ((size_t)tag >= glyphs.size()) {
            glyphs.resize((size_t)tag + 1, NULL);
        }
        if (!glyphs[tag]) {
            glyphs[tag] = sprite; // the first child of a tag, as a lookup by tag finds it
        }
    }
    return glyphs;
}

// Moves a pen through the text in font pixels and divides by the content scale only when it hands
// sizes and positions to nodes. For an empty text or a missing font it returns early and leaves
// the content size as it was.
void CCLabelBMFont::createFontChars()
{
    if (m_sString.empty() || !m_pConfiguration) {
        return;
    }
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    const int commonHeight = m_pConfiguration->m_nCommonHeight;
    const size_t n = m_sString.size();

    unsigned int lines = 1;
    // The last character is not examined, so a break at the very end adds no line: "a\nb\n" counts
    // two lines.
    for (size_t i = 0; i + 1 < n; i++) {
        if (m_sString[i] == '\n') {
            lines++;
        }
    }
    const int totalHeight = commonHeight * (int)lines;
    int nextFontPositionX = 0;
    // The y axis points up, so the first line has the highest position. With a line height of 20
    // and three lines the pen starts at 40, then goes to 20 and 0.
    int nextFontPositionY = totalHeight - commonHeight;
    int longestLine = 0;
    std::u16string missingChars; // the characters without a glyph, in order

    std::vector<CCSprite*> glyphs = glyphsByTag();
    for (size_t i = 0; i < n; i++) {
        char16_t c = m_sString[i];
        if (c == '\n') {
            nextFontPositionX = 0;
            nextFontPositionY -= commonHeight;
            continue;
        }
        const ccBMFontDef* fontDef = m_pConfiguration->fontDefForChar(c);
        // A character without a glyph keeps its index with an empty glyph
        // at the pen, so that wrapping and alignment still find every
        // character at its tag.
        ccBMFontDef missing = {c, CCRectZero, 0, 0, 0};
        if (!fontDef) {
            missingChars += c;
            fontDef = &missing;
        }
        CCRect rect = fontDef->rect;
        rect = CCRect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale,
                      rect.size.height / scale);
        // The image offset is in points, hence added after the division. The empty rectangle of a
        // missing character stays at zero.
        if (fontDef != &missing) {
            rect.origin.x += m_tImageOffset.x;
            rect.origin.y += m_tImageOffset.y;
        }

        // A sprite with this tag from an earlier layout is used again. updateString has hidden it,
        // so it must be made visible, and its opacity returns to 255 because the code below sets
        // only other values.
        CCSprite* fontChar = i < glyphs.size() ? glyphs[i] : NULL;
        if (fontChar) {
            fontChar->setTextureRect(rect, false, rect.size);
            fontChar->setVisible(true);
            fontChar->setOpacity(255);
        } else {
            fontChar = new CCSprite();
            try {
                fontChar->initWithTexture(m_pobTextureAtlas->getTexture(), rect);
                addChild(fontChar, 0, (int)i);
            } catch (...) {
                // Without this the reference from new would be lost when initialization or adding
                // throws.
                fontChar->release();
                throw;
            }
            // The parent is read before the release, because a sprite that was not added may be
            // destroyed by it and must not be touched afterwards.
            bool added = fontChar->getParent() == this;
            fontChar->release();
            if (!added) {
                continue; // the batch is full (logged there)
            }
        }

        // A glyph is positioned by its center. With line height 20, yOffset 4, a glyph 8 wide and
        // 10 high, xOffset 1 and scale 1, a pen at (30, 0) gives x = 30 + 1 + 4 = 35 and y = 16 -
        // 5 = 11, so the top edge is at 16, four below the top of the line.
        float yOffset = (float)(commonHeight - fontDef->yOffset);
        CCPoint fontPos((float)nextFontPositionX + fontDef->xOffset + fontDef->rect.size.width * 0.5f,
                        (float)nextFontPositionY + yOffset - rect.size.height * 0.5f * scale);
        fontChar->setPosition(ccp(fontPos.x / scale, fontPos.y / scale));

        fontChar->setOpacityModifyRGB(m_bIsOpacityModifyRGB);
        fontChar->setColor(m_tColor);
        if (m_cOpacity != 255) {
            fontChar->setOpacity(m_cOpacity);
        }

        nextFontPositionX += fontDef->xAdvance;
        // The line width is the sum of advances, so trailing spaces count towards it.
        longestLine = std::max(longestLine, nextFontPositionX);
    }
    setContentSize(CCSize(longestLine / scale, totalHeight / scale));
    reportMissingGlyphs(missingChars);
}

void CCLabelBMFont::reportMissingGlyphs(const std::u16string& missingChars)
{
    // A label is laid out again at every change of its text, anchor, width,
    // alignment or scale, and a game may change its text every frame (a
    // counter): each missing character is named once for the label and its
    // font, the first time it shows, and never again until the font changes.
    if (m_sMissingReportedFont != m_sFntFile) {
        m_sMissingReportedFont = m_sFntFile;
        m_vMissingNamed.clear();
    }
    std::u16string fresh;
    for (char16_t c : missingChars) {
        // One flag per 16-bit code, so c is always a valid index. The table is made at the first
        // missing character, and a label whose font has every glyph never allocates it.
        if (m_vMissingNamed.empty()) {
            m_vMissingNamed.assign(0x10000, false);
        }
        if (!m_vMissingNamed[c]) {
            // Marked at once, so a character that occurs twice in the same text is listed once.
            m_vMissingNamed[c] = true;
            fresh += c;
        }
    }
    if (fresh.empty()) {
        return;
    }
    std::string names;
    for (size_t i = 0; i < fresh.size() && i < kMissingNamed; i++) {
        names += (i ? ", " : "") + describeCharacter(fresh[i]);
    }
    // With 40 new characters, 32 are named and the line ends in "and 8 more". Those 8 are already
    // marked and are not named later.
    if (fresh.size() > kMissingNamed) {
        names += " and " + std::to_string(fresh.size() - kMissingNamed) + " more";
    }
    CCLog("CCLabelBMFont: %s has no glyph for %s", m_sFntFile.c_str(), names.c_str());
}

// ---- text

void CCLabelBMFont::setString(const char* newString)
{
    // False makes updateString go on to updateLabel, so wrapping and alignment follow.
    setString(newString, false);
}

// With fromUpdate true the text is only decoded and its glyphs placed; updateLabel calls it so and
// does the wrapping and alignment itself.
void CCLabelBMFont::setString(const char* newString, bool fromUpdate)
{
    CCAssert(newString != NULL, "newString != __null");
    // Whole or not at all: the texts and the glyphs' looks are kept first,
    // and when memory runs out while the text is laid out (std::bad_alloc)
    // the glyphs made for it go and the label is laid out as it was.
    std::string copy(newString); // the caller may pass our own text
    std::u16string decoded = decodeUTF8(copy.c_str());
    std::vector<GlyphLook> looks = glyphLooks();
    const unsigned int children = m_pChildren ? m_pChildren->count() : 0;
    const CCSize size = getContentSize();
    // After the swaps the two locals hold the old texts, and the same swaps in the catch block put
    // them back without allocating.
    m_sString.swap(decoded);
    m_sInitialString.swap(copy);
    try {
        updateString(fromUpdate);
    } catch (...) {
        // Glyphs added by the failed layout are taken off the end of the child array until the
        // earlier count is reached. A failure in the nested call from updateLabel is undone there
        // first and then here.
        while (m_pChildren && m_pChildren->count() > children) {
            removeChild((CCNode*)m_pChildren->lastObject(), false);
        }
        // The sprite pointers are not retained, but they still refer to children, since a layout
        // adds sprites and removes none.
        for (const GlyphLook& look : looks) {
            look.sprite->setTextureRect(look.rect, look.rotated, look.size);
            look.sprite->setPosition(look.position);
            look.sprite->setVisible(look.visible);
            look.sprite->setOpacityModifyRGB(look.opacityModifyRGB);
            look.sprite->setColor(look.color);
            look.sprite->setOpacity(look.opacity);
        }
        setContentSize(size);
        m_sString.swap(decoded);
        m_sInitialString.swap(copy);
        throw;
    }
}

// Keeps every property that createFontChars and the alignment step change on a sprite, so that
// setString can put it back. A further property changed there has to be kept and restored as well.
std::vector<CCLabelBMFont::GlyphLook> CCLabelBMFont::glyphLooks()
{
    std::vector<GlyphLook> looks;
    looks.reserve(m_pChildren ? m_pChildren->count() : 0);
    CCObject* child;
    CCARRAY_FOREACH(m_pChildren, child)
    {
        if (CCSprite* sprite = dynamic_cast<CCSprite*>(child)) {
            GlyphLook look;
            look.sprite = sprite;
            look.rect = sprite->getTextureRect();
            look.rotated = sprite->isTextureRectRotated();
            look.size = sprite->getContentSize();
            look.position = sprite->getPosition();
            look.visible = sprite->isVisible();
            look.opacityModifyRGB = sprite->isOpacityModifyRGB();
            look.color = sprite->getColor();
            look.opacity = sprite->getOpacity();
            looks.push_back(look);
        }
    }
    return looks;
}

// Hiding everything first takes care of shorter texts: going from four characters to two leaves
// the sprites with tags 2 and 3 hidden, ready for a later text. An empty text ends here with all
// glyphs hidden.
void CCLabelBMFont::updateString(bool fromUpdate)
{
    CCObject* child;
    CCARRAY_FOREACH(m_pChildren, child)
    {
        ((CCNode*)child)->setVisible(false);
    }
    createFontChars();
    if (!fromUpdate) {
        updateLabel();
    }
}

const char* CCLabelBMFont::getString(void)
{
    // The text as it was given, without the line breaks that wrapping puts into m_sString. A new
    // layout replaces this string, so the pointer should not be kept across calls that change the
    // label.
    return m_sInitialString.c_str();
}

void CCLabelBMFont::setCString(const char* label)
{
    setString(label);
}

// ---- colour

void CCLabelBMFont::setColor(const ccColor3B& color)
{
    // Kept in the member too, because createFontChars applies it to glyphs it makes or reuses
    // later.
    m_tColor = color;
    ccForEachRGBA(m_pChildren, [this](CCRGBAProtocol* pRGBA) { pRGBA->setColor(m_tColor); });
}

void CCLabelBMFont::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    ccForEachRGBA(m_pChildren, [this](CCRGBAProtocol* pRGBA) { pRGBA->setOpacity(m_cOpacity); });
}

void CCLabelBMFont::setOpacityModifyRGB(bool bValue)
{
    m_bIsOpacityModifyRGB = bValue;
    ccForEachRGBA(m_pChildren, [this](CCRGBAProtocol* pRGBA) { pRGBA->setOpacityModifyRGB(m_bIsOpacityModifyRGB); });
}

// ---- layout

float CCLabelBMFont::getLetterPosXLeft(CCSprite* sp)
{
    // Edges are in scaled units. At x 50, width 10, anchor 0.5 and scale 2 the left edge is 100 -
    // 10 = 90 and the right edge 110.
    float s = m_fScaleX;
    return sp->getPosition().x * s - sp->getContentSize().width * s * sp->getAnchorPoint().x;
}

// Uses the same anchor share as the left edge, which fits glyphs anchored at their middle.
float CCLabelBMFont::getLetterPosXRight(CCSprite* sp)
{
    float s = m_fScaleX;
    return sp->getPosition().x * s + sp->getContentSize().width * s * sp->getAnchorPoint().x;
}

void CCLabelBMFont::updateLabel()
{
    // Going back to the given text drops the breaks of an earlier wrap and the shifts of an
    // earlier alignment, so repeated calls do not add up. True keeps this call from coming back
    // here.
    setString(m_sInitialString.c_str(), true);

    // A width of zero or less means no wrapping.
    if (m_fWidth > 0) {
        // Walk the glyphs in tag order beside the text: glyph tags skip the
        // line breaks, which are handled when the glyph after them comes.
        const std::u16string text = m_sString;
        const size_t n = text.size();
        const std::vector<CCSprite*> glyphs = glyphsByTag();
        const unsigned int childCount = m_pChildren ? m_pChildren->count() : 0;

        // output holds finished words and lines, and word holds the characters since the last
        // white space or break. i walks the text, while j + skip is the tag of the current glyph.
        std::u16string output;
        std::u16string word;
        size_t i = 0;
        size_t skip = 0;
        bool startOfWord = false;
        bool startOfLine = false;
        float startOfWordX = -1;
        float startOfLineX = -1;

        // The word so far closes the line (its trailing white space
        // dropped); the next glyph starts a new word and line.
        auto endLine = [&]() {
            trimTrailingWhitespace(word);
            word.push_back('\n');
            output += word;
            word.clear();
            startOfWord = startOfLine = false;
            startOfWordX = startOfLineX = -1;
        };

        for (unsigned int j = 0; j < childCount; j++) {
            CCSprite* glyph = NULL;
            // Empty slots are stepped over for good by raising skip. For "a\nb" the glyphs have
            // tags 0 and 2: at j = 1 slot 1 is empty, skip becomes 1 and slot 2 is found.
            while (j + skip < glyphs.size() && !(glyph = glyphs[j + skip])) {
                skip++;
            }
            if (!glyph) {
                break; // no glyph left (children that are no glyphs are never waited for)
            }
            // A hidden glyph is left over from an earlier layout and has no character in this
            // text.
            if (!glyph->isVisible()) {
                continue;
            }
            if (i >= n) {
                break;
            }
            char16_t ch = text[i];

            bool lineStartsHere = false;
            if (!startOfWord) {
                startOfWordX = getLetterPosXLeft(glyph);
                startOfWord = true;
            }
            if (!startOfLine) {
                startOfLineX = startOfWordX;
                startOfLine = true;
                lineStartsHere = true;
            }

            // Each line break of a run ends its own line.
            bool ended = false;
            while (ch == '\n') {
                endLine();
                i++;
                if (i >= n) {
                    ended = true;
                    break;
                }
                ch = text[i];
            }
            if (ended) {
                break;
            }

            // White space finishes the word and goes to output with it. The width is not tested
            // here, so a space beyond the edge does not break the line.
            if (isWhitespace(ch)) {
                word.push_back(ch);
                output += word;
                word.clear();
                startOfWord = false;
                startOfWordX = -1;
                i++;
                continue;
            }

            // Glyphs still stand where the unwrapped layout put them, so the distance from the
            // start of the line is compared, not the position itself.
            if (getLetterPosXRight(glyph) - startOfLineX > m_fWidth) {
                if (!m_bLineBreakWithoutSpaces) {
                    // The word being typed moves whole to the next line.
                    word.push_back(ch);
                    // A break is written only when something other than spaces precedes the word,
                    // so an overlong first word gets no empty line above it. The trim also removes
                    // a break already at the end, so a word that overflows its own fresh line does
                    // not add another.
                    if (output.find_first_not_of(u' ') != std::u16string::npos) {
                        trimTrailingWhitespace(output);
                        if (!output.empty()) {
                            output.push_back('\n');
                        }
                    } else {
                        output.clear();
                    }
                    // The next glyph takes startOfWordX as the new line start. If the moved word
                    // began at 80 and the next right edge is 112, the new line measures 32 so far.
                    startOfLine = false;
                    startOfLineX = -1;
                    i++;
                    continue;
                }
                // A glyph wider than the whole width stays on the line it
                // starts; any other ends the line and is taken again.
                if (!lineStartsHere) {
                    endLine();
                    // Cancels the loop's step, and i stays put, so the same glyph is taken again.
                    // This time it starts the line and is kept whatever its width, which keeps the
                    // loop from repeating forever.
                    j--;
                    continue;
                }
            }
            word.push_back(ch);
            i++;
        }
        // The last word has no white space or break after it to move it to output.
        output += word;
        // Characters after the last glyph (trailing line breaks) stay.
        if (i < n) {
            output.append(text, i, std::u16string::npos);
        }
        // Inserted breaks shift the indices, so the text is laid out afresh. When "abcd" becomes
        // "ab\ncd", the sprite with tag 2 stays hidden, tag 3 shows c and tag 4 shows d.
        m_sString = output;
        updateString(true);
    }

    // Lines are laid out from x = 0, so left alignment needs no shift.
    if (m_pAlignment != kCCTextAlignmentLeft) {
        const std::u16string text = m_sString;
        const std::vector<CCSprite*> glyphs = glyphsByTag();
        const float contentWidth = getContentSize().width;
        // earlier counts the characters of finished lines and lineNumber the breaks passed; their
        // sum is the index of the line's first character. In "ab\ncde" the second line has 2 + 1 =
        // 3 as its first index and 2 + 3 - 1 + 1 = 5 as its last.
        size_t earlier = 0;
        size_t lineNumber = 0;
        size_t lineLength = 0;
        // Runs one step past the text with a zero as the end mark, so the last line is handled
        // like the others.
        for (size_t ctr = 0; ctr <= text.size(); ctr++) {
            char16_t c = ctr < text.size() ? text[ctr] : 0;
            if (c != '\n' && c != 0) {
                lineLength++;
                continue;
            }
            // An empty line has no glyph to move, but its break still counts in the indices.
            if (lineLength == 0) {
                lineNumber++;
                continue;
            }
            size_t lastIndex = earlier + lineLength - 1 + lineNumber;
            CCSprite* lastChar = lastIndex < glyphs.size() ? glyphs[lastIndex] : NULL;
            if (!lastChar) {
                continue;
            }
            // The line's width is taken as the right edge of its last glyph. With a content width
            // of 100 and a line of 60, centering shifts it by 20 and right alignment by 40.
            float lineWidth = lastChar->getPosition().x + lastChar->getContentSize().width / 2.0f;
            float shift = 0;
            if (m_pAlignment == kCCTextAlignmentCenter) {
                shift = contentWidth / 2.0f - lineWidth / 2.0f;
            } else if (m_pAlignment == kCCTextAlignmentRight) {
                shift = contentWidth - lineWidth;
            }
            if (shift != 0) {
                for (size_t k = 0; k < lineLength; k++) {
                    size_t index = earlier + k + lineNumber;
                    CCSprite* glyph = index < glyphs.size() ? glyphs[index] : NULL;
                    if (glyph) {
                        glyph->setPosition(ccpAdd(glyph->getPosition(), ccp(shift, 0)));
                    }
                }
            }
            earlier += lineLength;
            lineNumber++;
            lineLength = 0;
        }
    }
}

void CCLabelBMFont::setAlignment(CCTextAlignment alignment)
{
    m_pAlignment = alignment;
    updateLabel();
}

void CCLabelBMFont::setWidth(float width)
{
    m_fWidth = width;
    updateLabel();
}

void CCLabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    m_bLineBreakWithoutSpaces = breakWithoutSpace;
    updateLabel();
}

void CCLabelBMFont::setScale(float scale)
{
    // Wrapping compares scaled glyph edges with m_fWidth, so a new scale can move the breaks: at
    // scale 2 a width of 100 holds 50 unscaled points.
    CCSpriteBatchNode::setScale(scale);
    updateLabel();
}

void CCLabelBMFont::setScaleX(float scaleX)
{
    CCSpriteBatchNode::setScaleX(scaleX);
    updateLabel();
}

void CCLabelBMFont::setScaleY(float scaleY)
{
    CCSpriteBatchNode::setScaleY(scaleY);
    updateLabel();
}

void CCLabelBMFont::setAnchorPoint(const CCPoint& point)
{
    // An unchanged anchor skips the whole layout.
    if (!point.equals(m_obAnchorPoint)) {
        CCSpriteBatchNode::setAnchorPoint(point);
        updateLabel();
    }
}

// ---- font

void CCLabelBMFont::setFntFile(const char* fntFile)
{
    if (fntFile == NULL || m_sFntFile == fntFile) {
        return;
    }
    CCBMFontConfiguration* configuration = FNTConfigLoadFile(fntFile);
    CCTexture2D* texture =
        configuration ? CCTextureCache::sharedTextureCache()->addImage(configuration->getAtlasName()) : NULL;
    // Font and image must both be there before any member changes, so a failed load leaves the old
    // font in use.
    if (!texture) {
        CCLog("CCLabelBMFont: no usable font in %s", fntFile);
        return;
    }
    ccSetRetained(m_pConfiguration, configuration);
    m_sFntFile = fntFile;
    // The texture is replaced before createFontChars, which makes new sprites from the texture of
    // the batch.
    setTexture(texture);
    createFontChars();
}

const char* CCLabelBMFont::getFntFile()
{
    // Empty, not null, for a label without a font.
    return m_sFntFile.c_str();
}

NS_CC_END
