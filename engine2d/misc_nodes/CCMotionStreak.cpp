/*
 * Keeps a fading trail of points and turns it into a triangle strip. Initialisation sizes parallel
 * arrays indexed by point and schedules the per-frame update; after that setPosition only records
 * where the head is, and the update ages the points, closes gaps, perhaps appends the head and
 * refreshes the geometry that draw submits. The live points sit at the front of the arrays, oldest
 * first, and m_uNuPoints says how many there are. Nothing happens in the update until a starting
 * position has been set.
 */
#include "CCMotionStreak.h"

#include <cmath>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCPointExtension.h"
#include "CCShaderCache.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCVertex.h"
#include "ccGLStateCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

// The most points a streak may be sized for (a fade of about 4.8 hours at
// 60 frames a second): larger fades are refused rather than allocated.
static const double kMaxStreakPoints = 1 << 20;

CCMotionStreak::CCMotionStreak()
: m_bFastMode(false)
, m_bStartingPositionInitialized(false)
, m_pTexture(NULL)
, m_tPositionR(CCPointZero)
, m_tColor(ccWHITE)
, m_fStroke(0.0f)
, m_fFadeDelta(0.0f)
, m_fMinSeg(0.0f)
, m_uMaxPoints(0)
, m_uNuPoints(0)
, m_uPreviousNuPoints(0)
{
    m_tBlendFunc.src = GL_SRC_ALPHA;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
}

// Gives back the reference that setTexture took.
CCMotionStreak::~CCMotionStreak()
{
    CC_SAFE_RELEASE(m_pTexture);
}

