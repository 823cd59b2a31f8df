// Large tile layers: what loading a zlib-compressed layer costs, the memory
// it takes per tile, and what one drawn frame of it costs (a layer draws all
// its tiles every frame).
//
// For each side (512, 1,024 and 2,048 cells, the largest a layer may have) a
// map of one full layer (every cell a tile, four tiles of an 8 x 8 tileset)
// is built as TMX text with its data base64 and zlib encoded. Timed:
//   load    CCTMXTiledMap::createWithXML (parse, inflate, the layer's atlas
//           filled and uploaded);
//   anchor  the same GIDs decoded by hand (base64, zlib's uncompress) into a
//           CCTextureAtlas made with room for every tile, each quad written
//           and the atlas uploaded once: the work a careful engineer's loader
//           does without any node;
//   frame   one frame of the director with the map as the scene's only child
//           (glFinish included), beside the anchor atlas drawn alone;
//   memory  the growth of the resident set while the map is built, per tile.
// Rounds interleave the map and the anchor; medians of the wall-clock time
// are printed with the ratio to the anchor.
//
//   bench_tmx_layer [rounds] [largest side]

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/engine2d/tilemap/TMXFixtures.h"
#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCGL.h"
#include "CCImage.h"
#include "CCScene.h"
#include "CCTMXTiledMap.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"

using namespace engine2d;

namespace {

// The resident set of the process (kB).
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return atol(line.c_str() + 6);
        }
    }
    return 0;
}

std::string decodeBase64(const std::string& text)
{
    std::string out;
    unsigned int bits = 0;
    int have = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        bits = (bits << 6) | (unsigned int)v;
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += (char)((bits >> have) & 0xFF);
        }
    }
    return out;
}

struct Layer
{
    int side;
    std::string xml;
    std::string encoded;   // the data element's base64 text
};

Layer makeLayer(int side)
{
    std::vector<uint32_t> gids((size_t)side * side);
    for (size_t i = 0; i < gids.size(); i++) {
        gids[i] = 1 + (uint32_t)((i * 7 + i / side) % 4);
    }
    Layer l;
    l.side = side;
    l.encoded = tmx::base64(tmx::compress(tmx::littleEndian(gids), "zlib"));
    l.xml = tmx::map("orthogonal", side, side, 8, 8,
                     tmx::tileset("tiles.png", 8, 8) + tmx::layer("ground", side, side, gids, "zlib"));
    return l;
}

