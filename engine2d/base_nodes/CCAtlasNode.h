#ifndef ENGINE2D_ATLAS_NODE_H
#define ENGINE2D_ATLAS_NODE_H

// A node that draws the first quads of a texture atlas cut from one image
// of equal tiles ("items"). Colour and opacity reach the shader as one
// uniform, so changing them rewrites no quad; subclasses (character-map
// labels, tile-map atlases) fill the quads in updateAtlasValues.

#include "CCNode.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CCTextureAtlas;

class CC_DLL CCAtlasNode : public CCNode, public CCRGBAProtocol, public CCTextureProtocol
{
public:
    CCAtlasNode();
    virtual ~CCAtlasNode();

    // tile must not be null; NULL when the image does not load or its tiles
    // do not fit it.
    static CCAtlasNode* create(const char* tile, unsigned int tileWidth, unsigned int tileHeight,
                               unsigned int itemsToRender);
    // Tile sizes in points. False, with a log line, when the image cannot be
    // loaded, a tile size is 0 or not one whole tile fits across or down.
    bool initWithTileFile(const char* tile, unsigned int tileWidth, unsigned int tileHeight,
                          unsigned int itemsToRender);

    virtual void draw(void);

    virtual CCTextureAtlas* getTextureAtlas(void) { return m_pTextureAtlas; }
    // Retains the new atlas and releases the old one.
    virtual void setTextureAtlas(CCTextureAtlas* textureAtlas);

    // ---- CCRGBAProtocol
    virtual bool isOpacityModifyRGB(void) { return m_bIsOpacityModifyRGB; }
    // Stores the flag only; the displayed colour follows at the next change.
    virtual void setOpacityModifyRGB(bool bValue) { m_bIsOpacityModifyRGB = bValue; }
    virtual GLubyte getOpacity(void) { return m_cOpacity; }
    virtual void setOpacity(GLubyte opacity);
    // The colour as set when opacity modifies it, else the displayed one.
    virtual const ccColor3B& getColor(void);
    virtual void setColor(const ccColor3B& color);

    // ---- CCTextureProtocol
    virtual ccBlendFunc getBlendFunc(void) { return m_tBlendFunc; }
    virtual void setBlendFunc(ccBlendFunc blendFunc) { m_tBlendFunc = blendFunc; }
    virtual CCTexture2D* getTexture(void);
    // The atlas's texture; the blend function and the opacity flag follow
    // its premultiplied alpha.
    virtual void setTexture(CCTexture2D* texture);

    // How many quads from the start of the atlas are drawn.
    virtual unsigned int getQuadsToDraw(void) { return m_uQuadsToDraw; }
    virtual void setQuadsToDraw(unsigned int quadsToDraw) { m_uQuadsToDraw = quadsToDraw; }

    // Fills the atlas; a plain atlas node has nothing to fill it from
    // (asserts).
    virtual void updateAtlasValues(void);

    unsigned int getItemsPerRow(void) const { return m_uItemsPerRow; }
    unsigned int getItemsPerColumn(void) const { return m_uItemsPerColumn; }
    unsigned int getItemWidth(void) const { return m_uItemWidth; }
    unsigned int getItemHeight(void) const { return m_uItemHeight; }
    // The colour sent to the shader (r, g, b, opacity in 0..1), as draw
    // would send it now.
    void getUniformColor(GLfloat out[4]);

protected:
    // Tiles across and down the texture's content size in points.
    void calculateMaxItems(void);
    // Straight alpha blends with the source alpha; premultiplied keeps the
    // function as it is.
    void updateBlendFunc(void);

    unsigned int m_uItemsPerRow;
    unsigned int m_uItemsPerColumn;
    unsigned int m_uItemWidth;
    unsigned int m_uItemHeight;
    ccColor3B m_tColorUnmodified;
    CCTextureAtlas* m_pTextureAtlas;
    bool m_bIsOpacityModifyRGB;
    ccBlendFunc m_tBlendFunc;
    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    unsigned int m_uQuadsToDraw;
    GLint m_nUniformColor;
};

NS_CC_END

#endif
