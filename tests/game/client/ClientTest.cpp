#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "CCImage.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

int runClient(const std::string& args)
{
    // The GL driver unloads at exit, taking from the leak checker of a
    // sanitizer build the globals that hold its allocations: the client's
    // own objects are leak-checked by the unit tests instead.
    std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" \"") + TARVEX_CLIENT + "\" " +
                          args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pixel
{
    int r, g, b;
};

Pixel at(CCImage& image, int x, int yFromTop)
{
    const unsigned char* p = image.getData() + ((size_t)yFromTop * image.getWidth() + x) * 4;
    return Pixel{p[0], p[1], p[2]};
}

// The client runs its scene of drawing primitives headless for a few frames
// and writes the last one; the shapes are where the scene puts them.
TEST(ClientTest, RunsFramesAndWritesTheLastAsPng)
{
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    ASSERT_EQ(0, runClient("--root \"" + dir.path() + "\" --writable \"" + dir.path() + "\" --frames 3 --screenshot \"" +
                           shot + "\""));

    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    ASSERT_EQ(800, image.getWidth());
    ASSERT_EQ(480, image.getHeight());
    // Red rectangle (50..250, 50..200 from the bottom), green triangle,
    // dark blue ground.
    Pixel red = at(image, 150, 480 - 125);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    Pixel green = at(image, 400, 480 - 100);
    EXPECT_GT(green.g, 180);
    EXPECT_LT(green.r, 60);
    Pixel ground = at(image, 300, 240);
    EXPECT_LT(ground.r, 30);
    EXPECT_GT(ground.b, 30);
}

TEST(ClientTest, BadOptionsAndUnwritableScreenshotsFail)
{
    EXPECT_EQ(2, runClient("--frames 0"));
    EXPECT_EQ(2, runClient("--frames x"));
    EXPECT_EQ(2, runClient("--bogus"));
    EXPECT_EQ(2, runClient("--frames"));
    EXPECT_EQ(1, runClient("--frames 1 --screenshot /nonexistent-dir/shot.png"));
}

} // namespace
