#ifndef ENGINE2D_LAYER_COLOR_H
#define ENGINE2D_LAYER_COLOR_H

// A layer that fills its content rectangle with one colour at one opacity,
// drawn as a four-vertex triangle strip with a colour per corner. The corner
// colours are recomputed (updateColor) whenever colour or opacity change, the
// corner positions whenever the content size changes.

#include "CCLayer.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CC_DLL CCLayerColor : public CCLayer, public CCRGBAProtocol, public CCBlendProtocol
{
public:
    CCLayerColor();
    virtual ~CCLayerColor();

    // Transparent black over the whole window.
    static CCLayerColor* create();
    static CCLayerColor* create(const ccColor4B& color, float width, float height);
    // Over the whole window.
    static CCLayerColor* create(const ccColor4B& color);

    virtual bool init() override;
    // Always true. Blending becomes {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}.
    virtual bool initWithColor(const ccColor4B& color, float width, float height);
    virtual bool initWithColor(const ccColor4B& color);

    virtual void setContentSize(const CCSize& size) override;
    virtual void draw() override;

    void changeWidthAndHeight(float w, float h);
    void changeWidth(float w);
    void changeHeight(float h);

    virtual GLubyte getOpacity() override;
    virtual void setOpacity(GLubyte opacity) override;
    virtual const ccColor3B& getColor() override;
    virtual void setColor(const ccColor3B& color) override;
    virtual ccBlendFunc getBlendFunc() override;
    virtual void setBlendFunc(ccBlendFunc blendFunc) override;
    // The corner colours carry the opacity in alpha; nothing to modify.
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB() override;

    // Corners in strip order: (0, 0), (w, 0), (0, h), (w, h).
    const ccVertex2F* getSquareVertices() const { return m_pSquareVertices; }
    const ccColor4F* getSquareColors() const { return m_pSquareColors; }

protected:
    virtual void updateColor();

    ccVertex2F m_pSquareVertices[4];
    ccColor4F m_pSquareColors[4];
    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    ccBlendFunc m_tBlendFunc;
};

NS_CC_END

#endif
