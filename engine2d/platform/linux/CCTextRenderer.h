#ifndef ENGINE2D_PLATFORM_LINUX_TEXT_RENDERER_H
#define ENGINE2D_PLATFORM_LINUX_TEXT_RENDERER_H

// Text layout and rasterising behind CCImage: FreeType draws the glyphs,
// fontconfig turns the font names the game uses into installed fonts.
//
// Layout rules: the text is split into paragraphs at '\n'; a paragraph wraps
// at spaces, and between CJK characters, to the width available, breaking
// inside a word only when the word alone is too wide. Spaces at a wrap point
// are dropped; a line is as tall as the font's line height. Characters the
// chosen font lacks are drawn with an installed font that has them, so
// Chinese text renders whatever font the game names.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

struct CCTextFont;
struct CCTextGlyph;

class CCTextRenderer
{
public:
    enum FontLookup
    {
        // The named font, or nothing: a name is known when an installed font
        // has it as family, full or PostScript name, when it is a font file,
        // or when it is one of the names the game's platform always had
        // ("Arial", "Helvetica", "Marker Felt", ...), which map to installed
        // look-alikes and at worst to DejaVu Sans.
        kExactFont,
        // The named font, else "MarkerFelt-Wide", else the system font.
        kFallbackFont,
    };

    // Holds the process-wide text lock for its lifetime: FreeType faces are
    // shared and not thread-safe.
    CCTextRenderer();
    ~CCTextRenderer();
    CCTextRenderer(const CCTextRenderer&) = delete;
    CCTextRenderer& operator=(const CCTextRenderer&) = delete;

    // The glyphs drawn lately are kept process-wide (a few megabytes at
    // most), so the next text in the same font and size is drawn without
    // FreeType. setKeepsGlyphs(false) empties the cache and draws every glyph
    // straight from FreeType from then on (the reference the cache is checked
    // against); cachedGlyphBytes estimates what the cache holds. Each takes
    // the text lock: never call them while a renderer lives on this thread.
    static void setKeepsGlyphs(bool keep);
    static void purgeGlyphCache();
    static size_t cachedGlyphBytes();

    // Where the index of installed fonts by name is kept between runs (empty,
    // the default: nowhere). Read at the first text, it spares fontconfig
    // its start (reading every file of its configuration) while fontconfig's
    // configuration files and font folders, and the environment that places
    // them, are as they were when it was written; otherwise the index is
    // built from fontconfig and the file written anew. fontconfig still
    // starts for what only it can answer (the system font, fonts for
    // characters the chosen one lacks). Before the first text only.
    static void setFontIndexFile(const std::string& path);

    // Chooses the font for what follows. A size of 0 or less means 12.
    bool setFont(const char* name, float size, FontLookup lookup);

    // Line height in pixels of the chosen font.
    int lineHeight() const;

    // Size in pixels of text laid out within maxWidth x maxHeight (0 or less:
    // unlimited). Each paragraph is measured on its own: wrapped to maxWidth,
    // and cut to the whole lines that fit maxHeight (at least one). An empty
    // text has no line and measures 0 x 0.
    void measure(const std::u32string& text, int maxWidth, int maxHeight, int* width,
                 int* height);

    // Size of every prefix of text laid out without limits: widths[k] and
    // heights[k] belong to the first k + 1 characters.
    void measurePrefixes(const std::u32string& text, std::vector<int>* widths,
                         std::vector<int>* heights);

    // Draws text in white into a zeroed premultiplied RGBA8 bitmap, wrapped to
    // its width, first line at y = top (rows counted from the top). hAlign: 2
    // right, 3 centre, anything else left. Lines below the bitmap are left
    // out; the first line is always drawn, clipped.
    void draw(const std::u32string& text, unsigned char* rgba, int width, int height, int top,
              int hAlign);

private:
    typedef CCTextGlyph Glyph;
    struct Line
    {
        size_t begin;
        size_t end;
        long long width; // 26.6 fixed point
    };

    Glyph& glyph(char32_t c);
    // Makes sure g's coverage is kept; false when it is not (too large for
    // the cache, or FreeType cannot render it).
    bool keepBitmap(Glyph& g);
    // FT_Load_Glyph of g at the chosen size, a failed read of its file
    // marking it unread.
    bool loadGlyph(Glyph& g, int flags);
    long long kerning(const Glyph& left, const Glyph& right) const;
    void wrap(const char32_t* text, size_t length, long long maxWidth, std::vector<Line>* out);
    void split(const std::u32string& text, std::vector<std::pair<size_t, size_t>>* out) const;

    std::unique_lock<std::mutex> m_lock;
    struct State;
    std::unique_ptr<State> m_state;
};

NS_CC_END

#endif
