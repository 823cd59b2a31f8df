#include "CCSDLBackend.h"

#include <GLES3/gl3.h>
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include "CCCommon.h"
#include "CCDevice.h"
#include "CCPlatformEventListener.h"

NS_CC_BEGIN

CCPlatformBackend* ccCreateDefaultPlatformBackend()
{
    return new CCSDLBackend();
}

namespace {
enum { kPhaseBegin, kPhaseMove, kPhaseEnd, kPhaseCancel };

// Marks a loaded library as never to be unloaded.
int keepLoaded(struct dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0]) {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

// The GL driver asks the C library for its vertex and command buffers at
// every draw and gives them back at the end of the frame: with the C
// library's defaults the top of the heap is handed back to the system at
// each frame's end and faulted in again, page by page, at the next (tens of
// calls to the system and hundreds of page faults a frame: an eighth of the
// frame with thousands of sprites moved each frame). The heap keeps up to
// 32 MiB it no longer uses, and blocks under 16 MiB come from it rather
// than from a mapping of their own, so the same memory serves every frame.
// Thresholds set for the process (in GLIBC_TUNABLES, or by the variables
// MALLOC_MMAP_THRESHOLD_ and MALLOC_TRIM_THRESHOLD_ the C library reads as
// well) are left as they are.
void keepHeapBetweenFrames()
{
    static bool s_bDone = false;
    if (s_bDone) {
        return;
    }
    s_bDone = true;
    const char* tunables = getenv("GLIBC_TUNABLES");
    if ((tunables && (strstr(tunables, "glibc.malloc.trim_threshold") || strstr(tunables, "glibc.malloc.mmap_threshold")))
        || getenv("MALLOC_MMAP_THRESHOLD_") || getenv("MALLOC_TRIM_THRESHOLD_")) {
        return;
    }
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}
}

CCSDLBackend::CCSDLBackend()
    : m_bVideoReady(false)
    , m_bHeadless(true)
    , m_bQuitRequested(false)
    , m_bTextInput(false)
    , m_bMouseDown(false)
    , m_pWindow(NULL)
    , m_pContext(NULL)
    , m_nNextFinger(1)
{
}

CCSDLBackend::~CCSDLBackend()
{
    closeWindow();
    bool boxOpen = false;
    if (m_pAlerts) {
        // Never waits for a box the user has not closed: the game ends now.
        m_pAlerts->stop();
        boxOpen = m_pAlerts->leftABoxOpen();
    }
    // A box still open keeps using SDL's video until the process ends.
    if (m_bVideoReady && !boxOpen) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
}

