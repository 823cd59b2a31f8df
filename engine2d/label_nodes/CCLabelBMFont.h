#ifndef ENGINE2D_LABEL_BMFONT_H
#define ENGINE2D_LABEL_BMFONT_H

// A text in a bitmap font: a sprite batch node over the font's atlas image
// whose children are one sprite per character, tagged with the character's
// index in the laid-out text and reused when the text changes. Lines can be
// wrapped to a width (between words, or anywhere with line break without
// space) and aligned left, centre or right; one colour and opacity tint
// every glyph.
//
// Texts come from scripts and from other players, so the layout never
// trusts them: malformed or cut UTF-8 becomes 0xFFFF, and a character the
// font lacks keeps its place in the text with an empty glyph that does not
// move the pen.

#include <string>
#include <vector>

#include "CCBMFontConfiguration.h"
#include "CCSpriteBatchNode.h"

NS_CC_BEGIN

class CCSprite;

enum {
    kCCLabelAutomaticWidth = -1,
};

class CC_DLL CCLabelBMFont : public CCSpriteBatchNode, public CCLabelProtocol, public CCRGBAProtocol
{
public:
    CCLabelBMFont();
    virtual ~CCLabelBMFont();

    // Drops the process-wide font cache.
    static void purgeCachedData();

    // A label without text and without font.
    static CCLabelBMFont* create();
    static CCLabelBMFont* create(const char* str, const char* fntFile);
    static CCLabelBMFont* create(const char* str, const char* fntFile, float width, CCTextAlignment alignment);
    static CCLabelBMFont* create(const char* str, const char* fntFile, float width, CCTextAlignment alignment,
                                 CCPoint imageOffset);

    bool init();
    // Text and font are both given or both null; a label is initialised
    // once. False, with a log line, when the font or its image cannot be
    // loaded.
    bool initWithString(const char* str, const char* fntFile, float width = kCCLabelAutomaticWidth,
                        CCTextAlignment alignment = kCCTextAlignmentLeft, CCPoint imageOffset = CCPointZero);

    // ---- CCRGBAProtocol: stored and passed on to every glyph
    virtual GLubyte getOpacity(void) { return m_cOpacity; }
    virtual void setOpacity(GLubyte opacity);
    virtual const ccColor3B& getColor(void) { return m_tColor; }
    virtual void setColor(const ccColor3B& color);
    virtual bool isOpacityModifyRGB(void) { return m_bIsOpacityModifyRGB; }
    virtual void setOpacityModifyRGB(bool bValue);

    // ---- CCLabelProtocol
    virtual void setString(const char* newString);
    // fromUpdate: rebuild the glyphs without the wrapping and alignment pass.
    // When memory runs out it throws std::bad_alloc, the label (its texts,
    // its glyphs and their looks) as it was.
    virtual void setString(const char* newString, bool fromUpdate);
    virtual void updateString(bool fromUpdate);
    // The text as the caller gave it (without inserted line breaks).
    virtual const char* getString(void);
    virtual void setCString(const char* label);

    // Rebuilds the glyphs from the caller's text, wraps and aligns them.
    virtual void updateLabel();
    virtual void setAlignment(CCTextAlignment alignment);
    // In points; 0 or less: no wrapping.
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    // Wrapping measures in scaled units, so these lay the label out again.
    virtual void setScale(float scale);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    virtual void setAnchorPoint(const CCPoint& point);

    // A new font: the glyphs are rebuilt without the layout pass. A name
    // that yields no font changes nothing (log line).
    void setFntFile(const char* fntFile);
    const char* getFntFile();

    // A glyph's left and right edges for wrapping, in scaled units.
    float getLetterPosXLeft(CCSprite* characterSprite);
    float getLetterPosXRight(CCSprite* characterSprite);

    CCBMFontConfiguration* getConfiguration() const { return m_pConfiguration; }
    CCTextAlignment getAlignment() const { return m_pAlignment; }
    float getWidth() const { return m_fWidth; }
    bool isLineBreakWithoutSpace() const { return m_bLineBreakWithoutSpaces; }
    const CCPoint& getImageOffset() const { return m_tImageOffset; }
    // The laid-out text as 16-bit code units (line breaks of the wrapping
    // included).
    const std::u16string& getLaidOutText() const { return m_sString; }

    // UTF-8 to 16-bit code units by the lead byte's length; malformed,
    // over-long or cut characters give 0xFFFF, nothing is read past the
    // terminating zero.
    static std::u16string decodeUTF8(const char* text);

protected:
    // What a glyph sprite looks like, to be set again after a text that
    // could not be laid out.
    struct GlyphLook
    {
        CCSprite* sprite;
        CCRect rect;
        bool rotated;
        CCSize size;
        CCPoint position;
        bool visible;
        bool opacityModifyRGB;
        ccColor3B color;
        GLubyte opacity;
    };
    std::vector<GlyphLook> glyphLooks();

    void createFontChars();
    // Logs the characters of the text that the font has no glyph for.
    void reportMissingGlyphs(const std::u16string& missingChars);
    // The glyph sprites by tag (index in the text); NULL where none.
    std::vector<CCSprite*> glyphsByTag();

    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    bool m_bIsOpacityModifyRGB;
    std::u16string m_sString;
    std::string m_sFntFile;
    std::string m_sInitialString;
    // The font whose missing glyphs were named, and by code those named.
    std::string m_sMissingReportedFont;
    std::vector<bool> m_vMissingNamed;
    CCTextAlignment m_pAlignment;
    float m_fWidth;
    CCBMFontConfiguration* m_pConfiguration;
    bool m_bLineBreakWithoutSpaces;
    CCPoint m_tImageOffset;
};

NS_CC_END

#endif
