#ifndef ENGINE2D_BMFONT_CONFIGURATION_H
#define ENGINE2D_BMFONT_CONFIGURATION_H

// One parsed bitmap-font file (the text form of the .fnt format): the atlas
// image, the line height, and per character its glyph rectangle in the
// image with the offsets and advance that place it. A process-wide cache
// keeps one configuration per file name as the caller wrote it, so every
// label of a font shares one.

#include <string>

#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

// One glyph. Offsets and advance in pixels.
typedef struct _BMFontDef
{
    unsigned int charID; // the 16-bit code unit the label looks up
    CCRect rect;         // in the atlas image, pixels, origin top left
    short xOffset;       // pen position to the glyph's left edge
    short yOffset;       // top of the line to the glyph's top edge
    short xAdvance;      // pen movement after the glyph
} ccBMFontDef;

typedef struct _BMFontPadding
{
    int left;
    int top;
    int right;
    int bottom;
} ccBMFontPadding;

struct tCCFontDefHashElement;
struct tCCKerningHashElement;

class CC_DLL CCBMFontConfiguration : public CCObject
{
public:
    CCBMFontConfiguration();
    virtual ~CCBMFontConfiguration();

    const char* description();

    // NULL, with a log line, when the file cannot be read or is not a
    // usable font (a line lacking a field, more than one page, a page id
    // other than 0, a page larger than the GL's texture limit).
    static CCBMFontConfiguration* create(const char* fntFile);
    bool initWithFNTfile(const char* fntFile);

    // The glyph of a code unit, NULL when the font has none.
    const ccBMFontDef* fontDefForChar(unsigned int charID) const;
    unsigned int getGlyphCount() const;
    // The kerning of a pair; false when the file gave none. Labels do not
    // apply kerning.
    bool kerningAmount(int first, int second, int* amount) const;
    unsigned int getKerningCount() const;

    int getCommonHeight() const { return m_nCommonHeight; }
    const ccBMFontPadding& getPadding() const { return m_tPadding; }
    // The full path of the atlas image.
    const char* getAtlasName() const { return m_sAtlasName.c_str(); }

    tCCFontDefHashElement* m_pFontDefDictionary;
    int m_nCommonHeight;
    ccBMFontPadding m_tPadding;
    std::string m_sAtlasName;
    tCCKerningHashElement* m_pKerningDictionary;

protected:
    // Each parser takes one line and answers false when the line is
    // unusable (it lacks a field or states what this engine cannot show).
    bool parseConfigFile(const char* fntFile);
    bool parseInfoArguments(const std::string& line);
    bool parseCommonArguments(const std::string& line);
    bool parseImageFileName(const std::string& line, const char* fntFile);
    bool parseCharacterDefinition(const std::string& line, ccBMFontDef* characterDefinition);
    bool parseKerningEntry(const std::string& line);
    void purgeKerningDictionary();
    void purgeFontDefDictionary();
};

// The cached configuration of the file name, parsed on first use; NULL when
// it cannot be made. The caller retains what it keeps.
CC_DLL CCBMFontConfiguration* FNTConfigLoadFile(const char* fntFile);
// Empties and forgets the cache; labels keep the configurations they hold.
CC_DLL void FNTConfigRemoveCache(void);

NS_CC_END

#endif
