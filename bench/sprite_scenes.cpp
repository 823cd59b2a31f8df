// One sprite scene of the frame benchmark, built by a script through the real
// Lua host and bindings and drawn by the real client engine: 8 x 8 sprites of
// one texture, either in batch nodes of 1,000 or as plain children of the
// scene, either static or moved every frame by a Lua function scheduled with
// the director's scheduler (one sprite:setPosition(x, y) per sprite).
//
// The scene plain-gl is the anchor of the plain sprites: no sprites, but one
// node drawing COUNT quads by hand with the GL calls a plain sprite makes
// (its matrix uniform, three attribute pointers into its own quad, one
// triangle strip), the matrix product per quad and the state set once: the
// least the same GL calls cost.
//
// A frame is one step of the frame driver (scheduler, clear, visit and draw,
// swap), timed on its own; the median frame time of the run is printed on a
// line "median_ms X draws N cpu_ms Y" (Y: the median of this thread's
// processor time per frame) for bench/frame_vs_love.py, which runs this
// program interleaved with the same scenes written for LOVE
// (bench/love_sprites/) and prints the ratios.
//
// The scene batch-direct is batch-moved with the method taken from the
// sprite's class once (a local setPosition) and called as a plain
// function: the same calls without the method lookup on each sprite, which
// shows what that lookup costs.
//
//   bench_sprite_scenes SCENE COUNT [FRAMES [WARMUP]]
//   SCENE: batch-static | batch-moved | batch-direct | plain-static | plain-moved | plain-gl

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/mat4.h"
#include "CCScene.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace {

const int kWidth = 800, kHeight = 480;

// The hand-written anchor of plain-gl.
class HandDrawnQuads : public CCNode
{
public:
    HandDrawnQuads(CCTexture2D* tex, int count) : m_tex(tex), m_quads(count), m_pos(count)
    {
        for (int i = 0; i < count; ++i) {
            ccV3F_C4B_T2F_Quad& q = m_quads[i];
            ccColor4B white = {255, 255, 255, 255};
            q.bl = {{0, 0, 0}, white, {0, 1}};
            q.br = {{8, 0, 0}, white, {1, 1}};
            q.tl = {{0, 8, 0}, white, {0, 0}};
            q.tr = {{8, 8, 0}, white, {1, 0}};
            m_pos[i] = CCPoint((float)(((i + 1) * 7) % 800) - 4, (float)(((i + 1) * 13) % 480) - 4);
        }
        m_program = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor);
    }
    void draw() override
    {
        m_program->use();
        ccGLEnable(CC_GL_BLEND);
        ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        ccGLBindTexture2D(m_tex->getName());
        ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
        kmMat4 projection, modelView, pv, t, mvp;
        kmGLGetMatrix(KM_GL_PROJECTION, &projection);
        kmGLGetMatrix(KM_GL_MODELVIEW, &modelView);
        kmMat4Multiply(&pv, &projection, &modelView);
        const GLint mvpLocation = m_program->getUniformLocation(kCCUniformMVPMatrix);
        const GLsizei stride = sizeof(ccV3F_C4B_T2F);
        for (size_t i = 0; i < m_quads.size(); ++i) {
            kmMat4Translation(&t, m_pos[i].x, m_pos[i].y, 0);
            kmMat4Multiply(&mvp, &pv, &t);
            glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, mvp.mat);
            const char* base = (const char*)&m_quads[i];
            glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride,
                                  base + offsetof(ccV3F_C4B_T2F, vertices));
            glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                                  base + offsetof(ccV3F_C4B_T2F, texCoords));
            glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                  base + offsetof(ccV3F_C4B_T2F, colors));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            g_uNumberOfDraws++;
        }
    }

private:
    CCTexture2D* m_tex;
    std::vector<ccV3F_C4B_T2F_Quad> m_quads;
    std::vector<CCPoint> m_pos;
    CCGLProgram* m_program;
};

