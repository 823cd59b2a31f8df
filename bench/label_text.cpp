// What one system-font label costs to make, against the same text drawn by
// hand with FreeType into a texture of the same size, in one process.
//
// The anchor is what a careful engineer would write for one line of text:
// the face opened once (as the engine keeps its faces), then per text each
// glyph loaded and rendered once, the coverage blitted into a zeroed RGBA
// bitmap of the text's size, and the bitmap uploaded into a new texture
// with the label's filtering and wrapping (deleted again when the round's
// labels go). It looks up and opens nothing per text.
//
// Sides, in interleaved rounds (each side makes the same 200 texts per
// round, in a pool popped inside its timing, so freeing the labels is
// counted):
//   anchor        the hand-written FreeType text and upload
//   label         CCLabelTTF::create(text, "Arial", 20), outline on (the default)
//   label-gl      the same with the outline made by GL stamps into a render
//                 texture (the processor path switched off)
//   label-plain   the same with outlines switched off
//   menu-item     CCMenuItemFont::create(text) (a label inside a menu item)
//   sprite        CCSprite::createWithTexture (the floor of any node)
// Medians per text (wall clock, this thread's and the whole process's
// processor time) and the ratio
// of each side to the anchor are printed. Goal: label within 1.5x.
//
//   bench_label_text [rounds] [texts per round]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCAutoreleasePool.h"
#include "CCGL.h"
#include "CCLabelTTF.h"
#include "CCMenuItemFont.h"
#include "CCSprite.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace {

const float kSize = 20;

// Row texts of a long list: short, varied, digits and letters.
std::vector<std::string> makeTexts(int n)
{
    static const char* const kWords[] = {"Level", "Gold", "Sword of Dawn", "Potion", "Quest: the old mill",
                                         "Shield", "Archer", "Settings", "Mail", "Guild Hall"};
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) {
        texts.push_back(std::string(kWords[i % 10]) + " " + std::to_string(i * 37 % 1000));
    }
    return texts;
}

// The anchor's FreeType state, made once.
struct Anchor
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;
    int lineHeight = 0;
    std::vector<unsigned char> glyphs; // rendered coverage of the text, glyph after glyph
    struct Placed
    {
        int x, top, w, h, pitch;
        size_t offset;
    };
    std::vector<Placed> placed;

    bool open()
    {
        if (FT_Init_FreeType(&library) != 0 || !FcInit()) {
            return false;
        }
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, p, &result);
        FcPatternDestroy(p);
        FcChar8* file = nullptr;
        int index = 0;
        if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
            return false;
        }
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        bool ok = FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0;
        FcPatternDestroy(match);
        if (!ok || FT_Set_Char_Size(face, 0, (FT_F26Dot6)(kSize * 64), 72, 72) != 0) {
            return false;
        }
        ascender = (int)((face->size->metrics.ascender + 32) >> 6);
        lineHeight = (int)((face->size->metrics.height + 63) >> 6);
        return true;
    }

    // One line of ASCII text into a new texture; its name, and the size.
    GLuint make(const std::string& text, int* width, int* height)
    {
        glyphs.clear();
        placed.clear();
        long long pen = 0;
        FT_UInt previous = 0;
        const bool kern = FT_HAS_KERNING(face);
        for (unsigned char c : text) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            if (kern && previous != 0) {
                FT_Vector k;
                if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k) == 0) {
                    pen += k.x;
                }
            }
            previous = index;
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
                continue;
            }
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            Placed pl{(int)(pen >> 6) + g->bitmap_left, ascender - g->bitmap_top, (int)bm.width, (int)bm.rows,
                      bm.pitch, glyphs.size()};
            glyphs.insert(glyphs.end(), bm.buffer, bm.buffer + (size_t)bm.rows * bm.pitch);
            placed.push_back(pl);
            pen += g->advance.x;
        }
        const int w = (int)((pen + 63) >> 6), h = lineHeight;
        const int x0 = 0;
        std::vector<unsigned char> rgba((size_t)w * h * 4, 0);
        for (const Placed& pl : placed) {
            for (int row = 0; row < pl.h; ++row) {
                int y = pl.top + row;
                if (y < 0 || y >= h) {
                    continue;
                }
                const unsigned char* src = &glyphs[pl.offset + (size_t)row * pl.pitch];
                for (int col = 0; col < pl.w; ++col) {
                    int x = x0 + pl.x + col;
                    if (x < 0 || x >= w) {
                        continue;
                    }
                    unsigned char* px = &rgba[((size_t)y * w + x) * 4];
                    unsigned int a = px[3] + src[col] - px[3] * src[col] / 255;
                    px[0] = px[1] = px[2] = px[3] = (unsigned char)(a > 255 ? 255 : a);
                }
            }
        }
        GLuint name = 0;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        *width = w;
        *height = h;
        return name;
    }
};

struct Side
{
    const char* name;
    std::function<void(const std::vector<std::string>&)> round;
    std::vector<double> wall, cpu, all;
};

