#ifndef ENGINE2D_LABEL_TTF_H
#define ENGINE2D_LABEL_TTF_H

// A text drawn with a named system font: a sprite whose texture is rendered
// from the text each time the text or one of its settings changes (setters
// given the current value, and changes while the text is empty, render
// nothing). After each rendering the label stamps itself twelve times in
// the outline colour into a render texture slightly larger than the text,
// kept as a child behind it; a process-wide switch and a per-label flag
// decide whether outlines are made. A plain label drawn one unit per pixel,
// opaque, with an outline colour whose components are each 0 or 255 (black
// by default), gets the same texture computed on the processor and
// uploaded once (no render pass per label); others are stamped with GL.

#include <string>

#include "CCSprite.h"

NS_CC_BEGIN

class CCImage;
class CCRenderTexture;

class CC_DLL CCLabelTTF : public CCSprite, public CCLabelProtocol
{
public:
    CCLabelTTF();
    virtual ~CCLabelTTF();

    // "<CCLabelTTF | FontName = name, FontSize = size>"
    const char* description();

    // "" in "Helvetica" 12, centred, at the top, sized to the text.
    static CCLabelTTF* create();
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize);
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                              CCTextAlignment hAlignment);
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                              CCTextAlignment hAlignment, CCVerticalTextAlignment vAlignment);

    virtual bool init();
    bool initWithString(const char* string, const char* fontName, float fontSize);
    bool initWithString(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                        CCTextAlignment hAlignment);
    bool initWithString(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                        CCTextAlignment hAlignment, CCVerticalTextAlignment vAlignment);

    // ---- CCLabelProtocol
    // The text must not be null; an equal text renders nothing.
    virtual void setString(const char* label);
    virtual const char* getString(void);

    CCTextAlignment getHorizontalAlignment() { return m_hAlignment; }
    void setHorizontalAlignment(CCTextAlignment alignment);
    CCVerticalTextAlignment getVerticalAlignment() { return m_vAlignment; }
    void setVerticalAlignment(CCVerticalTextAlignment verticalAlignment);
    // In points; the zero size means one line sized to the text.
    CCSize getDimensions() { return m_tDimensions; }
    void setDimensions(const CCSize& dim);
    float getFontSize() { return m_fFontSize; }
    void setFontSize(float fontSize);
    const char* getFontName() { return m_sFontName.c_str(); }
    void setFontName(const char* fontName);

    // Whether this label gets an outline; a change renders again.
    void canStrok(bool enabled);
    bool isStrokeAllowed() const { return m_bStrokeAllowed; }
    // The outline pass: the earlier outline goes, and a new one is made
    // when outlines are on, allowed here and the text is not empty.
    void setStroke(float size, ccColor3B color);
    // The outline child of the last pass, or NULL.
    CCRenderTexture* getStrokeNode() const { return m_pStrokeNode; }
    float getStrokeSize() const { return m_fStrokeSize; }
    const ccColor3B& getStrokeColor() const { return m_tStrokeColor; }

    // Outlines on or off for every later rendering of every label.
    static bool m_globalStrokeEnable;
    // Whether outlines made with a text's rendering are computed on the
    // processor (one upload) where that gives the texture the GL stamps
    // give; false makes every outline with GL stamps.
    static bool s_outlinesOnProcessor;
    // How many outlines were computed on the processor so far.
    static unsigned long s_outlinesOnProcessorMade;

protected:
    // Renders the text into a new texture, then the outline.
    void updateTexture();
    void removeStrokeNode();
    // The outline computed from the text's bitmap, or NULL where the GL
    // stamps would not give exactly that texture.
    CCRenderTexture* outlineOnProcessor(const float (*corners)[2], int w, int h, ccColor3B color);

    CCSize m_tDimensions;
    CCTextAlignment m_hAlignment;
    CCVerticalTextAlignment m_vAlignment;
    std::string m_sFontName;
    float m_fFontSize;
    std::string m_string;
    bool m_bStrokeAllowed;
    float m_fStrokeSize;
    ccColor3B m_tStrokeColor;
    CCRenderTexture* m_pStrokeNode; // retained while it is the outline
    CCImage* m_pTextImage;          // the text's bitmap while it is rendered
};

NS_CC_END

#endif