bool CCSDLBackend::initVideo()
{
    if (m_bVideoReady) {
        return true;
    }
    // Without a display SDL would try (and complain about) every window
    // system first; go straight to offscreen rendering.
    if (!getenv("SDL_VIDEODRIVER") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        CCLog("SDL video: %s; trying offscreen", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            CCLog("SDL video: %s", SDL_GetError());
            return false;
        }
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    m_bHeadless = !driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
    // SDL starts with text input on; the engine switches it on when a text
    // field asks for the keyboard.
    SDL_StopTextInput();
    m_bVideoReady = true;
    return true;
}

namespace {

// Offscreen the swap does not wait for anything, so frames run back to back
// (scripts, counted-frame runs, benchmarks) would queue GL work, and the
// memory it holds, without bound. Each headless swap therefore waits until
// the frame before it is drawn: one frame stays in flight, so the CPU still
// builds a frame while the previous one renders. A context without fences
// (below ES 3) waits for its own frame instead.
enum FramePacing { kPacingUnknown, kPacingFence, kPacingFinish };
FramePacing s_ePacing = kPacingUnknown;
GLsync s_pPreviousFrame = NULL;

FramePacing choosePacing()
{
    const char* version = (const char*)glGetString(GL_VERSION);
    int major = 0;
    if (version && sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3) {
        return kPacingFence;
    }
    return kPacingFinish;
}

void boundFramesInFlight()
{
    if (s_ePacing == kPacingUnknown) {
        s_ePacing = choosePacing();
    }
    if (s_ePacing == kPacingFinish) {
        glFinish();
        return;
    }
    GLsync frame = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (s_pPreviousFrame) {
        // A second at most: a stuck driver slows frames down, never stops them.
        glClientWaitSync(s_pPreviousFrame, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        glDeleteSync(s_pPreviousFrame);
    }
    s_pPreviousFrame = frame;
    if (!frame) {
        glFinish();
    }
}

// Before the context goes: its fence goes with it.
void forgetFramePacing()
{
    if (s_pPreviousFrame) {
        glDeleteSync(s_pPreviousFrame);
        s_pPreviousFrame = NULL;
    }
    s_ePacing = kPacingUnknown;
}

} // namespace

bool CCSDLBackend::openWindow(const char* title, int width, int height)
{
    if (m_pWindow) {
        return true;
    }
    if (!initVideo()) {
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    m_pWindow = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!m_pWindow) {
        CCLog("SDL window: %s", SDL_GetError());
        return false;
    }
    m_pContext = SDL_GL_CreateContext(m_pWindow);
    if (!m_pContext || SDL_GL_MakeCurrent(m_pWindow, (SDL_GLContext)m_pContext) != 0) {
        CCLog("OpenGL ES 2.0 context: %s", SDL_GetError());
        closeWindow();
        return false;
    }
    // Frames are paced by the frame driver, not by the swap.
    SDL_GL_SetSwapInterval(0);
    // The GL driver (and the code generator it loaded) stays in the process
    // once a context was made: closing the window would otherwise unload it,
    // and a leak checker at exit would find the blocks its globals hold
    // unreferenced, in code it can no longer name. A later window reuses it.
    dl_iterate_phdr(keepLoaded, NULL);
    keepHeapBetweenFrames();
    return true;
}

void CCSDLBackend::closeWindow()
{
    if (m_pContext) {
        forgetFramePacing();
        SDL_GL_MakeCurrent(m_pWindow, NULL);
        SDL_GL_DeleteContext((SDL_GLContext)m_pContext);
        m_pContext = NULL;
    }
    if (m_pWindow) {
        SDL_DestroyWindow(m_pWindow);
        m_pWindow = NULL;
    }
}

int CCSDLBackend::getDrawableWidth() const
{
    int w = 0, h = 0;
    if (m_pWindow) {
        SDL_GL_GetDrawableSize(m_pWindow, &w, &h);
    }
    return w;
}

int CCSDLBackend::getDrawableHeight() const
{
    int w = 0, h = 0;
    if (m_pWindow) {
        SDL_GL_GetDrawableSize(m_pWindow, &w, &h);
    }
    return h;
}

void CCSDLBackend::swapBuffers()
{
    if (m_pWindow) {
        SDL_GL_SwapWindow(m_pWindow);
        if (m_bHeadless && m_pContext) {
            boundFramesInFlight();
        }
    }
}

int CCSDLBackend::fingerSlot(long long fingerId, bool create)
{
    std::map<long long, int>::iterator it = m_fingers.find(fingerId);
    if (it != m_fingers.end()) {
        return it->second;
    }
    if (!create) {
        return -1;
    }
    int id = m_nNextFinger++;
    if (m_nNextFinger > 1000000) {
        m_nNextFinger = 1;
    }
    m_fingers[fingerId] = id;
    return id;
}

void CCSDLBackend::touchEvent(int phase, int id, float x, float y)
{
    if (!m_pListener) {
        return;
    }
    int ids[1] = {id};
    float xs[1] = {x};
    float ys[1] = {y};
    switch (phase) {
    case kPhaseBegin: m_pListener->onTouchesBegin(1, ids, xs, ys); break;
    case kPhaseMove: m_pListener->onTouchesMove(1, ids, xs, ys); break;
    case kPhaseEnd: m_pListener->onTouchesEnd(1, ids, xs, ys); break;
    default: m_pListener->onTouchesCancel(1, ids, xs, ys); break;
    }
}

void CCSDLBackend::pumpEvents()
{
    CCDevice::reapFinishedChildren();
    if (takePostedQuit() && !m_bQuitRequested) {
        m_bQuitRequested = true;
        if (m_pListener) m_pListener->onQuitRequested();
    }
    if (!m_bVideoReady) {
        return;
    }
    // Mouse positions are in window points; touches go on in surface pixels.
    float scaleX = 1, scaleY = 1;
    if (m_pWindow) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m_pWindow, &ww, &wh);
        if (ww > 0 && wh > 0) {
            scaleX = (float)getDrawableWidth() / (float)ww;
            scaleY = (float)getDrawableHeight() / (float)wh;
        }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            m_bQuitRequested = true;
            if (m_pListener) m_pListener->onQuitRequested();
            break;
        case SDL_WINDOWEVENT:
            if (!m_pListener) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST: m_pListener->onFocusLost(); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: m_pListener->onFocusGained(); break;
            case SDL_WINDOWEVENT_MINIMIZED: m_pListener->onMinimized(); break;
            case SDL_WINDOWEVENT_RESTORED: m_pListener->onRestored(); break;
            // Sent once per change, whoever made it (the user or the
            // program); the event's size is in window points, the surface's
            // in pixels.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                m_pListener->onResized(getDrawableWidth(), getDrawableHeight());
                break;
            default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                m_bMouseDown = true;
                touchEvent(kPhaseBegin, 0, e.button.x * scaleX, e.button.y * scaleY);
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID && m_bMouseDown) {
                touchEvent(kPhaseMove, 0, e.motion.x * scaleX, e.motion.y * scaleY);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && m_bMouseDown) {
                m_bMouseDown = false;
                touchEvent(kPhaseEnd, 0, e.button.x * scaleX, e.button.y * scaleY);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            float x = e.tfinger.x * (float)getDrawableWidth();
            float y = e.tfinger.y * (float)getDrawableHeight();
            int id = fingerSlot((long long)e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (e.type == SDL_FINGERDOWN) {
                touchEvent(kPhaseBegin, id, x, y);
            } else if (e.type == SDL_FINGERMOTION) {
                touchEvent(kPhaseMove, id, x, y);
            } else {
                m_fingers.erase((long long)e.tfinger.fingerId);
                touchEvent(kPhaseEnd, id, x, y);
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (m_pListener) m_pListener->onTextInput(e.text.text);
            break;
        case SDL_TEXTEDITING:
            if (m_pListener) m_pListener->onTextEditing(e.edit.text);
            break;
        case SDL_KEYDOWN:
            if (!m_pListener) break;
            if (e.key.keysym.sym == SDLK_BACKSPACE) {
                m_pListener->onKeyDown(kCCPlatformKeyBackspace);
            } else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
                m_pListener->onKeyDown(kCCPlatformKeyReturn);
            } else if (e.key.keysym.sym == SDLK_ESCAPE) {
                m_pListener->onKeyDown(kCCPlatformKeyEscape);
            }
            break;
        default:
            break;
        }
    }
}