// The result is autoreleased, so a caller that keeps it must retain it or add it to a parent. A
// failed init deletes the object here, before it reaches the autorelease pool.
CCMotionStreak* CCMotionStreak::create(float fade, float minSeg, float stroke, ccColor3B color, const char* path)
{
    CCMotionStreak* pRet = new CCMotionStreak();
    if (pRet->initWithFade(fade, minSeg, stroke, color, path)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

CCMotionStreak* CCMotionStreak::create(float fade, float minSeg, float stroke, ccColor3B color, CCTexture2D* texture)
{
    CCMotionStreak* pRet = new CCMotionStreak();
    if (pRet->initWithFade(fade, minSeg, stroke, color, texture)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

bool CCMotionStreak::initWithFade(float fade, float minSeg, float stroke, ccColor3B color, const char* path)
{
    CCAssert(path != NULL, "Invalid filename");
    // The assertion may be compiled out, so a null path is also turned into an ordinary failure
    // before it reaches the texture cache.
    if (!path) {
        return false;
    }
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(path);
    if (!texture) {
        CCLog("CCMotionStreak: the image \"%s\" cannot be loaded", path);
        return false;
    }
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool CCMotionStreak::initWithFade(float fade, float minSeg, float stroke, ccColor3B color, CCTexture2D* texture)
{
    // The fade time divides and sizes the arrays: it must be a positive
    // time whose point count fits.
    if (!(fade > 0.0f) || (double)fade * 60.0 + 2.0 > kMaxStreakPoints) {
        CCLog("CCMotionStreak: a fade time of %g seconds is not supported", (double)fade);
        return false;
    }

    // The base version is called by name because this class's own setPosition would move the head
    // and mark the starting position as set.
    CCNode::setPosition(CCPointZero);
    setAnchorPoint(CCPointZero);
    ignoreAnchorPointForPosition(true);
    // Until setPosition is called the update does nothing, so the ribbon does not begin with a
    // stray segment from the origin.
    m_bStartingPositionInitialized = false;

    m_tPositionR = CCPointZero;
    m_bFastMode = true;
    // The length is squared so that the update can compare it with squared distances and needs no
    // square root. For a stroke of 10 and a minSeg of -1 the length is 2 and the stored value 4.
    m_fMinSeg = (minSeg == -1.0f) ? stroke / 5.0f : minSeg;
    m_fMinSeg *= m_fMinSeg;

    m_fStroke = stroke;
    // A point's state runs from 1 down to 0, and this is the part of it lost per second: 0.5 for a
    // fade of 2 seconds.
    m_fFadeDelta = 1.0f / fade;

    // At most one point is added per update, so this is room for a whole fade at 60 updates a
    // second, plus two: a fade of 0.5 seconds gives 32 points. The limit checked above keeps the
    // conversion to int in range.
    m_uMaxPoints = (unsigned int)(int)(fade * 60.0f) + 2;
    m_uNuPoints = 0;
    m_uPreviousNuPoints = 0;
    m_pPointState.assign(m_uMaxPoints, 0.0f);
    m_pPointVertexes.assign(m_uMaxPoints, CCPointZero);
    ccVertex2F zeroVertex = {0.0f, 0.0f};
    ccTex2F zeroTex = {0.0f, 0.0f};
    // Each point owns two vertices, one for either side of the ribbon. Four colour bytes for each
    // of them make the 8 bytes per point below.
    m_pVertices.assign((size_t)m_uMaxPoints * 2, zeroVertex);
    m_pTexCoords.assign((size_t)m_uMaxPoints * 2, zeroTex);
    m_pColorPointer.assign((size_t)m_uMaxPoints * 8, 0);

    m_tBlendFunc.src = GL_SRC_ALPHA;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;

    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

// Only the last position set before an update counts, since the update samples m_tPositionR once.
void CCMotionStreak::setPosition(const CCPoint& position)
{
    m_bStartingPositionInitialized = true;
    m_tPositionR = position;
}

// Only live points are rewritten. Slots past them get their colour when a point is appended, from
// the value that setColor stores here.
void CCMotionStreak::tintWithColor(ccColor3B colors)
{
    setColor(colors);
    // Two vertices per point, four bytes per vertex; alphas stay.
    for (unsigned int i = 0; i < m_uNuPoints * 2; i++) {
        m_pColorPointer[(size_t)i * 4] = colors.r;
        m_pColorPointer[(size_t)i * 4 + 1] = colors.g;
        m_pColorPointer[(size_t)i * 4 + 2] = colors.b;
    }
}

CCTexture2D* CCMotionStreak::getTexture(void)
{
    return m_pTexture;
}

void CCMotionStreak::setTexture(CCTexture2D* texture)
{
    if (m_pTexture != texture) {
        ccSetRetained(m_pTexture, texture);
    }
}

// The arrays keep their size and old contents; with a count of 0 nothing reads them, and new
// points overwrite them from the front. The starting position stays set, so the next update begins
// a new ribbon at the current head.
void CCMotionStreak::reset()
{
    m_uNuPoints = 0;
}

void CCMotionStreak::update(float delta)
{
    if (!m_bStartingPositionInitialized) {
        return;
    }
    // Turns seconds into the part of a life used up: with a fade of 2 seconds, a frame of 0.1
    // seconds takes 0.05 from every point.
    delta *= m_fFadeDelta;

    // Fade every point; drop the faded ones and close the gaps in place.
    unsigned int mov = 0;
    // mov counts the points dropped so far, which is also how far each survivor moves down. With
    // five points of which the first two have faded, point 2 goes to slot 0, point 3 to slot 1 and
    // point 4 to slot 2. Copying towards the front in rising order never overwrites a point that
    // is still to be read.
    for (unsigned int i = 0; i < m_uNuPoints; i++) {
        m_pPointState[i] -= delta;
        if (m_pPointState[i] <= 0) {
            mov++;
            continue;
        }
        const unsigned int newIdx = i - mov;
        if (mov > 0) {
            m_pPointState[newIdx] = m_pPointState[i];
            m_pPointVertexes[newIdx] = m_pPointVertexes[i];
            m_pVertices[(size_t)newIdx * 2] = m_pVertices[(size_t)i * 2];
            m_pVertices[(size_t)newIdx * 2 + 1] = m_pVertices[(size_t)i * 2 + 1];
            // Only red, green and blue are copied; the alpha bytes, at offsets 3 and 7, are
            // written anew below for moved and unmoved points alike.
            for (int c = 0; c < 3; c++) {
                m_pColorPointer[(size_t)newIdx * 8 + c] = m_pColorPointer[(size_t)i * 8 + c];
                m_pColorPointer[(size_t)newIdx * 8 + 4 + c] = m_pColorPointer[(size_t)i * 8 + 4 + c];
            }
        }
        // The state must be read at newIdx, where the point now lives. A state of 0.5 gives an
        // alpha of 127 on both sides of the ribbon.
        const GLubyte op = (GLubyte)(m_pPointState[newIdx] * 255.0f);
        m_pColorPointer[(size_t)newIdx * 8 + 3] = op;
        m_pColorPointer[(size_t)newIdx * 8 + 7] = op;
    }
    m_uNuPoints -= mov;

    // A new point only when there is room and the head has moved far enough
    // from the last two.
    bool appendNewPoint = true;
    // With all slots taken the head waits until an old point fades; appending would write past the
    // arrays.
    if (m_uNuPoints >= m_uMaxPoints) {
        appendNewPoint = false;
    } else if (m_uNuPoints > 0) {
        // Both limits are squared. With a shortest segment of 2 the stored value is 4: the head
        // must be at least 2 from the last point and, as the second limit is 8, about 2.83 from
        // the one before it. The second test holds back a head that doubles back on the ribbon,
        // where segments would fold over each other.
        bool a1 = ccpDistanceSQ(m_pPointVertexes[m_uNuPoints - 1], m_tPositionR) < m_fMinSeg;
        bool a2 = (m_uNuPoints == 1)
                      ? false
                      : (ccpDistanceSQ(m_pPointVertexes[m_uNuPoints - 2], m_tPositionR) < (m_fMinSeg * 2.0f));
        if (a1 || a2) {
            appendNewPoint = false;
        }
    }

    if (appendNewPoint) {
        m_pPointVertexes[m_uNuPoints] = m_tPositionR;
        m_pPointState[m_uNuPoints] = 1.0f;
        const size_t offset = (size_t)m_uNuPoints * 8;
        const GLubyte rgba[4] = {m_tColor.r, m_tColor.g, m_tColor.b, 255};
        for (int c = 0; c < 4; c++) {
            m_pColorPointer[offset + c] = rgba[c];
            m_pColorPointer[offset + 4 + c] = rgba[c];
        }
        // Fast mode computes vertices only for what is new. A first point has no direction, so its
        // vertices wait for the second point, when both are built together; from the third on only
        // the new point is built. The count is raised afterwards, so here it is still the index of
        // the new point.
        if (m_uNuPoints > 0 && m_bFastMode) {
            if (m_uNuPoints > 1) {
                ccVertexLineToPolygon(m_pPointVertexes.data(), m_fStroke, m_pVertices.data(), m_uNuPoints, 1);
            } else {
                ccVertexLineToPolygon(m_pPointVertexes.data(), m_fStroke, m_pVertices.data(), 0, 2);
            }
        }
        m_uNuPoints++;
    }

    // Without fast mode the whole ribbon is rebuilt on each update, after the count is final, so
    // existing joints also follow their changed neighbours.
    if (!m_bFastMode) {
        ccVertexLineToPolygon(m_pPointVertexes.data(), m_fStroke, m_pVertices.data(), 0, m_uNuPoints);
    }

    // Texture coordinates run along the ribbon; they change only with the
    // number of points.
    if (m_uNuPoints && m_uPreviousNuPoints != m_uNuPoints) {
        // For four points v takes the values 0, 0.25, 0.5 and 0.75, so the last point stays one
        // step short of 1. The count is not zero here, which the division needs.
        const float texDelta = 1.0f / m_uNuPoints;
        for (unsigned int i = 0; i < m_uNuPoints; i++) {
            m_pTexCoords[(size_t)i * 2].u = 0;
            m_pTexCoords[(size_t)i * 2].v = texDelta * i;
            m_pTexCoords[(size_t)i * 2 + 1].u = 1;
            m_pTexCoords[(size_t)i * 2 + 1].v = texDelta * i;
        }
        m_uPreviousNuPoints = m_uNuPoints;
    }
}

void CCMotionStreak::draw()
{
    // One point has no segment, and in fast mode its vertices may not have been computed yet.
    if (m_uNuPoints <= 1) {
        return;
    }
    ccGLEnable(m_eGLServerState);
    CCGLProgram* program = getShaderProgram();
    CCAssert(program, "getShaderProgram()");
    if (!program) {
        return;
    }
    program->use();
    program->setUniformForModelViewProjectionMatrix();

    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);
    ccGLBindTexture2D(m_pTexture ? m_pTexture->getName() : 0);

    // The three arrays are separate and tightly packed, hence the stride of 0. Colour bytes are
    // normalised, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, m_pVertices.data());
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, m_pTexCoords.data());
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, m_pColorPointer.data());

    // Neighbouring points share their vertices in the strip: 3 points give 6 vertices and 4
    // triangles.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, (GLsizei)m_uNuPoints * 2);
    g_uNumberOfDraws++;
}

NS_CC_END
