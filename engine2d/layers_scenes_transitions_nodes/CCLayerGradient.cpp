/*
 * Turns a start colour, an end colour and a direction into four corner colours, so that the strip
 * drawn by the base layer shows a gradient. The initialisers store the end colour, both opacities
 * and the vector, then hand the start colour to the base class, which keeps it as its own colour.
 * The gradient's own setters store a value and run updateColor, which rebuilds all four corners
 * from the stored state.
 */
#include "CCLayerGradient.h"

#include <cmath>

#include "CCDirector.h"

NS_CC_BEGIN

CCLayerGradient::CCLayerGradient()
    : m_cStartOpacity(0)
    , m_cEndOpacity(0)
    , m_AlongVector(0.0f, 0.0f)
    , m_bCompressedInterpolation(false)
{
    m_endColor = ccc3(0, 0, 0);
}

CCLayerGradient* CCLayerGradient::create(const ccColor4B& start, const ccColor4B& end)
{
    CCLayerGradient* pLayer = new CCLayerGradient();
    if (pLayer->initWithColor(start, end)) {
        pLayer->autorelease();
        return pLayer;
    }
    CC_SAFE_DELETE(pLayer);
    return NULL;
}

CCLayerGradient* CCLayerGradient::create(const ccColor4B& start, const ccColor4B& end, const CCPoint& v)
{
    CCLayerGradient* pLayer = new CCLayerGradient();
    if (pLayer->initWithColor(start, end, v)) {
        pLayer->autorelease();
        return pLayer;
    }
    CC_SAFE_DELETE(pLayer);
    return NULL;
}

CCLayerGradient* CCLayerGradient::create()
{
    CCLayerGradient* pLayer = new CCLayerGradient();
    if (pLayer->init()) {
        pLayer->autorelease();
        return pLayer;
    }
    CC_SAFE_DELETE(pLayer);
    return NULL;
}

bool CCLayerGradient::init()
{
    return initWithColor(ccc4(0, 0, 0, 255), ccc4(0, 0, 0, 255));
}

bool CCLayerGradient::initWithColor(const ccColor4B& start, const ccColor4B& end)
{
    return initWithColor(start, end, CCPoint(0.0f, -1.0f));
}

bool CCLayerGradient::initWithColor(const ccColor4B& start, const ccColor4B& end, const CCPoint& v)
{
    m_endColor.r = end.r;
    m_endColor.g = end.g;
    m_endColor.b = end.b;
    m_cEndOpacity = end.a;
    m_cStartOpacity = start.a;
    m_AlongVector = v;
    m_bCompressedInterpolation = true;
    // The base gets alpha 255, not start.a: its opacity scales both ends, so start.a there would
    // dim the end colour too and count twice at the start. The gradient fields are set first, so
    // an updateColor run during this call already sees them.
    return CCLayerColor::initWithColor(ccc4(start.r, start.g, start.b, 255));
}

void CCLayerGradient::updateColor()
{
    CCLayerColor::updateColor();

    // A zero vector has no direction and would divide by zero below; the corners then keep the
    // single colour the base call has just written.
    float h = std::sqrt(m_AlongVector.x * m_AlongVector.x + m_AlongVector.y * m_AlongVector.y);
    if (h == 0.0f) {
        return;
    }

    const float c = std::sqrt(2.0f);
    CCPoint u(m_AlongVector.x / h, m_AlongVector.y / h);

    // Stretches the vector so that the farthest corners get weights 0 and 1.
    if (m_bCompressedInterpolation) {
        // Makes |u.x| + |u.y| equal to the square root of 2. For (0, -1) the stretch is 1.414,
        // giving weights 0 at the bottom and 1 at the top; unstretched they would be about 0.146
        // and 0.854. For (1, 1) the stretch is already 1.
        const float stretch = c / (std::fabs(u.x) + std::fabs(u.y));
        u = CCPoint(u.x * stretch, u.y * stretch);
    }

    // Layer opacity multiplies each end's alpha: 128 on a start opacity of 128 gives about 0.25.
    const float opacityf = (float)m_cOpacity / 255.0f;
    const ccColor4F S = {m_tColor.r / 255.0f, m_tColor.g / 255.0f, m_tColor.b / 255.0f,
                         m_cStartOpacity * opacityf / 255.0f};
    const ccColor4F E = {m_endColor.r / 255.0f, m_endColor.g / 255.0f, m_endColor.b / 255.0f,
                         m_cEndOpacity * opacityf / 255.0f};

    // Weight of the start colour at each corner, in strip order.
    const float k[4] = {
        (c + u.x + u.y) / (2.0f * c),  // bottom left
        (c - u.x + u.y) / (2.0f * c),  // bottom right
        (c + u.x - u.y) / (2.0f * c),  // top left
        (c - u.x - u.y) / (2.0f * c),  // top right
    };
    // Weight 1 gives S and 0 gives E; a unit or stretched u keeps every weight within 0 to 1.
    for (int i = 0; i < 4; ++i) {
        m_pSquareColors[i].r = E.r + (S.r - E.r) * k[i];
        m_pSquareColors[i].g = E.g + (S.g - E.g) * k[i];
        m_pSquareColors[i].b = E.b + (S.b - E.b) * k[i];
        m_pSquareColors[i].a = E.a + (S.a - E.a) * k[i];
    }
}

const ccColor3B& CCLayerGradient::getStartColor()
{
    return m_tColor;
}

void CCLayerGradient::setStartColor(const ccColor3B& color)
{
    // The start colour has no field of its own, so setColor on the layer changes it too.
    setColor(color);
}

const ccColor3B& CCLayerGradient::getEndColor()
{
    return m_endColor;
}

void CCLayerGradient::setEndColor(const ccColor3B& color)
{
    m_endColor = color;
    updateColor();
}

GLubyte CCLayerGradient::getStartOpacity()
{
    return m_cStartOpacity;
}

void CCLayerGradient::setStartOpacity(GLubyte o)
{
    m_cStartOpacity = o;
    updateColor();
}

GLubyte CCLayerGradient::getEndOpacity()
{
    return m_cEndOpacity;
}

void CCLayerGradient::setEndOpacity(GLubyte o)
{
    m_cEndOpacity = o;
    updateColor();
}

const CCPoint& CCLayerGradient::getVector()
{
    return m_AlongVector;
}

void CCLayerGradient::setVector(const CCPoint& var)
{
    m_AlongVector = var;
    updateColor();
}

void CCLayerGradient::setCompressedInterpolation(bool compress)
{
    m_bCompressedInterpolation = compress;
    updateColor();
}

bool CCLayerGradient::isCompressedInterpolation()
{
    return m_bCompressedInterpolation;
}

NS_CC_END