// The scene, as a game script would write it. Globals set by the host:
// theScene, theTexture, COUNT, BATCHED, MOVED. Positions are the same
// formula as the LOVE side's.
const char* kScript = R"(
local xs, ys, sprites = {}, {}, {}
local batch
for i = 1, COUNT do
    local s = CCSprite:createWithTexture(theTexture)
    xs[i] = (i * 7) % 800
    ys[i] = (i * 13) % 480
    s:setPosition(xs[i], ys[i])
    if BATCHED then
        if (i - 1) % 1000 == 0 then
            batch = CCSpriteBatchNode:createWithTexture(theTexture, 1000)
            theScene:addChild(batch)
        end
        batch:addChild(s)
    else
        theScene:addChild(s)
    end
    sprites[i] = s
end
if MOVED then
    local n = COUNT
    local function move(dt)
        for i = 1, n do
            local x = xs[i] + 1
            if x > 800 then x = 0 end
            xs[i] = x
            sprites[i]:setPosition(x, ys[i])
        end
    end
    local tick = move
    if DIRECT then
        -- the method as the sprite's class (or a base of it) holds it
        local setPosition
        local mt = getmetatable(sprites[1])
        while mt and not setPosition do
            setPosition = rawget(mt, "setPosition")
            mt = getmetatable(mt)
        end
        assert(setPosition, "no setPosition in the sprite's classes")
        tick = function(dt)
            for i = 1, n do
                local x = xs[i] + 1
                if x > 800 then x = 0 end
                xs[i] = x
                setPosition(sprites[i], x, ys[i])
            end
        end
    end
    CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(tick, 0, false)
end
)";

int usage()
{
    fprintf(stderr, "usage: bench_sprite_scenes batch-static|batch-moved|batch-direct|plain-static|plain-moved|plain-gl COUNT "
                    "[FRAMES [WARMUP]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return usage();
    }
    const std::string scene = argv[1];
    const bool handDrawn = scene == "plain-gl";
    const bool direct = scene == "batch-direct";
    const bool batched = scene.rfind("batch-", 0) == 0;
    const bool moved = direct || (scene.size() > 6 && scene.compare(scene.size() - 6, 6, "-moved") == 0);
    if (!handDrawn && ((!batched && scene.rfind("plain-", 0) != 0)
                       || (!moved && scene.compare(scene.size() - 7, 7, "-static") != 0))) {
        return usage();
    }
    const int count = atoi(argv[2]);
    const int frames = argc > 3 ? atoi(argv[3]) : 200;
    const int warmup = argc > 4 ? atoi(argv[4]) : 30;
    if (count <= 0 || frames <= 0 || warmup < 0) {
        return usage();
    }

    bench::BenchHost host;
    if (!host.open(kWidth, kHeight)) {
        return 1;
    }
    host.setGlobal("COUNT", count);
    host.setGlobal("BATCHED", batched);
    host.setGlobal("MOVED", moved);
    host.setGlobal("DIRECT", direct);
    if (handDrawn) {
        host.exposeSceneAndTexture();
        HandDrawnQuads* quads = new HandDrawnQuads(host.texture(), count);
        host.scene()->addChild(quads);
        quads->release();
    } else if (!host.runSceneScript(kScript)) {
        return 1;
    }
    host.runScene();

    std::vector<double> times, cpuTimes;
    unsigned int draws = 0;
    for (int f = 0; f < warmup + frames; ++f) {
        g_uNumberOfDraws = 0;
        bench::Stopwatch watch;
        host.stepFrame();
        watch.stop();
        draws = g_uNumberOfDraws;
        if (f >= warmup) {
            times.push_back(watch.wallMs());
            cpuTimes.push_back(watch.cpuMs());
        }
    }
    printf("%s %d: median_ms %.4f draws %u cpu_ms %.4f\n", scene.c_str(), count, bench::median(times), draws,
           bench::median(cpuTimes));
    return 0;
}