void CCSDLBackend::setTextInputActive(bool bActive)
{
    m_bTextInput = bActive;
    if (!m_bVideoReady) {
        return;
    }
    if (bActive) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void CCSDLBackend::showAlert(const char* pszTitle, const char* pszMessage)
{
    // The log line (CCMessageBox) is all there is without a display.
    if (!m_bVideoReady || m_bHeadless) {
        return;
    }
    if (!m_pAlerts) {
        m_pAlerts.reset(new CCAlertWorker([](const std::string& title, const std::string& message) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), message.c_str(), NULL);
        }));
    }
    m_pAlerts->post(pszTitle ? pszTitle : "", pszMessage ? pszMessage : "");
}

bool CCSDLBackend::openUrl(const char* pszUrl)
{
    return CCDevice::spawnUrlOpener(pszUrl) >= 0;
}

std::string CCSDLBackend::getPreferredLanguage()
{
    std::string result;
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (locales) {
        if (locales[0].language) {
            result = locales[0].language;
            if (locales[0].country) {
                result += "_";
                result += locales[0].country;
            }
        }
        SDL_free(locales);
    }
    if (result.empty()) {
        result = CCDevice::localeFromEnvironment();
    }
    return result;
}

std::string CCSDLBackend::getMachineID()
{
    return CCDevice::readMachineID();
}

std::string CCSDLBackend::getDNSServers()
{
    return CCDevice::readDNSServers(CCDevice::defaultResolverConfigPath());
}

double CCSDLBackend::getFreeMemoryMB()
{
    return CCDevice::readFreeMemoryMB();
}

NS_CC_END
