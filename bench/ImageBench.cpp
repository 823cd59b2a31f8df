// Speed of the image and text paths that run every frame something changes:
// label rendering, the rich text's prefix measuring, and PNG decoding.
//
// First, before the per-function benchmarks: decoding a 2048 x 2048 RGBA
// PNG through CCImage (decode, then premultiplied alpha) against libpng's
// own simplified API decoding the same bytes into RGBA, in interleaved
// rounds, medians and their ratio printed. Two pictures: one with alpha
// varying over the whole image, and one whose alpha channel is all opaque.
// Goal: CCImage within 1.05x of libpng.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CCImage.h"
#include "CCGeometry.h"

USING_NS_CC;

static void BM_LabelRender(benchmark::State& state)
{
    for (auto _ : state) {
        CCImage image;
        benchmark::DoNotOptimize(image.initWithString("Level 12  Gold 34,567", 0, 0,
                                                      CCImage::kAlignCenter, "Helvetica", 20));
    }
}
BENCHMARK(BM_LabelRender);

// One rich-text line cut to a width: the measuring is linear in the text.
static void BM_CalculateStringSize(benchmark::State& state)
{
    std::string text;
    while ((int)text.size() < state.range(0)) {
        text += "the quick brown fox \xE4\xB8\xAD\xE6\x96\x87 ";
    }
    std::vector<unsigned short> units(text.size() + 1);
    CCImage::utf8ToUtf16(text.c_str(), units.data(), (int)units.size());
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(
            CCImage::calculateStringSize(units.data(), "Arial", 18, 300, &count));
    }
}
BENCHMARK(BM_CalculateStringSize)->Arg(100)->Arg(1000);

static void BM_DecodePng(benchmark::State& state)
{
    // A 256 x 256 gradient made by saving an image once.
    std::vector<unsigned char> raw(256 * 256 * 4);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = (unsigned char)(i * 31 / 7);
    }
    CCImage source;
    source.initWithImageData(raw.data(), (int)raw.size(), CCImage::kFmtRawData, 256, 256, 8);
    std::string path = "/tmp/tarvex_bench_decode.png";
    if (!source.saveToFile(path.c_str(), false)) {
        state.SkipWithError("cannot write the PNG");
        return;
    }
    for (auto _ : state) {
        CCImage image;
        benchmark::DoNotOptimize(image.initWithImageFileThreadSafe(path.c_str()));
    }
    remove(path.c_str());
}
BENCHMARK(BM_DecodePng);

namespace {

typedef std::chrono::steady_clock Clock;

// A sprite-sheet-like picture: smooth colour ramps with some texture, so it
// compresses as real art does, and an alpha that is either everywhere
// opaque or runs over every value.
std::vector<unsigned char> encodedPicture(int side, bool opaque)
{
    std::vector<unsigned char> rgba((size_t)side * side * 4);
    unsigned int seed = 12345;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            unsigned char* p = &rgba[((size_t)y * side + x) * 4];
            p[0] = (unsigned char)(x * 255 / side);
            p[1] = (unsigned char)(y * 255 / side);
            p[2] = (unsigned char)(((x ^ y) & 0xff) / 2 + ((seed >> 16) & 0x3f));
            p[3] = opaque ? 255 : (unsigned char)(((x + y) / 4 + ((seed >> 24) & 0x0f)) & 0xff);
        }
    }
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)side;
    image.height = (png_uint_32)side;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::vector<unsigned char> out;
    if (png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) {
        out.resize(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
            out.clear();
        }
        out.resize(size);
    }
    return out;
}

// The anchor: what a user of libpng would write to get a picture's RGBA
// bytes in a buffer of their own (freed here, as the CCImage side frees its
// image inside its timing too).
bool libpngDecode(const std::vector<unsigned char>& file)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    unsigned char* pixels = new unsigned char[PNG_IMAGE_SIZE(image)];
    bool ok = png_image_finish_read(&image, nullptr, pixels, 0, nullptr) != 0;
    benchmark::DoNotOptimize(pixels);
    delete[] pixels;
    return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compareWithLibpng()
{
    const int side = 2048;
    const int rounds = 15;
    printf("PNG decode of %d x %d RGBA, %d interleaved rounds (median ms)\n", side, side, rounds);
    printf("%-16s %10s %10s %8s\n", "picture", "CCImage", "libpng", "ratio");
    for (int opaque = 0; opaque < 2; ++opaque) {
        std::vector<unsigned char> file = encodedPicture(side, opaque != 0);
        if (file.empty()) {
            printf("cannot encode the picture\n");
            return;
        }
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds + 1; ++r) {
            // Each side goes first in every other round.
            double ms[2] = {0, 0};
            bool ok = true;
            for (int k = 0; k < 2; ++k) {
                const int side = (k + r) % 2;
                Clock::time_point t0 = Clock::now();
                if (side == 0) {
                    CCImage* image = new CCImage();
                    ok = image->initWithImageData(file.data(), (int)file.size()) && ok;
                    benchmark::DoNotOptimize(image->getData());
                    image->release();
                } else {
                    ok = libpngDecode(file) && ok;
                }
                ms[side] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
            if (!ok) {
                printf("decode failed\n");
                return;
            }
            if (r > 0) { // the first round warms up
                ours.push_back(ms[0]);
                theirs.push_back(ms[1]);
            }
        }
        const double a = median(ours), b = median(theirs);
        printf("%-16s %10.2f %10.2f %7.3fx\n", opaque ? "opaque alpha" : "varying alpha", a, b, a / b);
    }
}

} // namespace

int main(int argc, char** argv)
{
    compareWithLibpng();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
