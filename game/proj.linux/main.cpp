// The client's entry point.
//
//   tarvex [--root DIR] [--writable DIR] [--frames N] [--screenshot FILE]
//          [--unpaced] [--frame-times FILE]
//   tarvex --help
//
// --root is the folder that holds "sdata" (default: the current folder),
// --writable the writable directory (default: $TARVEX_WRITABLE_DIR, else
// $XDG_DATA_HOME/tarvex/, else ~/.local/share/tarvex/); --frames N ends the
// game after N frames, each of which moves the game's clock by one frame
// period however long it took to draw; --screenshot FILE writes the last frame
// drawn as a PNG. --unpaced (with --frames) starts each frame as soon as the
// one before has ended, the game's clock still moving one frame period per
// frame; --frame-times FILE writes, at the end, the milliseconds between the
// ends of successive frames (each ends with its buffer swap), one a line:
// with both, what each frame costs.
// The game itself is "sdata/main.lua" below the root.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AppController.h"
#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCGL.h"
#include "CCLuaEngine.h"
#include "CCPlatformBackend.h"
#include "CTermination.h"
#include "ScriptCanvas.h"
#include "TarvexAppDelegate.h"
#include "engine2d.h"

using namespace engine2d;

namespace {

struct Options
{
    std::string root;
    std::string writable;
    unsigned int frames = 0;
    std::string screenshot;
    bool unpaced = false;
    std::string frameTimes;
    bool help = false;
};

void printUsage(FILE* out)
{
    fputs("usage: tarvex [--root DIR] [--writable DIR] [--frames N] [--screenshot FILE]\n"
          "              [--unpaced] [--frame-times FILE]\n"
          "\n"
          "Runs the game in DIR/sdata (main.lua first).\n"
          "\n"
          "  --root DIR         the folder that holds sdata (default: the current folder)\n"
          "  --writable DIR     where the game writes (default: $TARVEX_WRITABLE_DIR, else\n"
          "                     $XDG_DATA_HOME/tarvex, else ~/.local/share/tarvex)\n"
          "  --frames N         end the game after N frames, each one frame period of\n"
          "                     the game's time however long it took to draw\n"
          "  --screenshot FILE  write the last frame drawn as a PNG\n"
          "  --unpaced          with --frames: start each frame as soon as the last one\n"
          "                     ended (the game's clock still moves one period a frame)\n"
          "  --frame-times FILE with --frames: write the milliseconds between the ends of\n"
          "                     successive frames (each ends with its buffer swap), one a line\n"
          "  --help             print this and exit\n"
          "\n"
          "Without a display (or with SDL_VIDEODRIVER=offscreen) it renders offscreen.\n"
          "Exit status: 0 when the game ended, 1 when it could not start, 2 for bad options.\n",
          out);
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--frames") == 0 && i + 1 < argc) {
            char* end = NULL;
            unsigned long n = strtoul(argv[++i], &end, 10);
            if (!end || *end != '\0' || n == 0 || n > 0xFFFFFFFFul) {
                fprintf(stderr, "tarvex: --frames needs a positive number\n");
                return false;
            }
            options.frames = (unsigned int)n;
        } else if (strcmp(arg, "--screenshot") == 0 && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (strcmp(arg, "--unpaced") == 0) {
            options.unpaced = true;
        } else if (strcmp(arg, "--frame-times") == 0 && i + 1 < argc) {
            options.frameTimes = argv[++i];
        } else if (strcmp(arg, "--root") == 0 && i + 1 < argc) {
            options.root = argv[++i];
        } else if (strcmp(arg, "--writable") == 0 && i + 1 < argc) {
            options.writable = argv[++i];
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            options.help = true;
        } else {
            fprintf(stderr, "tarvex: unknown or incomplete option %s\n", arg);
            printUsage(stderr);
            return false;
        }
    }
    if ((options.unpaced || !options.frameTimes.empty()) && options.frames == 0) {
        fprintf(stderr, "tarvex: --unpaced and --frame-times need --frames\n");
        return false;
    }
    return true;
}

// The clock of a run of a set number of frames: it moves only while the frame
// driver waits for the next frame (really waiting as long), never while a
// frame is made. Each frame is then exactly one frame period after the one
// before, so a run and its last frame are the same on a slow or loaded machine.
// Unpaced, it moves as far without waiting.
class FramePacedClock : public CCClockSource
{
public:
    FramePacedClock(double start, bool unpaced) : m_dNow(start), m_bUnpaced(unpaced) {}

    double now() override { return m_dNow.load(); }
    void sleep(double seconds) override
    {
        if (seconds > 0) {
            if (!m_bUnpaced) {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            }
            double t = m_dNow.load();
            while (!m_dNow.compare_exchange_weak(t, t + seconds)) {
            }
        }
    }

private:
    std::atomic<double> m_dNow;
    const bool m_bUnpaced;
};

