/*
 * Drives the default platform backend offscreen: its GL context, its translation of SDL events
 * into listener calls, its text input switch, its locale lookup and its memory use over many
 * frames. Each test that draws or pumps events first calls GLTestContext::get, which must come
 * before the backend is used. The backend is shared by the tests, so a listener has to be detached
 * before it goes out of scope. Events are pushed into SDL's own queue and delivered by pumpEvents.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CCPlatformBackend.h"
#include "CCPlatformEventListener.h"
#include "GLTestContext.h"
#include "ccGLStateCache.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

struct Recorder : CCPlatformEventListener
{
    // Writes one line per touch, such as "begin 0@10,20". The coordinates are cut to whole
    // numbers, so the tests pick positions that come out whole.
    void touch(const char* phase, int num, int ids[], float xs[], float ys[])
    {
        for (int i = 0; i < num; ++i) {
            events.push_back(std::string(phase) + " " + std::to_string(ids[i]) + "@" + std::to_string((int)xs[i])
                             + "," + std::to_string((int)ys[i]));
        }
    }
    void onTouchesBegin(int n, int ids[], float xs[], float ys[]) override { touch("begin", n, ids, xs, ys); }
    void onTouchesMove(int n, int ids[], float xs[], float ys[]) override { touch("move", n, ids, xs, ys); }
    void onTouchesEnd(int n, int ids[], float xs[], float ys[]) override { touch("end", n, ids, xs, ys); }
    void onTouchesCancel(int n, int ids[], float xs[], float ys[]) override { touch("cancel", n, ids, xs, ys); }
    void onTextInput(const char* t) override { events.push_back(std::string("text ") + t); }
    void onKeyDown(ccPlatformKey k) override { events.push_back("key " + std::to_string((int)k)); }
    void onFocusLost() override { events.push_back("focus lost"); }
    void onQuitRequested() override { events.push_back("quit"); }
    std::vector<std::string> events;
};

// SDL_Event is a union, so the coordinates must go into the member that matches the type. The
// motion event's button state stays zero even during a drag, which means the backend has to know
// from the earlier button event that the button is held.
void pushMouse(Uint32 type, int x, int y)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

} // namespace

TEST(SDLBackendTest, OffscreenWindowWithAnEs2Context)
{
    GLTestContext::get();
    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    EXPECT_TRUE(backend->isWindowOpen());
    EXPECT_TRUE(backend->isHeadless());
    EXPECT_EQ((int)GLTestContext::kWidth, backend->getDrawableWidth());
    EXPECT_EQ((int)GLTestContext::kHeight, backend->getDrawableHeight());
    GLint depth = 0, alpha = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    EXPECT_EQ(16, depth);
    EXPECT_EQ(8, alpha);
    GLTestContext::get().reset(1, 0, 0, 1);
    // Reading back the clear colour shows that the context really renders and is not merely open.
    EXPECT_EQ((GLTestContext::Rgba{255, 0, 0, 255}), GLTestContext::get().readPixel(5, 5));
    backend->swapBuffers();
    // No message box offscreen: the alert is only the log line.
    backend->showAlert("title", "message");
}

TEST(SDLBackendTest, EventsReachTheListener)
{
    GLTestContext::get();
    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    Recorder recorder;
    backend->setEventListener(&recorder);
    // Delivers whatever is already queued from the window or earlier tests, so that the clear
    // below can drop it and the exact comparison sees this test's events only.
    backend->pumpEvents();
    recorder.events.clear();

    pushMouse(SDL_MOUSEMOTION, 1, 1);  // no button held: not a touch
    pushMouse(SDL_MOUSEBUTTONDOWN, 10, 20);
    pushMouse(SDL_MOUSEMOTION, 11, 22);
    pushMouse(SDL_MOUSEBUTTONUP, 12, 24);

    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 987654321;
    // SDL gives finger positions as fractions of the window. The expected 64,32 follows from a 128
    // by 128 surface: 0.5 * 128 and 0.25 * 128.
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    SDL_PushEvent(&e);
    // The same struct is pushed again with only the type changed, so the release carries the
    // finger id and position of the press.
    e.type = SDL_FINGERUP;
    SDL_PushEvent(&e);

    memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    // Two bytes that form one UTF-8 character; they must arrive together in a single text event.
    strcpy(e.text.text, "\xc3\xa9");
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    backend->pumpEvents();
    // The order must match the order of pushing. SDL's large finger id is expected as the small id
    // 1, next to 0 for the mouse, and the first motion leaves no line.
    EXPECT_EQ((std::vector<std::string>{"begin 0@10,20", "move 0@11,22", "end 0@12,24", "begin 1@64,32",
                                        "end 1@64,32", "text \xc3\xa9", "key 1", "focus lost", "quit"}),
              recorder.events);
    EXPECT_TRUE(backend->isQuitRequested());
    // The recorder lives on this stack frame, so the backend must let go of it before the test
    // returns.
    backend->setEventListener(nullptr);
}

TEST(SDLBackendTest, TextInputSwitch)
{
    GLTestContext::get();
    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    EXPECT_FALSE(backend->isTextInputActive());
    EXPECT_FALSE(SDL_IsTextInputActive());
    backend->setTextInputActive(true);
    EXPECT_TRUE(SDL_IsTextInputActive());
    backend->setTextInputActive(false);
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(SDLBackendTest, PreferredLanguageFromTheLocaleSettings)
{
    // These variables take precedence over LANG by the usual locale rules, so any of them set on
    // the host would hide the value under test.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ko_KR.UTF-8", 1);
    std::string locale = CCPlatformBackend::defaultBackend()->getPreferredLanguage();
    // Only the start is compared, so the form of the region and encoding after "ko" is left open.
    EXPECT_EQ(0u, locale.find("ko")) << locale;
}

namespace {

// The second field of statm is the resident size in pages, turned into kB by the page size: with
// 4096-byte pages, 2500 pages give 10000. An unreadable file gives 0.
long residentKilobytes()
{
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Small frames as a sprite batch draws them: a buffer refilled and drawn
// many times per frame.
class SmallFrames
{
public:
    SmallFrames()
    {
        const char* vs = "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
        const char* fs = "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }";
        m_program = glCreateProgram();
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, NULL);
        glCompileShader(v);
        glShaderSource(f, 1, &fs, NULL);
        glCompileShader(f);
        glAttachShader(m_program, v);
        glAttachShader(m_program, f);
        // An attribute location takes effect at the next link, so it is bound before
        // glLinkProgram; draw relies on location 0.
        glBindAttribLocation(m_program, 0, "p");
        glLinkProgram(m_program);
        // Attached shaders are only marked here and go away with the program.
        glDeleteShader(v);
        glDeleteShader(f);
        m_colour = glGetUniformLocation(m_program, "c");
        glGenBuffers(1, &m_buffer);
    }
    ~SmallFrames()
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableVertexAttribArray(0);
        glDeleteBuffers(1, &m_buffer);
        glUseProgram(0);
        glDeleteProgram(m_program);
        // The raw calls above went behind the engine's state cache: it is
        // told of no program and no attribute, so that the engine's next
        // draw binds its own again.
        ccGLUseProgram(0);
        ccGLEnableVertexAttribs(kCCVertexAttribFlag_None);
    }
    void draw(CCPlatformBackend* backend)
    {
        glUseProgram(m_program);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glEnableVertexAttribArray(0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int k = 0; k < 100; k++) {
            // Places a 10 by 10 grid in clip space with steps of 0.2. For k = 37 the column is 7
            // and the row 3, so x = 0.4 and y = -0.4.
            float x = (k % 10) / 5.0f - 1, y = (k / 10) / 5.0f - 1;
            const float triangle[] = {x, y, x + 0.1f, y, x, y + 0.1f};
            // Each refill replaces the storage while earlier draws may still need the old
            // contents, so queued frames can hold many copies. This is the load the memory test
            // depends on.
            glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_DYNAMIC_DRAW);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
            glUniform4f(m_colour, (k % 3) / 3.0f, 0.5f, 0.5f, 1);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        backend->swapBuffers();
    }

private:
    GLuint m_program = 0, m_buffer = 0;
    GLint m_colour = -1;
};

} // namespace

// The offscreen swap does not wait for the frame: frames drawn back to back
// must still not queue GL work (and its memory) without bound. Memory after
// a window of frames each waited for is the reference; a longer window of
// frames run back to back stays near it (unbounded, it grows by tens of
// megabytes within the first hundred frames).
TEST(SDLBackendTest, BackToBackOffscreenFramesKeepResidentMemoryFlat)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    GLTestContext::get();
    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    ASSERT_TRUE(backend->isHeadless());
    SmallFrames frames;
    for (int i = 0; i < 150; i++) {
        frames.draw(backend);
        // Waits until the frame is done, so nothing is queued when the reference is measured and
        // one-time allocations are already in it.
        glFinish();
    }
    const long waited = residentKilobytes();
    for (int i = 0; i < 750; i++) {
        frames.draw(backend);
    }
    const long first = residentKilobytes();
    for (int i = 0; i < 750; i++) {
        frames.draw(backend);
    }
    const long second = residentKilobytes();
    // In kB, thus 16 MB. Both windows are compared with the same reference, so slow growth across
    // all 1500 frames counts too.
    const long limit = 16 * 1024;
    EXPECT_LT(first - waited, limit) << "kB grown over the first 750 frames, from " << waited;
    EXPECT_LT(second - waited, limit) << "kB grown over 1500 frames, from " << waited;
    // The last triangle reaches only 0.9 in clip space, about pixel 121 of 128, so this corner
    // must still show the opaque black of the clear.
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 0, 255}), GLTestContext::get().readPixel(127, 127));
}
