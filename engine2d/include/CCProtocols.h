#ifndef ENGINE2D_PROTOCOLS_H
#define ENGINE2D_PROTOCOLS_H

// Stateless interfaces of the drawing nodes: blending, the texture they draw
// with, and colour with opacity. Sprites, batch nodes, labels, particle
// systems and the other textured nodes implement them, so that actions and
// widgets can tint, fade and retexture any of them alike, and the text of
// every kind of label.

#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;

class CC_DLL CCBlendProtocol
{
public:
    virtual ~CCBlendProtocol() {}
    virtual void setBlendFunc(ccBlendFunc blendFunc) = 0;
    virtual ccBlendFunc getBlendFunc(void) = 0;
};

class CC_DLL CCTextureProtocol : public CCBlendProtocol
{
public:
    virtual CCTexture2D* getTexture(void) = 0;
    virtual void setTexture(CCTexture2D* texture) = 0;
};

class CC_DLL CCRGBAProtocol
{
public:
    virtual ~CCRGBAProtocol() {}
    virtual void setColor(const ccColor3B& color) = 0;
    virtual const ccColor3B& getColor(void) = 0;
    virtual GLubyte getOpacity(void) = 0;
    // 0 transparent .. 255 opaque.
    virtual void setOpacity(GLubyte opacity) = 0;
    // Whether the opacity is multiplied into the colour (premultiplied
    // textures need it).
    virtual void setOpacityModifyRGB(bool bValue) = 0;
    virtual bool isOpacityModifyRGB(void) = 0;
};

// Nodes that show a text: character-map, bitmap-font and system-font labels.
class CC_DLL CCLabelProtocol
{
public:
    virtual ~CCLabelProtocol() {}
    // The text must not be null.
    virtual void setString(const char* label) = 0;
    virtual const char* getString(void) = 0;
};

NS_CC_END

#endif
