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
// with both, what each frame costs. Both files are written however the game
// ends; one that cannot be (or a screenshot of a run that drew no frame)
// makes the exit status 1.
// The game itself is "sdata/main.lua" below the root.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

#include "AppController.h"
#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCFramePacedClock.h"
#include "CCGL.h"
#include "CCImageCodec.h"
#include "CCLuaEngine.h"
#include "CCPlatformBackend.h"
#include "CCTextRenderer.h"
#include "CTermination.h"
#include "ScriptCanvas.h"
#include "TarvexAppDelegate.h"
#include "engine2d.h"

using namespace engine2d;

namespace {

// The exit status of a launch that could not read the update journals.
const int kExitUnreadJournals = 4;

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
          "Exit status: 0 when the game ended, 1 when it could not start or the screenshot\n"
          "or the frame times could not be written, 2 for bad options, 3 when memory ran\n"
          "out where the game cannot go on, 4 when the update journals could not be read.\n",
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

// What a run leaves behind: the last frame drawn (--screenshot) and the times
// between the ends of its frames (--frame-times). Both are written once,
// however the game ends: at the end of the frame loop (--frames reached, the
// window closed, a termination signal, the scripts ended the game), as a
// script's os.exit starts the game's end from inside a frame, or, should
// something else end the process without coming back to the loop, as the
// process exits.
class RunResults
{
public:
    RunResults(const std::string& screenshot, const std::string& frameTimes)
        : m_screenshot(screenshot), m_frameTimes(frameTimes)
    {
    }
    ~RunResults() { CCEGLView::setBeforeSwap(nullptr); }

    // Keeps a copy of each frame (bottom row first, as GL reads it) just
    // before it is shown.
    void captureFrames()
    {
        if (m_screenshot.empty()) {
            return;
        }
        CCEGLView::setBeforeSwap([this] { capture(); });
    }

    // Room for the frames of a run up to a few hours long; a longer one grows
    // the vector as it goes.
    std::vector<double>* tickEnds(unsigned int frames)
    {
        if (m_frameTimes.empty()) {
            return NULL;
        }
        m_tickEnds.reserve(std::min(frames, 1u << 20));
        return &m_tickEnds;
    }

    // Writes both files (the first call only); false, with a line on standard
    // error saying why, when either cannot be written.
    bool write()
    {
        if (m_bWritten) {
            return m_bWriteOk;
        }
        m_bWritten = true;
        CCEGLView::setBeforeSwap(nullptr);
        bool ok = true;
        if (!m_frameTimes.empty() && !writeFrameTimes()) {
            fprintf(stderr, "tarvex: cannot write the frame times \"%s\": %s\n", m_frameTimes.c_str(),
                    strerror(errno));
            ok = false;
        }
        if (!m_screenshot.empty()) {
            if (m_pixels.empty()) {
                fprintf(stderr, "tarvex: no frame was drawn, so there is no screenshot \"%s\"\n",
                        m_screenshot.c_str());
                ok = false;
            } else if (!saveScreenshot()) {
                fprintf(stderr, "tarvex: cannot write the screenshot \"%s\": %s\n", m_screenshot.c_str(),
                        errno ? strerror(errno) : "the frame did not encode");
                ok = false;
            }
        }
        m_bWriteOk = ok;
        return ok;
    }

private:
    void capture()
    {
        CCPlatformBackend* backend = CCPlatformBackend::shared();
        m_nWidth = backend->getDrawableWidth();
        m_nHeight = backend->getDrawableHeight();
        m_pixels.resize((size_t)m_nWidth * m_nHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    }

    // The intervals between successive tick ends in milliseconds, written
    // whole through a temporary file of this run's own (as the screenshot
    // is): a run that ends or fails part-way, or another run writing the
    // same path at the same time, never leaves a mix of two files.
    bool writeFrameTimes() const
    {
        std::string text;
        text.reserve(m_tickEnds.size() * 10);
        char line[64];
        for (size_t i = 1; i < m_tickEnds.size(); ++i) {
            const int n = snprintf(line, sizeof(line), "%.4f\n", (m_tickEnds[i] - m_tickEnds[i - 1]) * 1000.0);
            if (n > 0) {
                text.append(line, std::min((size_t)n, sizeof(line) - 1));
            }
        }
        return ccWriteFileAtomically(m_frameTimes.c_str(), (const unsigned char*)text.data(), text.size());
    }

    // Always a PNG, of the colours without alpha, whatever the file's name.
    bool saveScreenshot() const
    {
        const size_t row = (size_t)m_nWidth * 3;
        std::vector<unsigned char> rgb(row * m_nHeight);
        // PNG rows run from the top.
        for (int y = 0; y < m_nHeight; ++y) {
            const unsigned char* from = &m_pixels[(size_t)(m_nHeight - 1 - y) * m_nWidth * 4];
            unsigned char* to = &rgb[(size_t)y * row];
            for (int x = 0; x < m_nWidth; ++x) {
                to[x * 3 + 0] = from[x * 4 + 0];
                to[x * 3 + 1] = from[x * 4 + 1];
                to[x * 3 + 2] = from[x * 4 + 2];
            }
        }
        std::vector<unsigned char> encoded;
        if (!ccEncodePng(rgb.data(), m_nWidth, m_nHeight, false, &encoded)) {
            errno = 0;
            return false;
        }
        return ccWriteFileAtomically(m_screenshot.c_str(), encoded.data(), encoded.size());
    }

    const std::string m_screenshot;
    const std::string m_frameTimes;
    std::vector<double> m_tickEnds;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<unsigned char> m_pixels;
    bool m_bWritten = false;
    bool m_bWriteOk = true;
};

// The run's results, for the process's exit: never freed, so they stay
// whole for the exit handlers.
RunResults* s_pResults = NULL;

// A game that did not start has no results to write.
void dropResults()
{
    delete s_pResults;
    s_pResults = NULL;
}

// An exit handler: a process that ends without coming back to the frame loop
// still leaves its results, and fails (status 1) when it cannot. Nothing to
// do when the loop has written them.
void writeResultsAtExit()
{
    if (s_pResults && !s_pResults->write()) {
        fflush(NULL);
        _exit(1);
    }
}

// A script's os.exit ends the game from inside a frame: the results are
// written first, as at the end of the loop, and a run whose results cannot
// be written ends with status 1.
int writeResultsBeforeScriptExit(int status)
{
    return s_pResults && !s_pResults->write() ? 1 : status;
}

// What ends the process when an exception leaves the game's code: for want
// of memory (an allocation outside every guard, in the engine's own frame
// work) the game ends with a line that says so and its status; anything
// else as the C++ run time would.
std::terminate_handler s_runTimeTerminate = NULL;

void endOnUncaughtException()
{
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            CCEndForWantOfMemory("tarvex: the game ends");
        } catch (...) {
        }
    }
    s_runTimeTerminate();
}

