// The client as a bench program drives it: an offscreen window, the director
// on a manual clock (frames are stepped by hand, never waited for), the Lua
// host as the script engine, one scene and an 8 x 8 opaque texture that a
// script sees as the globals theScene and theTexture.
//
//   BenchHost host;
//   if (!host.open(800, 480)) return 1;      // "no OpenGL ES 2.0 context"
//   host.setGlobal("COUNT", 1000);
//   if (!host.runSceneScript(kScript)) return 1;
//   host.runScene();
//   host.stepFrame();                        // one frame of 1/60 s
//
// Closing (the destructor) detaches the script engine, releases the texture
// and hands the clock back to the system.
#pragma once

#include <memory>

extern "C" {
#include <lua.h>
}

#include "CCDirectorCaller.h"

namespace engine2d {
class CCDirector;
class CCLuaEngine;
class CCManualClock;
class CCScene;
class CCTexture2D;
}

namespace bench {

class BenchApplication;

class BenchHost
{
public:
    BenchHost();
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Opens the window and sets up director, Lua host, texture and scene;
    // false (with a line on stderr) when there is no GL context.
    bool open(int width, int height);

    engine2d::CCDirector* director() const { return m_director; }
    engine2d::CCLuaEngine* engine() const { return m_engine; }
    lua_State* lua() const { return m_L; }
    engine2d::CCScene* scene() const { return m_scene; }
    engine2d::CCTexture2D* texture() const { return m_texture; }

    void setGlobal(const char* name, int value);
    void setGlobal(const char* name, bool value);

    // Hands the scene and texture to scripts as theScene and theTexture.
    void exposeSceneAndTexture();
    // Exposes scene and texture, then runs the script that builds the scene;
    // false (with a line on stderr) when it fails.
    bool runSceneScript(const char* code);

    // Makes the scene the running one.
    void runScene();
    // One step of the frame driver (scheduler, clear, visit and draw, swap).
    void stepFrame() { m_caller->stepFrame(1.0 / 60); }

private:
    std::unique_ptr<BenchApplication> m_app;
    std::unique_ptr<engine2d::CCManualClock> m_clock;
    engine2d::CCDirector* m_director = nullptr;
    engine2d::CCLuaEngine* m_engine = nullptr;
    lua_State* m_L = nullptr;
    engine2d::CCTexture2D* m_texture = nullptr;
    engine2d::CCScene* m_scene = nullptr;
    engine2d::CCDirectorCaller* m_caller = nullptr;
};

} // namespace bench
