#ifndef ENGINE2D_LABEL_ATLAS_H
#define ENGINE2D_LABEL_ATLAS_H

// A label drawn from a character map: one image of equal cells in code
// order, starting at a chosen character. Each byte of the text is one cell
// (a multi-byte character takes several); codes below the first character
// wrap around through 256.

#include <string>

#include "CCAtlasNode.h"

NS_CC_BEGIN

class CC_DLL CCLabelAtlas : public CCAtlasNode, public CCLabelProtocol
{
public:
    CCLabelAtlas();
    virtual ~CCLabelAtlas();

    // Item sizes in points; string must not be null.
    static CCLabelAtlas* create(const char* string, const char* charMapFile, unsigned int itemWidth,
                                unsigned int itemHeight, unsigned int startCharMap);
    // From a character-map property list ("version" 1, "textureFilename"
    // relative to the list's folder, "itemWidth", "itemHeight" in pixels,
    // "firstChar").
    static CCLabelAtlas* create(const char* string, const char* fntFile);

    bool initWithString(const char* string, const char* charMapFile, unsigned int itemWidth,
                        unsigned int itemHeight, unsigned int startCharMap);
    bool initWithString(const char* string, const char* fntFile);

    virtual void updateAtlasValues(void);

    // ---- CCLabelProtocol
    // Grows the atlas when the text is longer than it; a text longer than
    // an atlas can hold is refused with a log line (the old text stays).
    virtual void setString(const char* label);
    virtual const char* getString(void);

    unsigned int getMapStartChar(void) const { return m_uMapStartChar; }

protected:
    std::string m_sString;
    unsigned int m_uMapStartChar;
};

NS_CC_END

#endif
