#ifndef TARVEX_TEST_PARTICLE_FIXTURE_H
#define TARVEX_TEST_PARTICLE_FIXTURE_H

// Shared set-up of the particle tests: the texture fixture (offscreen GL,
// pixel-exact projection, temporary resource root), a scripted random source
// so that emission is deterministic, and writers for particle property lists
// with textures embedded the way particle editors store them (gzip, then
// base64).

#include <gtest/gtest.h>
#include <zlib.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../textures/TextureTestFixture.h"
#include "CCParticleSystem.h"

// Every variance draw takes the next scripted value, 0 once they run out.
struct ScriptedRandom
{
    static std::deque<float>& values()
    {
        static std::deque<float> v;
        return v;
    }
    static int& draws()
    {
        static int n = 0;
        return n;
    }
    static float next()
    {
        draws()++;
        if (values().empty()) {
            return 0.0f;
        }
        float r = values().front();
        values().pop_front();
        return r;
    }
    static void install(std::vector<float> v = {})
    {
        values().assign(v.begin(), v.end());
        draws() = 0;
        engine2d::CCParticleSystem::setRandomFunction(&ScriptedRandom::next);
    }
};

class ParticleTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        ScriptedRandom::install();
    }
    void TearDown() override
    {
        engine2d::CCParticleSystem::setRandomFunction(NULL);
        TextureTest::TearDown();
    }

    // A property list of the given keys; values that parse as numbers are
    // written as <real>, the rest as <string>.
    static std::string plist(const std::map<std::string, std::string>& keys)
    {
        std::string body;
        for (const auto& kv : keys) {
            char* end = NULL;
            strtod(kv.second.c_str(), &end);
            bool number = !kv.second.empty() && end && *end == '\0';
            body += "  <key>" + kv.first + "</key>\n";
            body += number ? "  <real>" + kv.second + "</real>\n" : "  <string>" + kv.second + "</string>\n";
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               + body + "</dict>\n</plist>\n";
    }

    std::string writePlist(const std::string& name, const std::map<std::string, std::string>& keys)
    {
        root.write(name, plist(keys));
        return root.file(name);
    }

    static std::string gzip(const std::string& data)
    {
        z_stream zs = {};
        EXPECT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
        std::string out(deflateBound(&zs, data.size()) + 32, '\0');
        zs.next_in = (Bytef*)data.data();
        zs.avail_in = (uInt)data.size();
        zs.next_out = (Bytef*)&out[0];
        zs.avail_out = (uInt)out.size();
        EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    static std::string base64(const std::string& in)
    {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < in.size(); i += 3) {
            unsigned v = ((unsigned char)in[i] << 16) | ((unsigned char)in[i + 1] << 8) | (unsigned char)in[i + 2];
            out += abc[(v >> 18) & 63];
            out += abc[(v >> 12) & 63];
            out += abc[(v >> 6) & 63];
            out += abc[v & 63];
        }
        if (i + 1 == in.size()) {
            unsigned v = (unsigned char)in[i] << 16;
            out += abc[(v >> 18) & 63];
            out += abc[(v >> 12) & 63];
            out += "==";
        } else if (i + 2 == in.size()) {
            unsigned v = ((unsigned char)in[i] << 16) | ((unsigned char)in[i + 1] << 8);
            out += abc[(v >> 18) & 63];
            out += abc[(v >> 12) & 63];
            out += abc[(v >> 6) & 63];
            out += '=';
        }
        return out;
    }

    // An opaque w x h RGB PNG (no alpha: its texture is not premultiplied).
    std::string opaquePng(int w, int h, unsigned char r, unsigned char g, unsigned char b)
    {
        PngFixture f;
        f.width = w;
        f.height = h;
        f.colorType = 2;
        f.bitDepth = 8;
        for (int i = 0; i < w * h; i++) {
            f.rows.insert(f.rows.end(), {r, g, b});
        }
        return makePng(f);
    }
    // A w x h RGBA PNG of one colour (alpha: premultiplied texture).
    std::string alphaPng(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
    {
        std::vector<unsigned char> px;
        for (int i = 0; i < w * h; i++) {
            px.insert(px.end(), {r, g, b, a});
        }
        return png(w, h, px);
    }
};

#endif
