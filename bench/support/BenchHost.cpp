/*
 * Brings the engine up for a bench program and takes it down again. open() has to succeed first,
 * because it fills the pointers that the other methods use without checking. Scripts then reach
 * the scene and texture through Lua globals, while runScene() gives that same scene to the
 * director.
 */
#include "BenchHost.h"

#include <cstdio>
#include <vector>

#include "CCApplication.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCLuaEngine.h"
#include "CCManualClock.h"
#include "CCPlatformBackend.h"
#include "CCScene.h"
#include "CCScriptSupport.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace bench {

// The director asks the application for its interval and main loop.
class BenchApplication : public CCApplication
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

BenchHost::BenchHost() = default;

BenchHost::~BenchHost()
{
    // m_app is set only after the window has opened, so a host whose open() failed or never ran
    // has nothing to undo.
    if (!m_app) {
        return;
    }
    CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    m_texture->release();
    // Members are destroyed after this body, so the clock must be detached here, before m_clock
    // frees the source it points to.
    CCClock::setSource(NULL);
}

bool BenchHost::open(int width, int height)
{
    if (!CCPlatformBackend::defaultBackend()->openWindow("bench", width, height)) {
        fprintf(stderr, "no OpenGL ES 2.0 context\n");
        return false;
    }
    m_app.reset(new BenchApplication());
    m_clock.reset(new CCManualClock(1000.0));
    CCClock::setSource(m_clock.get());
    m_director = CCDirector::sharedDirector();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    m_director->setOpenGLView(view);
    view->setDesignResolutionSize(width, height, kResolutionShowAll);
    m_director->setDisplayStats(false);

    m_engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(m_engine);
    m_L = m_engine->getLuaState();

    // An 8 x 8 opaque texture.
    std::vector<unsigned char> pixels(8 * 8 * 4, 200);
    m_texture = new CCTexture2D();
    m_texture->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888, 8, 8, CCSizeMake(8, 8));
    m_scene = CCScene::create();
    m_caller = CCDirectorCaller::sharedDirectorCaller();
    return true;
}

void BenchHost::setGlobal(const char* name, int value)
{
    lua_pushinteger(m_L, value);
    lua_setglobal(m_L, name);
}

// Without this overload a bool would convert to int and reach Lua as a number, where even 0 counts
// as true.
void BenchHost::setGlobal(const char* name, bool value)
{
    lua_pushboolean(m_L, value);
    lua_setglobal(m_L, name);
}

void BenchHost::exposeSceneAndTexture()
{
    // Light userdata is a bare pointer, without a class or ownership; the casts in the script
    // below give it the type.
    lua_pushlightuserdata(m_L, m_scene);
    lua_setglobal(m_L, "rawScene");
    lua_pushlightuserdata(m_L, m_texture);
    lua_setglobal(m_L, "rawTexture");
    m_engine->executeString("theScene = tolua.cast(rawScene, 'CCScene') theTexture = tolua.cast(rawTexture, 'CCTexture2D')");
}

bool BenchHost::runSceneScript(const char* code)
{
    exposeSceneAndTexture();
    if (m_engine->executeString(code) != 0) {
        fprintf(stderr, "the scene script failed\n");
        return false;
    }
    return true;
}

void BenchHost::runScene()
{
    m_director->runWithScene(m_scene);
}

} // namespace bench