// The client's own script classes, registered protected.
void registerClientClasses(lua_State* L, void*)
{
    ScriptCanvas::registerForScripts(L);
}

} // namespace

int main(int argc, char** argv)
{
    s_runTimeTerminate = std::set_terminate(endOnUncaughtException);
    // Standard output line by line wherever it goes (a file, a pipe): the
    // scripts' print and the game's network lines then reach a followed log
    // in the order they were written, among the engine's own lines (which
    // are flushed one by one).
    setvbuf(stdout, NULL, _IOLBF, 0);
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
        // until the process has ended. It starts at 0, not at the system
        // clock's reading (which includes the fraction of the second the
        // process started in): the game's milliseconds, and the fraction of
        // its time of day, are then the same in every run.
        CCClock::setSource(new CCFramePacedClock(0.0, options.unpaced));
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
    // The index of the installed fonts by name is kept with the game's
    // files: a start whose fonts and fontconfig settings are as they were
    // reads it instead of starting fontconfig for the first label.
    CCTextRenderer::setFontIndexFile(CCFileUtils::sharedFileUtils()->getWriteablePath() + ".tarvex-fonts");

    if (!CCPlatformBackend::shared()->openWindow("tarvex", 800, 480)) {
        CCLog("tarvex: no OpenGL ES 2.0 window");
        return 1;
    }

    // From the start of the scripts on, whatever ends the process leaves the
    // run's results.
    s_pResults = new RunResults(options.screenshot, options.frameTimes);
    s_pResults->captureFrames();
    atexit(writeResultsAtExit);
    AppDelegate::setScriptExitObserver(writeResultsBeforeScriptExit);

    // The client's own script classes join the engine's interface before
    // "main.lua" runs.
    // A handful of classes: registering them fails only for want of memory
    // (the error is in the log above).
    if (CCLuaEngine::defaultEngine()->runProtected(registerClientClasses, NULL) != 0) {
        CCEndForWantOfMemory("tarvex: the client could not start");
    }

    AppController controller;
    controller.didFinishLaunching();
    if (app.hasUnreadJournals()) {
        // What was read of them, and why the rest could not be, is in the
        // log above. The next launch tries again.
        fprintf(stderr,
                "tarvex: the update journals in %s.tarvex-update could not be read (see the log above); no script "
                "was run, so that the game does not start on files an update may have left half-way; the next "
                "launch tries again\n",
                CCFileUtils::sharedFileUtils()->getWriteablePath().c_str());
        dropResults();
        return kExitUnreadJournals;
    }
    if (!app.hasStartedScripts()) {
        fprintf(stderr, "tarvex: no sdata/main.lua below %s\n", CCFileUtils::getResourceRoot().c_str());
        dropResults();
        return 1;
    }
    // A start-up that a termination signal interrupted ends as the game
    // does (the exit handlers run, status 0).
    if (app.hasMainScriptFailed() && !CTermination::signalReceived()) {
        // The error and its traceback are in the log above.
        fprintf(stderr, "tarvex: sdata/main.lua failed at start-up\n");
        dropResults();
        return 1;
    }

    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->setTickEnds(s_pResults->tickEnds(options.frames));
    // Once the game has ended (the scripts ended it, or the window was
    // closed), its next tick would end the process: the loop stops before
    // it, so that the results are written first.
    caller->setStopBeforeTick([] { return CCDirector::sharedDirector()->isEndPending(); });
    unsigned int frames = caller->runLoop(options.frames);
    caller->setStopBeforeTick(nullptr);
    caller->setTickEnds(NULL);
    CCLog("tarvex: %u frames", frames);
    const bool written = s_pResults->write();

    // The game ends as it would by quitting (when the window was closed or
    // the scripts ended it, that has already begun): the scripts hear of it,
    // the next tick purges the engine (writing the user defaults) and ends
    // the process, with status 1 when the results could not be written.
    CCDirector* director = CCDirector::sharedDirector();
    director->end();
    director->setExitStatus(written ? 0 : 1);
    caller->doCaller();
    return written ? 0 : 1;
}