// Processor time of the whole process (ms): the GL driver's threads too.
double processMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    const int perRound = argc > 2 ? atoi(argv[2]) : 200;
    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    Anchor anchor;
    if (!anchor.open()) {
        fprintf(stderr, "no FreeType face for DejaVu Sans\n");
        return 1;
    }
    const std::vector<std::string> texts = makeTexts(perRound);

    // The anchor's texture is the label's, pixel for pixel in size.
    {
        CCPoolManager::sharedPoolManager()->push();
        int mismatches = 0;
        for (const std::string& t : texts) {
            int w = 0, h = 0;
            GLuint name = anchor.make(t, &w, &h);
            glDeleteTextures(1, &name);
            CCLabelTTF* l = CCLabelTTF::create(t.c_str(), "Arial", kSize);
            const CCSize& s = l->getTexture()->getContentSizeInPixels();
            if ((int)s.width != w || (int)s.height != h) {
                if (mismatches++ == 0) {
                    fprintf(stderr, "size differs for \"%s\": label %gx%g, anchor %dx%d\n", t.c_str(), s.width,
                            s.height, w, h);
                }
            }
        }
        CCPoolManager::sharedPoolManager()->pop();
        printf("texture sizes: %d of %d texts differ from the anchor's\n", mismatches, (int)texts.size());
    }

    std::vector<GLuint> names;
    Side sides[] = {
        {"anchor",
         [&](const std::vector<std::string>& ts) {
             names.clear();
             for (const std::string& t : ts) {
                 int w, h;
                 names.push_back(anchor.make(t, &w, &h));
             }
             glDeleteTextures((GLsizei)names.size(), names.data());
         },
         {},
         {},
         {}},
        {"label",
         [&](const std::vector<std::string>& ts) {
             CCPoolManager::sharedPoolManager()->push();
             for (const std::string& t : ts) {
                 CCLabelTTF::create(t.c_str(), "Arial", kSize);
             }
             CCPoolManager::sharedPoolManager()->pop();
         },
         {},
         {},
         {}},
        {"label-gl",
         [&](const std::vector<std::string>& ts) {
             CCLabelTTF::s_outlinesOnProcessor = false;
             CCPoolManager::sharedPoolManager()->push();
             for (const std::string& t : ts) {
                 CCLabelTTF::create(t.c_str(), "Arial", kSize);
             }
             CCPoolManager::sharedPoolManager()->pop();
             CCLabelTTF::s_outlinesOnProcessor = true;
         },
         {},
         {},
         {}},
        {"label-plain",
         [&](const std::vector<std::string>& ts) {
             CCLabelTTF::m_globalStrokeEnable = false;
             CCPoolManager::sharedPoolManager()->push();
             for (const std::string& t : ts) {
                 CCLabelTTF::create(t.c_str(), "Arial", kSize);
             }
             CCPoolManager::sharedPoolManager()->pop();
             CCLabelTTF::m_globalStrokeEnable = true;
         },
         {},
         {},
         {}},
        {"menu-item",
         [&](const std::vector<std::string>& ts) {
             CCPoolManager::sharedPoolManager()->push();
             for (const std::string& t : ts) {
                 CCMenuItemFont::create(t.c_str());
             }
             CCPoolManager::sharedPoolManager()->pop();
         },
         {},
         {},
         {}},
        {"sprite",
         [&](const std::vector<std::string>& ts) {
             CCPoolManager::sharedPoolManager()->push();
             for (size_t i = 0; i < ts.size(); ++i) {
                 CCSprite::createWithTexture(host.texture());
             }
             CCPoolManager::sharedPoolManager()->pop();
         },
         {},
         {},
         {}},
    };
    const int count = (int)(sizeof(sides) / sizeof(sides[0]));
    CCMenuItemFont::setFontName("Arial");
    CCMenuItemFont::setFontSize((unsigned int)kSize);

    // One warm-up round each: faces opened, shaders and caches filled.
    for (Side& s : sides) {
        s.round(texts);
    }
    glFinish();
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < count; ++k) {
            // The order turns each round, so no side always follows another.
            Side& s = sides[(k + r) % count];
            const double all0 = processMs();
            bench::Stopwatch watch;
            s.round(texts);
            glFinish();
            watch.stop();
            s.all.push_back((processMs() - all0) * 1000 / perRound);
            s.wall.push_back(watch.wallMs() * 1000 / perRound);
            s.cpu.push_back(watch.cpuMs() * 1000 / perRound);
        }
    }
    // The outlines of the label side are computed on the processor (a
    // label side that quietly fell back to GL stamps would measure those).
    {
        const unsigned long before = CCLabelTTF::s_outlinesOnProcessorMade;
        sides[1].round(texts);
        printf("outlines on the processor: %lu of %d labels\n", CCLabelTTF::s_outlinesOnProcessorMade - before,
               perRound);
    }
    const double anchorWall = bench::median(sides[0].wall), anchorCpu = bench::median(sides[0].cpu);
    printf("%d rounds of %d texts, medians per text\n", rounds, perRound);
    const double anchorAll = bench::median(sides[0].all);
    printf("%-12s %9s %9s %9s %10s %10s %10s\n", "side", "wall_us", "cpu_us", "proc_us", "wall/anch",
           "cpu/anch", "proc/anch");
    for (Side& s : sides) {
        const double w = bench::median(s.wall), c = bench::median(s.cpu), a = bench::median(s.all);
        printf("%-12s %9.1f %9.1f %9.1f %10.2f %10.2f %10.2f\n", s.name, w, c, a, w / anchorWall, c / anchorCpu,
               a / anchorAll);
    }
    return 0;
}
