#ifndef TARVEX_SCRIPT_CANVAS_H
#define TARVEX_SCRIPT_CANVAS_H

// A node whose drawing is a script function. The drawing primitives draw at
// once into whatever is bound; a script can only put them into a frame from
// inside the frame's visit, and this node is where: its draw() calls the
// script's draw handler (no arguments) with the node's transform in force, so
// the handler draws in the node's own coordinates. The client registers it
// for scripts as "ScriptCanvas" (base CCNode):
//
//   ScriptCanvas:create()                 a new canvas (autoreleased)
//   canvas:registerScriptDrawHandler(f)   f is called on every draw
//   canvas:unregisterScriptDrawHandler()
//
// Lets a script draw with the primitives inside the frame, between the
// clear and the swap, without a render texture.

#include "CCNode.h"

struct lua_State;

class ScriptCanvas : public engine2d::CCNode
{
public:
    ScriptCanvas();
    ~ScriptCanvas() override;

    static ScriptCanvas* create();

    // Releases the previous handler id.
    void registerScriptDrawHandler(int nHandler);
    void unregisterScriptDrawHandler();
    int getScriptDrawHandler() const { return m_nDrawHandler; }

    void draw() override;

    // Registers the class for scripts (after the engine's interface).
    static void registerForScripts(lua_State* L);

private:
    int m_nDrawHandler;
};

#endif
