/*
 * Draws a rectangle filled with one colour as a strip of two triangles. Corners and colours wait
 * in two member arrays: setContentSize rewrites the corners, updateColor rewrites the colours, and
 * draw hands both to GL. A new size therefore has to go through setContentSize, and a change of
 * colour or opacity has to be followed by updateColor. One of the init methods must run before the
 * first draw, as it sets the shader program.
 */
#include "CCLayerColor.h"

#include <cstring>

#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

CCLayerColor::CCLayerColor()
    : m_cOpacity(0)
{
    m_tColor = ccc3(0, 0, 0);
    m_tBlendFunc.src = GL_ONE;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    memset(m_pSquareVertices, 0, sizeof(m_pSquareVertices));
    memset(m_pSquareColors, 0, sizeof(m_pSquareColors));
}

CCLayerColor::~CCLayerColor()
{
}

CCLayerColor* CCLayerColor::create()
{
    CCLayerColor* pRet = new CCLayerColor();
    pRet->init();
    pRet->autorelease();
    return pRet;
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color, float width, float height)
{
    CCLayerColor* pRet = new CCLayerColor();
    pRet->initWithColor(color, width, height);
    pRet->autorelease();
    return pRet;
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color)
{
    CCLayerColor* pRet = new CCLayerColor();
    pRet->initWithColor(color);
    pRet->autorelease();
    return pRet;
}

bool CCLayerColor::init()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return initWithColor(ccc4(0, 0, 0, 0), s.width, s.height);
}

bool CCLayerColor::initWithColor(const ccColor4B& color, float width, float height)
{
    CCLayer::init();
    // The vertex colours are not multiplied by their alpha, so blending does it: at opacity 51 the
    // result is a fifth of this colour and four fifths of what lies behind.
    m_tBlendFunc.src = GL_SRC_ALPHA;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    m_tColor = ccc3(color.r, color.g, color.b);
    m_cOpacity = color.a;
    // CCLayer::init has already written the window size into the corners through the virtual
    // setContentSize. The zeroing has to precede the call below, which fills in just the
    // coordinates that are not zero.
    for (unsigned int i = 0; i < 4; ++i) {
        m_pSquareVertices[i].x = 0.0f;
        m_pSquareVertices[i].y = 0.0f;
    }
    updateColor();
    setContentSize(CCSize(width, height));
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor));
    return true;
}

bool CCLayerColor::initWithColor(const ccColor4B& color)
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

void CCLayerColor::setContentSize(const CCSize& size)
{
    // Corner 0 stays at the origin. A size of 100 by 50 gives (0,0), (100,0), (0,50), (100,50),
    // which the strip joins as triangles 0-1-2 and 1-2-3.
    m_pSquareVertices[1].x = size.width;
    m_pSquareVertices[2].y = size.height;
    m_pSquareVertices[3].x = size.width;
    m_pSquareVertices[3].y = size.height;
    CCLayer::setContentSize(size);
}

void CCLayerColor::changeWidthAndHeight(float w, float h)
{
    setContentSize(CCSize(w, h));
}

void CCLayerColor::changeWidth(float w)
{
    setContentSize(CCSize(w, m_obContentSize.height));
}

void CCLayerColor::changeHeight(float h)
{
    setContentSize(CCSize(m_obContentSize.width, h));
}

void CCLayerColor::updateColor()
{
    // All four corners get the same colour, scaled from 0..255 to 0..1, so opacity 51 becomes 0.2.
    for (unsigned int i = 0; i < 4; ++i) {
        m_pSquareColors[i].r = m_tColor.r / 255.0f;
        m_pSquareColors[i].g = m_tColor.g / 255.0f;
        m_pSquareColors[i].b = m_tColor.b / 255.0f;
        m_pSquareColors[i].a = m_cOpacity / 255.0f;
    }
}

void CCLayerColor::draw()
{
    ccGLEnable(m_eGLServerState);
    CCAssert(getShaderProgram(), "No shader program set for this node");
    CCGLProgram* program = getShaderProgram();
    program->use();
    program->setUniformForModelViewProjectionMatrix();

    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_Color);
    // Both pointers lead straight into the members, with stride 0 for tightly packed floats; GL
    // reads them at glDrawArrays.
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, m_pSquareVertices);
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, m_pSquareColors);
    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_uNumberOfDraws++;
}

GLubyte CCLayerColor::getOpacity()
{
    return m_cOpacity;
}

void CCLayerColor::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    updateColor();
}

const ccColor3B& CCLayerColor::getColor()
{
    return m_tColor;
}

void CCLayerColor::setColor(const ccColor3B& color)
{
    m_tColor = color;
    updateColor();
}

ccBlendFunc CCLayerColor::getBlendFunc()
{
    return m_tBlendFunc;
}

void CCLayerColor::setBlendFunc(ccBlendFunc blendFunc)
{
    m_tBlendFunc = blendFunc;
}

void CCLayerColor::setOpacityModifyRGB(bool bValue)
{
    // The value is ignored: opacity goes into the alpha component alone, and isOpacityModifyRGB
    // answers false.
    CC_UNUSED_PARAM(bValue);
}

bool CCLayerColor::isOpacityModifyRGB()
{
    return false;
}

NS_CC_END
