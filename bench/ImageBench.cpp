// Speed of the image and text paths that run every frame something changes:
// label rendering, the rich text's prefix measuring, and PNG decoding.
#include <benchmark/benchmark.h>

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

BENCHMARK_MAIN();
