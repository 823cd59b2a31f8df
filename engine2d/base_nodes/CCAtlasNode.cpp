/*
 * Draws a run of quads from a texture atlas, starting at quad 0, with one colour for the whole
 * run. Initialisation builds the atlas from an image, takes the blend function and opacity mode
 * from its texture, counts the tiles that fit and looks up the shader's colour uniform. Colour and
 * opacity setters only change stored values, which draw turns into floats and sends each time.
 * Every change of atlas goes through setTextureAtlas, which keeps the node's keep and its
 * reference in step.
 */
#include "CCAtlasNode.h"

#include <algorithm>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "ccGLStateCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCAtlasNode::CCAtlasNode()
    : m_uItemsPerRow(0)
    , m_uItemsPerColumn(0)
    , m_uItemWidth(0)
    , m_uItemHeight(0)
    , m_pTextureAtlas(NULL)
    , m_bIsOpacityModifyRGB(false)
    , m_cOpacity(0)
    , m_uQuadsToDraw(0)
    , m_nUniformColor(0)
{
    m_tColorUnmodified = ccc3(0, 0, 0);
    m_tColor = ccc3(0, 0, 0);
    m_tBlendFunc.src = 0;
    m_tBlendFunc.dst = 0;
}

CCAtlasNode::~CCAtlasNode()
{
    // The keep taken in setTextureAtlas is given back while this node's reference still holds the
    // atlas alive.
    if (m_pTextureAtlas) {
        m_pTextureAtlas->dropNodeKeep();
    }
    CC_SAFE_RELEASE(m_pTextureAtlas);
}

CCAtlasNode* CCAtlasNode::create(const char* tile, unsigned int tileWidth, unsigned int tileHeight,
                                 unsigned int itemsToRender)
{
    CCAtlasNode* node = new CCAtlasNode();
    if (node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender)) {
        node->autorelease();
        return node;
    }
    // A node that failed has not been autoreleased, so it is deleted directly.
    delete node;
    return NULL;
}

bool CCAtlasNode::initWithTileFile(const char* tile, unsigned int tileWidth, unsigned int tileHeight,
                                   unsigned int itemsToRender)
{
    CCAssert(tile != NULL, "tile != __null");
    // Must come before calculateMaxItems, which divides by both sizes.
    if (tileWidth == 0 || tileHeight == 0) {
        CCLog("CCAtlasNode: tiles of %u x %u points in %s", tileWidth, tileHeight, tile);
        return false;
    }
    m_uItemWidth = tileWidth;
    m_uItemHeight = tileHeight;
    // At full opacity the scaling in setColor changes nothing (x * 255 / 255 = x), so white is
    // right for both colour members whichever opacity mode the texture brings.
    m_cOpacity = 255;
    m_tColor = m_tColorUnmodified = ccWHITE;
    m_bIsOpacityModifyRGB = true;
    m_tBlendFunc.src = CC_BLEND_SRC;
    m_tBlendFunc.dst = CC_BLEND_DST;

    CCTextureAtlas* atlas = new CCTextureAtlas();
    if (!atlas->initWithFile(tile, itemsToRender)) {
        atlas->release();
        return false;
    }
    // The steps below read the texture through m_pTextureAtlas, so the atlas has to be in place
    // first. The node then holds its own reference and the one from new is released.
    setTextureAtlas(atlas);
    atlas->release();

    updateBlendFunc();
    m_bIsOpacityModifyRGB = getTexture()->hasPremultipliedAlpha();

    calculateMaxItems();
    // Cells are found by dividing by the tiles per row: an image narrower
    // or lower than one tile has no cells.
    if (m_uItemsPerRow == 0 || m_uItemsPerColumn == 0) {
        CCLog("CCAtlasNode: tiles of %u x %u points do not fit %s", tileWidth, tileHeight, tile);
        return false;
    }
    m_uQuadsToDraw = itemsToRender;

    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTexture_uColor));
    // The location belongs to the program just set; draw uses it with whatever program the node
    // has then.
    m_nUniformColor = glGetUniformLocation(getShaderProgram()->getProgram(), "u_color");
    return true;
}

void CCAtlasNode::calculateMaxItems(void)
{
    // The casts drop partial tiles: a texture 100 points wide with 32-point tiles gives 100 / 32 =
    // 3.125, so 3 per row.
    CCSize s = getTexture()->getContentSize();
    m_uItemsPerColumn = (int)(s.height / m_uItemHeight);
    m_uItemsPerRow = (int)(s.width / m_uItemWidth);
}

