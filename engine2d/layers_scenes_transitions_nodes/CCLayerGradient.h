#ifndef ENGINE2D_LAYER_GRADIENT_H
#define ENGINE2D_LAYER_GRADIENT_H

// A colour layer whose corners blend from the start colour and opacity to
// the end colour and opacity along a direction vector. The start colour is
// the colour layer's own colour; the layer opacity scales both end
// opacities. With compressed interpolation the vector is stretched so that
// a diagonal gradient still reaches both pure end colours at the corners.

#include "CCLayerColor.h"

NS_CC_BEGIN

class CC_DLL CCLayerGradient : public CCLayerColor
{
public:
    CCLayerGradient();

    // Vector (0, -1): the start colour at the top, the end colour at the bottom.
    static CCLayerGradient* create(const ccColor4B& start, const ccColor4B& end);
    static CCLayerGradient* create(const ccColor4B& start, const ccColor4B& end, const CCPoint& v);
    // Opaque black to opaque black.
    static CCLayerGradient* create();

    virtual bool init() override;
    virtual bool initWithColor(const ccColor4B& start, const ccColor4B& end);
    // Covers the whole window.
    virtual bool initWithColor(const ccColor4B& start, const ccColor4B& end, const CCPoint& v);
    using CCLayerColor::initWithColor;

    virtual const ccColor3B& getStartColor();
    virtual void setStartColor(const ccColor3B& color);
    virtual const ccColor3B& getEndColor();
    virtual void setEndColor(const ccColor3B& color);
    virtual GLubyte getStartOpacity();
    virtual void setStartOpacity(GLubyte o);
    virtual GLubyte getEndOpacity();
    virtual void setEndOpacity(GLubyte o);
    virtual const CCPoint& getVector();
    virtual void setVector(const CCPoint& var);
    virtual void setCompressedInterpolation(bool bCompressedInterpolation);
    virtual bool isCompressedInterpolation();

protected:
    virtual void updateColor() override;

    ccColor3B m_endColor;
    GLubyte m_cStartOpacity;
    GLubyte m_cEndOpacity;
    CCPoint m_AlongVector;
    bool m_bCompressedInterpolation;
};

NS_CC_END

#endif
