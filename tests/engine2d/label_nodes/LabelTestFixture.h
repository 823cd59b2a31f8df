#ifndef TARVEX_TEST_LABEL_FIXTURE_H
#define TARVEX_TEST_LABEL_FIXTURE_H

// Shared set-up of the label tests: the texture fixture (offscreen GL,
// one unit per pixel, temporary resource root), plus writers of character
// maps, property lists and bitmap fonts, and a clean font cache afterwards.

#include <string>
#include <vector>

#include "../textures/TextureTestFixture.h"
#include "CCLabelBMFont.h"

class LabelTest : public TextureTest
{
protected:
    void TearDown() override
    {
        engine2d::CCLabelBMFont::purgeCachedData();
        TextureTest::TearDown();
    }

    // The opaque colour of cell k of the generated maps.
    static GLTestContext::Rgba cellColor(int k)
    {
        static const GLTestContext::Rgba palette[10] = {
            {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},   {255, 255, 0, 255},
            {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 255, 255}, {255, 128, 0, 255},
            {128, 0, 255, 255}, {128, 128, 128, 255},
        };
        return palette[k % 10];
    }

    // A map of cols x rows cells of w x h pixels, cell k (row by row from
    // the top left) filled with cellColor(k).
    std::string writeCharMap(const std::string& name, int cols, int rows, int w, int h)
    {
        std::vector<unsigned char> px;
        for (int y = 0; y < rows * h; y++) {
            for (int x = 0; x < cols * w; x++) {
                GLTestContext::Rgba c = cellColor((y / h) * cols + x / w);
                px.insert(px.end(), {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b, 255});
            }
        }
        root.write(name, png(cols * w, rows * h, px));
        return root.file(name);
    }

    // A property list of a dictionary of the given keys and XML values
    // ("<integer>1</integer>").
    void writePlist(const std::string& name, const std::vector<std::pair<std::string, std::string> >& entries)
    {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\"><dict>\n";
        for (const auto& e : entries) {
            s += "<key>" + e.first + "</key>" + e.second + "\n";
        }
        s += "</dict></plist>\n";
        root.write(name, s);
    }
    // A bitmap font of the given characters, each a w x h white glyph in
    // one row of the atlas (character k at x = k * w), advancing advance
    // pixels, with the line height given. The atlas goes beside the font.
    void writeFont(const std::string& name, const std::string& chars, int w, int h, int advance, int lineHeight,
                   const std::string& eol = "\n")
    {
        std::string folder = name.find('/') == std::string::npos ? "" : name.substr(0, name.rfind('/') + 1);
        std::string image = name.substr(folder.size()) + ".png";
        std::vector<unsigned char> px((size_t)chars.size() * w * h * 4, 255);
        root.write(folder + image, png((int)chars.size() * w, h, px));
        std::string s = "info face=\"Test\" size=" + std::to_string(h) + " bold=0 padding=0,0,0,0 spacing=1,1" + eol;
        s += "common lineHeight=" + std::to_string(lineHeight) + " base=" + std::to_string(h) + " scaleW=" +
             std::to_string(chars.size() * w) + " scaleH=" + std::to_string(h) + " pages=1 packed=0" + eol;
        s += "page id=0 file=\"" + image + "\"" + eol;
        s += "chars count=" + std::to_string(chars.size()) + eol;
        for (size_t k = 0; k < chars.size(); k++) {
            s += "char id=" + std::to_string((unsigned char)chars[k]) + " x=" + std::to_string(k * w) +
                 " y=0 width=" + std::to_string(w) + " height=" + std::to_string(h) +
                 " xoffset=0 yoffset=0 xadvance=" + std::to_string(advance) + " page=0 chnl=0" + eol;
        }
        root.write(name, s);
    }

    static std::string integer(int v) { return "<integer>" + std::to_string(v) + "</integer>"; }
    static std::string string(const std::string& v) { return "<string>" + v + "</string>"; }
};

#endif