void CCAtlasNode::updateAtlasValues(void)
{
    CCAssert(false, "false");
}

void CCAtlasNode::getUniformColor(GLfloat out[4])
{
    out[0] = m_tColor.r / 255.0f;
    out[1] = m_tColor.g / 255.0f;
    out[2] = m_tColor.b / 255.0f;
    out[3] = m_cOpacity / 255.0f;
}

void CCAtlasNode::draw(void)
{
    if (!m_pTextureAtlas) {
        return; // a script took the atlas away
    }
    ccGLEnable(m_eGLServerState);
    CCAssert(getShaderProgram(), "getShaderProgram()");
    CCGLProgram* program = getShaderProgram();
    // Uniforms are written to the program in use, so this precedes both uniform calls.
    program->use();
    program->setUniformForModelViewProjectionMatrix();

    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);

    GLfloat colors[4];
    getUniformColor(colors);
    program->setUniformLocationWith4fv(m_nUniformColor, colors, 1);

    // A count set past the atlas would draw indices that do not exist.
    unsigned int n = std::min(m_uQuadsToDraw, m_pTextureAtlas->getCapacity());
    m_pTextureAtlas->drawNumberOfQuads(n, 0);
}

// ---- colour

void CCAtlasNode::setColor(const ccColor3B& color)
{
    // The full colour is kept apart from the scaled one, so repeated opacity changes never build
    // up rounding loss. With opacity 128, a red of 200 is displayed as 200 * 128 / 255 = 100,
    // while getColor still reports 200.
    m_tColor = m_tColorUnmodified = color;
    if (m_bIsOpacityModifyRGB) {
        m_tColor.r = color.r * m_cOpacity / 255;
        m_tColor.g = color.g * m_cOpacity / 255;
        m_tColor.b = color.b * m_cOpacity / 255;
    }
}

const ccColor3B& CCAtlasNode::getColor(void)
{
    return m_bIsOpacityModifyRGB ? m_tColorUnmodified : m_tColor;
}

void CCAtlasNode::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    if (m_bIsOpacityModifyRGB) {
        // Passes the member by reference; setColor scales only m_tColor, so its source stays
        // intact.
        setColor(m_tColorUnmodified);
    }
}

// ---- texture

void CCAtlasNode::updateBlendFunc(void)
{
    if (!m_pTextureAtlas->getTexture()->hasPremultipliedAlpha()) {
        m_tBlendFunc.src = GL_SRC_ALPHA;
        m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    }
}

CCTexture2D* CCAtlasNode::getTexture(void)
{
    return m_pTextureAtlas ? m_pTextureAtlas->getTexture() : NULL;
}

void CCAtlasNode::setTexture(CCTexture2D* texture)
{
    if (!m_pTextureAtlas) {
        return;
    }
    m_pTextureAtlas->setTexture(texture);
    // A null texture leaves the blend function and opacity mode as they were, since
    // updateBlendFunc reads the atlas's texture.
    if (texture) {
        updateBlendFunc();
        m_bIsOpacityModifyRGB = texture->hasPremultipliedAlpha();
    }
}

void CCAtlasNode::setTextureAtlas(CCTextureAtlas* textureAtlas)
{
    // Setting the same atlas again must not touch its keep or its reference.
    if (textureAtlas == m_pTextureAtlas) {
        return;
    }
    // The node writes its quads at the indices it had: the new atlas gets
    // at least the room of the old one, or is refused (the node keeps its
    // atlas).
    if (textureAtlas && m_pTextureAtlas && textureAtlas->getCapacity() < m_pTextureAtlas->getCapacity()
        && !textureAtlas->resizeCapacity(m_pTextureAtlas->getCapacity())) {
        CCLog("CCAtlasNode: the atlas cannot take the node's %u quads; refused", m_pTextureAtlas->getCapacity());
        return;
    }
    // The old atlas gives up its keep before ccSetRetained replaces it, while the node still
    // references it. A null argument skips the capacity check and leaves the node without an
    // atlas, which draw and getTexture allow for.
    if (m_pTextureAtlas) {
        m_pTextureAtlas->dropNodeKeep();
    }
    if (textureAtlas) {
        textureAtlas->takeNodeKeep();
    }
    ccSetRetained(m_pTextureAtlas, textureAtlas);
}

NS_CC_END