// Writes the intervals between successive tick ends in milliseconds.
bool writeFrameTimes(const std::string& path, const std::vector<double>& ends)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    for (size_t i = 1; i < ends.size(); ++i) {
        fprintf(f, "%.4f\n", (ends[i] - ends[i - 1]) * 1000.0);
    }
    return fclose(f) == 0;
}

// Visited after the scene and before the buffers are swapped: keeps a copy
// of each frame (bottom row first, as GL reads it).
class FrameCapture : public CCNode
{
public:
    void visit() override
    {
        CCNode::visit();
        CCPlatformBackend* backend = CCPlatformBackend::shared();
        m_nWidth = backend->getDrawableWidth();
        m_nHeight = backend->getDrawableHeight();
        m_pixels.resize((size_t)m_nWidth * m_nHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    }

    bool save(const std::string& path) const
    {
        if (m_pixels.empty()) {
            CCLog("screenshot: no frame was drawn");
            return false;
        }
        // PNG rows run from the top.
        std::vector<unsigned char> flipped(m_pixels.size());
        const size_t row = (size_t)m_nWidth * 4;
        for (int y = 0; y < m_nHeight; ++y) {
            memcpy(&flipped[(size_t)y * row], &m_pixels[(size_t)(m_nHeight - 1 - y) * row], row);
        }
        CCImage image;
        if (!image.initWithImageData(flipped.data(), (int)flipped.size(), CCImage::kFmtRawData, m_nWidth,
                                     m_nHeight)) {
            return false;
        }
        return image.saveToFile(path.c_str(), true);
    }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<unsigned char> m_pixels;
};

} // namespace

int main(int argc, char** argv)
{
    // A write to a socket whose peer has gone is an error of that socket,
    // never a signal that ends the game without its defaults written.
    signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM end the game as closing the window does, and in
    // bounded time whatever holds the main thread. First of all, so that a
    // signal at any point of the start-up ends the game that way (and before
    // the window opens, so the window system leaves them to us).
    CTermination::install();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return 2;
    }
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.frames > 0) {
        // Before anything reads the clock; it stays installed (and allocated)
        // until the process has ended.
        CCClock::setSource(new FramePacedClock(CCClock::now(), options.unpaced));
    }
    // The resource root and the writable directory come first: the
    // application object's file system makes its folders at once.
    if (!options.root.empty()) {
        CCFileUtils::setResourceRoot(options.root.c_str());
    }
    if (!options.writable.empty()) {
        CCFileUtils::setWriteablePath(options.writable.c_str());
    }
    TarvexAppDelegate app;

    if (!CCPlatformBackend::shared()->openWindow("tarvex", 800, 480)) {
        CCLog("tarvex: no OpenGL ES 2.0 window");
        return 1;
    }

    // The client's own script classes join the engine's interface before
    // "main.lua" runs.
    ScriptCanvas::registerForScripts(CCLuaEngine::defaultEngine()->getLuaState());

    AppController controller;
    controller.didFinishLaunching();
    if (!app.hasStartedScripts()) {
        fprintf(stderr, "tarvex: no sdata/main.lua below %s\n", CCFileUtils::getResourceRoot().c_str());
        return 1;
    }
    // A start-up that a termination signal interrupted ends as the game
    // does (the exit handlers run, status 0).
    if (app.hasMainScriptFailed() && !CTermination::signalReceived()) {
        // The error and its traceback are in the log above.
        fprintf(stderr, "tarvex: sdata/main.lua failed at start-up\n");
        return 1;
    }

    FrameCapture* capture = NULL;
    if (!options.screenshot.empty()) {
        // Whatever the scripts put there is drawn before the capture.
        capture = new FrameCapture();
        CCDirector* director = CCDirector::sharedDirector();
        if (CCNode* scriptNode = director->getNotificationNode()) {
            capture->addChild(scriptNode);
        }
        director->setNotificationNode(capture);
    }

    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    std::vector<double> tickEnds;
    if (!options.frameTimes.empty()) {
        // Room for the frames of a run up to a few hours long; a longer one
        // grows the vector as it goes.
        tickEnds.reserve(std::min(options.frames, 1u << 20));
        caller->setTickEnds(&tickEnds);
    }
    unsigned int frames = caller->runLoop(options.frames);
    caller->setTickEnds(NULL);
    CCLog("tarvex: %u frames", frames);
    if (!options.frameTimes.empty() && !writeFrameTimes(options.frameTimes, tickEnds)) {
        CCLog("tarvex: cannot write the frame times \"%s\"", options.frameTimes.c_str());
        return 1;
    }

    if (capture) {
        bool saved = capture->save(options.screenshot);
        capture->release();
        if (!saved) {
            CCLog("tarvex: cannot write the screenshot \"%s\"", options.screenshot.c_str());
            return 1;
        }
    }
    // The game ends as it would by quitting (when the window was closed,
    // that has already begun): the scripts hear of it, the next tick purges
    // the engine (writing the user defaults) and ends the process with
    // status 0.
    if (!CCPlatformBackend::shared()->isQuitRequested()) {
        CCDirector::sharedDirector()->end();
    }
    caller->doCaller();
    return 0;
}