// The anchor's load: the GIDs inflated by hand into an atlas with room for
// every tile, one quad per cell (uploaded by its first draw, as the layer's).
CCTextureAtlas* anchorLoad(const Layer& l, CCTexture2D* tex)
{
    const size_t cells = (size_t)l.side * l.side;
    std::string packed = decodeBase64(l.encoded);
    std::vector<uint32_t> gids(cells);
    uLongf size = (uLongf)(cells * 4);
    if (uncompress((Bytef*)gids.data(), &size, (const Bytef*)packed.data(), (uLong)packed.size()) != Z_OK) {
        fprintf(stderr, "anchor: inflate failed\n");
        exit(1);
    }
    CCTextureAtlas* atlas = CCTextureAtlas::createWithTexture(tex, (unsigned int)cells);
    atlas->retain();
    const float tw = 8, th = 8, texW = 16, texH = 16;
    for (size_t i = 0; i < cells; i++) {
        const float x = (float)(i % l.side) * tw, y = (float)(l.side - 1 - i / l.side) * th;
        const unsigned int t = gids[i] - 1;
        const float u0 = (float)(t % 2) * tw / texW, v0 = (float)(t / 2) * th / texH;
        const float u1 = u0 + tw / texW, v1 = v0 + th / texH;
        ccV3F_C4B_T2F_Quad q;
        memset(&q, 0, sizeof(q));
        q.bl.vertices = vertex3(x, y, 0);
        q.br.vertices = vertex3(x + tw, y, 0);
        q.tl.vertices = vertex3(x, y + th, 0);
        q.tr.vertices = vertex3(x + tw, y + th, 0);
        q.bl.texCoords = tex2(u0, v1);
        q.br.texCoords = tex2(u1, v1);
        q.tl.texCoords = tex2(u0, v0);
        q.tr.texCoords = tex2(u1, v0);
        q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = ccc4(255, 255, 255, 255);
        atlas->updateQuad(&q, (unsigned int)i);
    }
    return atlas;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int largest = argc > 2 ? atoi(argv[2]) : 2048;

    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    host.runScene();

    // The tileset: a 16 x 16 PNG of four 8 x 8 tiles, in a folder of its own.
    std::string base = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/bench_tmx_XXXXXX");
    std::vector<char> dir(base.begin(), base.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        perror("mkdtemp");
        return 1;
    }
    const std::string folder = dir.data();
    const std::string png = folder + "/tiles.png";
    {
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        for (int i = 0; i < 16 * 16; i++) {
            px[i * 4 + (i % 3)] = (unsigned char)(i * 5);
        }
        CCImage image;
        if (!image.initWithImageData(px.data(), (int)px.size(), CCImage::kFmtRawData, 16, 16)
            || !image.saveToFile(png.c_str(), false)) {
            fprintf(stderr, "cannot write the tileset image\n");
            return 1;
        }
    }
    CCTexture2D* tex = CCTextureCache::sharedTextureCache()->addImage(png.c_str());

    printf("%6s %10s %10s %7s %12s %12s %12s %7s\n", "side", "load ms", "anchor ms", "ratio", "bytes/tile",
           "frame ms", "anchor ms", "ratio");
    for (int side = 512; side <= largest; side *= 2) {
        Layer layer = makeLayer(side);
        const double tiles = (double)side * side;
        std::vector<double> load, anchor, frame, anchorFrame, bytes;
        for (int r = 0; r < rounds; r++) {
            for (int which = 0; which < 2; which++) {
                const bool mapFirst = (r % 2 == 0);
                if ((which == 0) == mapFirst) {
                    const long before = residentKb();
                    bench::Stopwatch w;
                    CCTMXTiledMap* map = CCTMXTiledMap::createWithXML(layer.xml.c_str(), folder.c_str());
                    w.stop();
                    if (!map) {
                        fprintf(stderr, "the map did not load\n");
                        return 1;
                    }
                    load.push_back(w.wallMs());
                    bytes.push_back((double)(residentKb() - before) * 1024.0 / tiles);
                    host.scene()->addChild(map);
                    host.stepFrame();   // the first frame uploads what the load left
                    glFinish();
                    bench::Stopwatch f;
                    host.stepFrame();
                    glFinish();
                    f.stop();
                    frame.push_back(f.wallMs());
                    host.scene()->removeChild(map, true);
                } else {
                    bench::Stopwatch w;
                    CCTextureAtlas* atlas = anchorLoad(layer, tex);
                    w.stop();
                    anchor.push_back(w.wallMs());
                    host.stepFrame();
                    atlas->drawQuads();   // the first draw uploads the quads
                    glFinish();
                    bench::Stopwatch f;
                    host.stepFrame();   // an empty scene: the frame's own cost
                    atlas->drawQuads();
                    glFinish();
                    f.stop();
                    anchorFrame.push_back(f.wallMs());
                    atlas->release();
                }
            }
        }
        const double l = bench::median(load), a = bench::median(anchor);
        const double fr = bench::median(frame), af = bench::median(anchorFrame);
        printf("%6d %10.1f %10.1f %7.2f %12.0f %12.1f %12.1f %7.2f\n", side, l, a, l / a, bench::median(bytes), fr,
               af, fr / af);
        fflush(stdout);
    }
    CCTextureCache::sharedTextureCache()->removeTexture(tex);
    unlink(png.c_str());
    rmdir(folder.c_str());
    return 0;
}
