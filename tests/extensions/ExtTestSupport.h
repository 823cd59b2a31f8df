#ifndef TARVEX_TEST_EXT_SUPPORT_H
#define TARVEX_TEST_EXT_SUPPORT_H

// Shared pieces of the widget tests: a running 800 x 480 scene with one
// point per pixel, touches given in GL coordinates (y up) and delivered
// through the GL view and the touch dispatcher, and small textures made from
// raw pixels.

#include <vector>

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCScene.h"
#include "CCTexture2D.h"
#include "DirectorHarness.h"

class WidgetStage
{
public:
    enum { kWidth = 800, kHeight = 480 };

    WidgetStage()
        : harness(kWidth, kHeight, kWidth, kHeight)
    {
        scene = engine2d::CCScene::create();
        harness.show(scene);
    }

    // phase: 'b' began, 'm' moved, 'e' ended, 'c' cancelled.
    void touch(char phase, int id, float x, float y)
    {
        int ids[1] = {id};
        float xs[1] = {x}, ys[1] = {(float)kHeight - y};
        engine2d::CCEGLView* v = harness.view();
        switch (phase) {
        case 'b': v->handleTouchesBegin(1, ids, xs, ys); break;
        case 'm': v->handleTouchesMove(1, ids, xs, ys); break;
        case 'e': v->handleTouchesEnd(1, ids, xs, ys); break;
        default: v->handleTouchesCancel(1, ids, xs, ys); break;
        }
    }

    DirectorHarness harness;
    engine2d::CCScene* scene;
};

// A w x h RGBA texture filled by fn(x, y) -> {r, g, b, a}, rows from the top.
template <typename F> engine2d::CCTexture2D* makeTexture(int w, int h, F fn)
{
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::vector<unsigned char> c = fn(x, y);
            for (int k = 0; k < 4; ++k) {
                px[((size_t)y * w + x) * 4 + k] = c[k];
            }
        }
    }
    engine2d::CCTexture2D* tex = new engine2d::CCTexture2D();
    tex->initWithData(px.data(), engine2d::kCCTexture2DPixelFormat_RGBA8888, w, h, CCSizeMake(w, h));
    tex->autorelease();
    return tex;
}

inline engine2d::CCTexture2D* makeWhiteTexture(int w, int h)
{
    return makeTexture(w, h, [](int, int) { return std::vector<unsigned char>{255, 255, 255, 255}; });
}

#endif
