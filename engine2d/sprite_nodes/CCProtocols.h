#ifndef ENGINE2D_PROTOCOLS_H
#define ENGINE2D_PROTOCOLS_H

// Stateless interfaces of the drawing nodes: colour and opacity, blending,
// and the texture. Actions and containers find them on a node with a
// run-time cast.

#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;

// Colour and opacity of a node.
class CC_DLL CCRGBAProtocol
{
public:
    virtual ~CCRGBAProtocol() {}

    virtual void setColor(const ccColor3B& color) = 0;
    virtual const ccColor3B& getColor(void) = 0;
    virtual GLubyte getOpacity(void) = 0;
    virtual void setOpacity(GLubyte opacity) = 0;
    // Whether the opacity is applied to the colour channels as well.
    virtual void setOpacityModifyRGB(bool bValue) = 0;
    virtual bool isOpacityModifyRGB(void) = 0;
};

// The GL blend factors a node draws with.
class CC_DLL CCBlendProtocol
{
public:
    virtual ~CCBlendProtocol() {}

    virtual void setBlendFunc(ccBlendFunc blendFunc) = 0;
    virtual ccBlendFunc getBlendFunc(void) = 0;
};

// A node drawn from one texture.
class CC_DLL CCTextureProtocol : public CCBlendProtocol
{
public:
    virtual ~CCTextureProtocol() {}

    virtual CCTexture2D* getTexture(void) = 0;
    virtual void setTexture(CCTexture2D* texture) = 0;
};

NS_CC_END

#endif
