#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <string>
#include <vector>

#include "CCPlatformBackend.h"
#include "CCPlatformEventListener.h"
#include "GLTestContext.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

struct Recorder : CCPlatformEventListener
{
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
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    SDL_PushEvent(&e);
    e.type = SDL_FINGERUP;
    SDL_PushEvent(&e);

    memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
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
    EXPECT_EQ((std::vector<std::string>{"begin 0@10,20", "move 0@11,22", "end 0@12,24", "begin 1@64,32",
                                        "end 1@64,32", "text \xc3\xa9", "key 1", "focus lost", "quit"}),
              recorder.events);
    EXPECT_TRUE(backend->isQuitRequested());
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
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ko_KR.UTF-8", 1);
    std::string locale = CCPlatformBackend::defaultBackend()->getPreferredLanguage();
    EXPECT_EQ(0u, locale.find("ko")) << locale;
}
