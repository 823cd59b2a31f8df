/*
 * Builds a scene with one child node that draws a fixed set of shapes. The scheduler calls
 * update() to advance the angle, and draw() reads it for the circle, the one part that moves.
 */
#include "PrimitivesScene.h"

#include "CCDrawingPrimitives.h"
#include "CCPointArray.h"

using namespace engine2d;

namespace {

// Draws the primitives; the circle's radius line turns at a quarter turn a
// second.
class PrimitivesNode : public CCNode
{
public:
    static PrimitivesNode* create()
    {
        PrimitivesNode* node = new PrimitivesNode();
        node->autorelease();
        node->scheduleUpdate();
        return node;
    }

    // 1.5707964 is a quarter turn in radians, so a step of 0.5 s adds about 0.785, and the speed
    // does not depend on the frame rate.
    void update(float dt) override { m_fAngle += dt * 1.5707964f; }

    void draw() override
    {
        // Drawn first, since it covers the whole area and the later shapes go on top.
        ccDrawSolidRect(CCPoint(0, 0), CCPoint(800, 480), ccColor4F{0.05f, 0.05f, 0.2f, 1});
        ccDrawSolidRect(CCPoint(50, 50), CCPoint(250, 200), ccColor4F{0.9f, 0.1f, 0.1f, 1});
        CCPoint triangle[] = {CCPoint(300, 50), CCPoint(500, 50), CCPoint(400, 200)};
        ccDrawSolidPoly(triangle, 3, ccColor4F{0.1f, 0.8f, 0.2f, 1});

        // The colour stays set for the calls after it, here the circle and the curve.
        ccDrawColor4F(1, 1, 0, 1);
        ccDrawCircle(CCPoint(650, 125), 80, m_fAngle, 48, true, 1, 1);
        ccDrawCubicBezier(CCPoint(50, 300), CCPoint(150, 460), CCPoint(250, 220), CCPoint(350, 400), 64);

        ccDrawColor4F(1, 1, 1, 1);
        CCPointArray* path = CCPointArray::create(5);
        path->addControlPoint(CCPoint(420, 300));
        path->addControlPoint(CCPoint(500, 430));
        path->addControlPoint(CCPoint(600, 280));
        path->addControlPoint(CCPoint(700, 430));
        path->addControlPoint(CCPoint(760, 300));
        ccDrawCatmullRom(path, 64);
        ccDrawRect(CCPoint(10.5f, 10.5f), CCPoint(789.5f, 469.5f));

        ccPointSize(6);
        ccDrawColor4F(1, 0, 1, 1);
        CCPoint dots[] = {CCPoint(420, 300), CCPoint(500, 430), CCPoint(600, 280), CCPoint(700, 430),
                          CCPoint(760, 300)};
        ccDrawPoints(dots, 5);
        // The point size persists too, so it goes back to 1 for whatever draws next.
        ccPointSize(1);
    }

private:
    PrimitivesNode() : m_fAngle(0) {}
    float m_fAngle;
};

} // namespace

PrimitivesScene* PrimitivesScene::create()
{
    PrimitivesScene* scene = new PrimitivesScene();
    if (!scene->init()) {
        // Not yet autoreleased at this point, so a failed scene is deleted directly.
        delete scene;
        return NULL;
    }
    scene->autorelease();
    scene->addChild(PrimitivesNode::create());
    return scene;
}
