/*
 * Draws a part of a sprite's image, chosen by a percentage, either as a radial sweep or as a bar.
 * The shape is worked out in a unit square, where (0, 0) is the bottom left and (1, 1) the top
 * right, and each point is then mapped through the sprite's quad to a position and a texture
 * coordinate. A changed percentage rebuilds m_vertexData, and draw submits whatever is stored
 * there. Changing the sprite, the type or the direction through setReverseProgress empties the
 * vertices, and nothing is drawn until the percentage next changes. The sprite supplies colour,
 * blending and texture.
 */
#include "CCProgressTimer.h"
#include "CCStructuralHold.h"
#include "CCObjectHold.h"

#include <cfloat>
#include <cstddef>
#include <utility>

#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCPointExtension.h"
#include "CCShaderCache.h"
#include "CCSprite.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

// The four corners of the unit square as bit pairs (x then y), in the order
// a clockwise sweep from twelve o'clock meets them: (1, 1), (1, 0), (0, 0),
// (0, 1). Read from the other end they give the counter-clockwise order.
static const int kProgressTextureCoordsCount = 4;
static const char kProgressTextureCoords = 0x4b;

CCProgressTimer::CCProgressTimer()
: m_eType(kCCProgressTimerTypeRadial)
, m_fPercentage(0.0f)
, m_pSprite(NULL)
, m_tMidpoint(0, 0)
, m_tBarChangeRate(0, 0)
, m_bReverseDirection(false)
{
}

// Gives up the hold on the sprite that setSprite took.
CCProgressTimer::~CCProgressTimer(void)
{
    ccReleaseHeld(this, m_pSprite);
}

CCProgressTimer* CCProgressTimer::create(CCSprite* sp)
{
    CCProgressTimer* pProgressTimer = new CCProgressTimer();
    if (pProgressTimer->initWithSprite(sp)) {
        pProgressTimer->autorelease();
    } else {
        delete pProgressTimer;
        pProgressTimer = NULL;
    }
    return pProgressTimer;
}

// A null sprite is accepted: the timer then has zero size and draws nothing until it is given one.
bool CCProgressTimer::initWithSprite(CCSprite* sp)
{
    setPercentage(0.0f);
    // This follows setPercentage because, on a timer already in use, that call may build vertices
    // for the old sprite and settings.
    m_vertexData.clear();
    setAnchorPoint(ccp(0.5f, 0.5f));
    m_eType = kCCProgressTimerTypeRadial;
    m_bReverseDirection = false;
    setMidpoint(ccp(0.5f, 0.5f));
    // A rate of 1 on both axes makes a bar grow in width and height together; a rate of 0 keeps
    // that axis at full size.
    setBarChangeRate(ccp(1, 1));
    setSprite(sp);
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    return true;
}

// The value is stored within 0 to 100, so 150 becomes 100. Setting the stored value again does no
// work and so does not bring back vertices that another setter has cleared.
void CCProgressTimer::setPercentage(float fPercentage)
{
    if (m_fPercentage != fPercentage) {
        m_fPercentage = clampf(fPercentage, 0, 100);
        updateProgress();
    }
}

void CCProgressTimer::setSprite(CCSprite* pSprite)
{
    if (m_pSprite != pSprite) {
        // The old sprite may hold this timer's last reference.
        CCObjectHold hold(this);
        ccSetHeld(this, m_pSprite, pSprite);
        // Size and vertices both derive from the sprite's quad, so the timer takes the new size
        // and drops geometry that describes the old image.
        setContentSize(m_pSprite ? m_pSprite->getContentSize() : CCSizeZero);
        m_vertexData.clear();
    }
}

void CCProgressTimer::setType(CCProgressTimerType type)
{
    if (type != m_eType) {
        // The fan and the strips order their vertices differently, and draw picks the primitive by
        // type, so vertices built for one type must not outlive a change to the other.
        m_vertexData.clear();
        m_eType = type;
    }
}

void CCProgressTimer::setReverseProgress(bool reverse)
{
    if (m_bReverseDirection != reverse) {
        m_bReverseDirection = reverse;
        m_vertexData.clear();
    }
}

void CCProgressTimer::setMidpoint(const CCPoint& midPoint)
{
    // Keeps the midpoint in the unit square, so the radial ray starts inside it or on its border.
    m_tMidpoint = ccpClamp(midPoint, CCPointZero, ccp(1, 1));
}

// ---- colour: the sprite's

void CCProgressTimer::setColor(const ccColor3B& color)
{
    if (m_pSprite) {
        m_pSprite->setColor(color);
    }
    // The sprite is changed first because the vertices copy their colour from its quad.
    updateColor();
}

const ccColor3B& CCProgressTimer::getColor(void)
{
    // The function returns a reference, so the colour used without a sprite has to outlive the
    // call.
    static const ccColor3B kNoSpriteColor = ccWHITE;
    return m_pSprite ? m_pSprite->getColor() : kNoSpriteColor;
}

GLubyte CCProgressTimer::getOpacity(void)
{
    return m_pSprite ? m_pSprite->getOpacity() : 255;
}

void CCProgressTimer::setOpacity(GLubyte opacity)
{
    if (m_pSprite) {
        m_pSprite->setOpacity(opacity);
    }
    updateColor();
}

void CCProgressTimer::updateColor(void)
{
    if (!m_pSprite || m_vertexData.empty()) {
        return;
    }
    // One corner's colour is used for the whole shape, so differing corner colours on the sprite
    // are not reproduced.
    ccColor4B sc = m_pSprite->getQuad().tl.colors;
    for (ccV2F_C4B_T2F& v : m_vertexData) {
        v.colors = sc;
    }
}

// ---- geometry

ccTex2F CCProgressTimer::textureCoordFromAlphaPoint(CCPoint alpha)
{
    // Each axis is a linear blend between the bottom left and top right corners of the quad: with
    // u running from 0.25 to 0.75, an alpha.x of 0.5 gives 0.5. It works just as well where the
    // "min" value is the larger one, as in a flipped image.
    ccTex2F ret = {0.0f, 0.0f};
    if (!m_pSprite) {
        return ret;
    }
    const ccV3F_C4B_T2F_Quad& quad = m_pSprite->getQuad();
    CCPoint min = ccp(quad.bl.texCoords.u, quad.bl.texCoords.v);
    CCPoint max = ccp(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A rectangle stored turned in its texture has its axes swapped there.
    if (m_pSprite->isTextureRectRotated()) {
        std::swap(alpha.x, alpha.y);
    }
    ret.u = min.x * (1.f - alpha.x) + max.x * alpha.x;
    ret.v = min.y * (1.f - alpha.y) + max.y * alpha.y;
    return ret;
}

// Maps a unit square point to a position in the sprite's quad: over a width from 0 to 200, an
// alpha.x of 0.25 gives 50. There is no swap for a turned texture here, because turning affects
// only where the image is stored.
ccVertex2F CCProgressTimer::vertexFromAlphaPoint(CCPoint alpha)
{
    ccVertex2F ret = {0.0f, 0.0f};
    if (!m_pSprite) {
        return ret;
    }
    const ccV3F_C4B_T2F_Quad& quad = m_pSprite->getQuad();
    CCPoint min = ccp(quad.bl.vertices.x, quad.bl.vertices.y);
    CCPoint max = ccp(quad.tr.vertices.x, quad.tr.vertices.y);
    ret.x = min.x * (1.f - alpha.x) + max.x * alpha.x;
    ret.y = min.y * (1.f - alpha.y) + max.y * alpha.y;
    return ret;
}

// Forwards, a corner's x is the higher bit of its pair and the pairs are read from the low end:
// index 0 takes bits 1 and 0, giving (1, 1), and index 1 takes bits 3 and 2, giving (1, 0).
// Reversed, reading starts at bits 7 and 6, so index 0 gives (0, 1). An index outside 0 to 3 gives
// the origin.
CCPoint CCProgressTimer::boundaryTexCoord(char index)
{
    if (index >= 0 && index < kProgressTextureCoordsCount) {
        if (m_bReverseDirection) {
            return ccp((kProgressTextureCoords >> (7 - (index << 1))) & 1,
                       (kProgressTextureCoords >> (7 - ((index << 1) + 1))) & 1);
        }
        return ccp((kProgressTextureCoords >> ((index << 1) + 1)) & 1, (kProgressTextureCoords >> (index << 1)) & 1);
    }
    return CCPointZero;
}

void CCProgressTimer::updateProgress(void)
{
    switch (m_eType) {
    case kCCProgressTimerTypeRadial:
        updateRadial();
        break;
    case kCCProgressTimerTypeBar:
        updateBar();
        break;
    default:
        break;
    }
}

// Casts a ray from the midpoint at the angle of the percentage, finds the edge it leaves by and
// builds a fan up to that point. With the default midpoint and 25 percent forwards, the ray meets
// the right edge at (1, 0.5); index is 1 and the fan has four vertices: midpoint, top middle, the
// corner (1, 1) and the hit point.
void CCProgressTimer::updateRadial(void)
{
    if (!m_pSprite) {
        return;
    }
    float alpha = m_fPercentage / 100.f;
    // Positive angles turn counter-clockwise, so the forward sweep uses the rest of the circle: 25
    // percent becomes 270 degrees, which is 90 degrees clockwise. Reversed, 25 percent is simply
    // 90 degrees counter-clockwise.
    float angle = 2.f * ((float)M_PI) * (m_bReverseDirection ? alpha : 1.0f - alpha);

    // The sweep starts at the top edge, straight above the midpoint.
    CCPoint topMid = ccp(m_tMidpoint.x, 1.f);
    CCPoint percentagePt = ccpRotateByAngle(topMid, m_tMidpoint, angle);

    int index = 0;
    CCPoint hit = CCPointZero;

    // Empty and full give the same ray, straight up, so they are told apart by alpha and not by
    // intersection. Empty yields three vertices with no area; full yields seven, passing all four
    // corners.
    if (alpha == 0.f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.f) {
        hit = topMid;
        index = 4;
    } else {
        // The edge the ray from the midpoint through percentagePt leaves the
        // square by; the top edge is split at topMid into the first (i = 0)
        // and the last (i = 4) piece.
        float min_t = FLT_MAX;
        // Edge i joins corner i to the one before it in the sweep, and i is also the number of
        // corners passed when the ray leaves by that edge. Forwards, 1 is the right edge, 2 the
        // bottom and 3 the left; 0 and 4 are both on the top edge.
        for (int i = 0; i <= kProgressTextureCoordsCount; ++i) {
            int pIndex = (i + (kProgressTextureCoordsCount - 1)) % kProgressTextureCoordsCount;
            CCPoint edgePtA = boundaryTexCoord((char)(i % kProgressTextureCoordsCount));
            CCPoint edgePtB = boundaryTexCoord((char)pIndex);
            if (i == 0) {
                edgePtB = ccpLerp(edgePtA, edgePtB, 1 - m_tMidpoint.x);
            } else if (i == 4) {
                edgePtA = ccpLerp(edgePtA, edgePtB, 1 - m_tMidpoint.x);
            }
            float s = 0, t = 0;
            if (ccpLineIntersect(edgePtA, edgePtB, m_tMidpoint, percentagePt, &s, &t)) {
                // Both top pieces lie on the same line and give the same t, so only s, the place
                // along the piece, tells the start of the sweep from its end. The other edges need
                // no such test, since the nearest line ahead of the ray is the one it leaves the
                // square by.
                if ((i == 0 || i == 4) && !(0.f <= s && s <= 1.f)) {
                    continue;
                }
                // A negative t is an edge line behind the midpoint; of those ahead, the smallest t
                // is the first one met.
                if (t >= 0.f && t < min_t) {
                    min_t = t;
                    index = i;
                }
            }
        }
        // No edge found only for a ray that does not leave its start (a
        // midpoint on the top edge at its own top middle): stay there.
        if (min_t == FLT_MAX) {
            min_t = 0.f;
        }
        hit = ccpAdd(m_tMidpoint, ccpMult(ccpSub(percentagePt, m_tMidpoint), min_t));
    }

    // Fan: midpoint, top middle, every corner passed, the hit point.
    bool sameIndexCount = true;
    if ((int)m_vertexData.size() != index + 3) {
        sameIndexCount = false;
        m_vertexData.assign((size_t)(index + 3), ccV2F_C4B_T2F());
    }
    // Vertices that were just assigned have zeroed colours, so they are coloured here even though
    // only the geometry changed.
    updateColor();

    // While the percentage moves along one edge, only the hit point moves. The midpoint, top
    // middle and corner vertices are written when the number of corners passed changes.
    if (!sameIndexCount) {
        m_vertexData[0].texCoords = textureCoordFromAlphaPoint(m_tMidpoint);
        m_vertexData[0].vertices = vertexFromAlphaPoint(m_tMidpoint);
        m_vertexData[1].texCoords = textureCoordFromAlphaPoint(topMid);
        m_vertexData[1].vertices = vertexFromAlphaPoint(topMid);
        for (int i = 0; i < index; ++i) {
            CCPoint alphaPoint = boundaryTexCoord((char)i);
            m_vertexData[(size_t)i + 2].texCoords = textureCoordFromAlphaPoint(alphaPoint);
            m_vertexData[(size_t)i + 2].vertices = vertexFromAlphaPoint(alphaPoint);
        }
    }
    ccV2F_C4B_T2F& last = m_vertexData[m_vertexData.size() - 1];
    last.texCoords = textureCoordFromAlphaPoint(hit);
    last.vertices = vertexFromAlphaPoint(hit);
}

// Builds a rectangle around the midpoint whose size on each axis blends from full, at rate 0, to
// the percentage, at rate 1. With rate (1, 0), midpoint (0, 0) and 30 percent, the half size is
// (0.15, 0.5), so the rectangle first spans -0.15 to 0.15 by -0.5 to 0.5.
void CCProgressTimer::updateBar(void)
{
    if (!m_pSprite) {
        return;
    }
    float alpha = m_fPercentage / 100.0f;
    CCPoint alphaOffset = ccpMult(ccp(1.0f * (1.0f - m_tBarChangeRate.x) + alpha * m_tBarChangeRate.x,
                                      1.0f * (1.0f - m_tBarChangeRate.y) + alpha * m_tBarChangeRate.y),
                                  0.5f);
    CCPoint min = ccpSub(m_tMidpoint, alphaOffset);
    CCPoint max = ccpAdd(m_tMidpoint, alphaOffset);

    // Keep the rectangle inside the square by moving it, not shrinking it.
    if (min.x < 0.f) {
        // The excess is added to the far side, so the size is kept: -0.15 to 0.15 becomes 0 to
        // 0.3, and a bar with its midpoint on the left edge grows rightwards from there.
        max.x += -min.x;
        min.x = 0.f;
    }
    if (max.x > 1.f) {
        min.x -= max.x - 1.f;
        max.x = 1.f;
    }
    if (min.y < 0.f) {
        max.y += -min.y;
        min.y = 0.f;
    }
    if (max.y > 1.f) {
        min.y -= max.y - 1.f;
        max.y = 1.f;
    }

    // Top left, bottom left, top right, bottom right: the order in which a triangle strip covers a
    // rectangle.
    const CCPoint corners[4] = {ccp(min.x, max.y), ccp(min.x, min.y), ccp(max.x, max.y), ccp(max.x, min.y)};
    // The flag may have been flipped by setReverseDirection, which keeps the
    // geometry: the layout follows the flag, whatever size was built before.
    if (!m_bReverseDirection) {
        if (m_vertexData.size() != 4) {
            m_vertexData.assign(4, ccV2F_C4B_T2F());
        }
        for (int i = 0; i < 4; i++) {
            m_vertexData[(size_t)i].texCoords = textureCoordFromAlphaPoint(corners[i]);
            m_vertexData[(size_t)i].vertices = vertexFromAlphaPoint(corners[i]);
        }
    } else {
        // Two strips: from the square's left edge to min.x, and from max.x
        // to its right edge.
        if (m_vertexData.size() != 8) {
            // Vertices 0, 1, 6 and 7 lie on the square's outer edges and do not depend on the
            // percentage, so they are written only when the array is built. The inner four, 2 to
            // 5, are rewritten on every update. For a bar filled from 0 to 0.3, the first strip
            // has no width and the second covers 0.3 to 1.
            m_vertexData.assign(8, ccV2F_C4B_T2F());
            const CCPoint outer[4] = {ccp(0, 1), ccp(0, 0), ccp(1, 1), ccp(1, 0)};
            const int outerIndex[4] = {0, 1, 6, 7};
            for (int i = 0; i < 4; i++) {
                m_vertexData[(size_t)outerIndex[i]].texCoords = textureCoordFromAlphaPoint(outer[i]);
                m_vertexData[(size_t)outerIndex[i]].vertices = vertexFromAlphaPoint(outer[i]);
            }
        }
        for (int i = 0; i < 4; i++) {
            m_vertexData[(size_t)i + 2].texCoords = textureCoordFromAlphaPoint(corners[i]);
            m_vertexData[(size_t)i + 2].vertices = vertexFromAlphaPoint(corners[i]);
        }
    }
    // Comes last because newly assigned vertices have no colour yet.
    updateColor();
}

void CCProgressTimer::draw(void)
{
    if (m_vertexData.empty() || !m_pSprite) {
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

    // Blending and texture are read from the sprite on each draw, so changes to them show without
    // rebuilding the vertices.
    ccBlendFunc bf = m_pSprite->getBlendFunc();
    ccGLBlendFunc(bf.src, bf.dst);
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    CCTexture2D* texture = m_pSprite->getTexture();
    ccGLBindTexture2D(texture ? texture->getName() : 0);

    // Position, texture coordinate and colour are interleaved in one struct, so all three
    // attributes share its size as stride and differ only in their offset.
    const GLsizei stride = sizeof(ccV2F_C4B_T2F);
    const char* base = (const char*)&m_vertexData[0];
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV2F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV2F_C4B_T2F, texCoords));
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(ccV2F_C4B_T2F, colors));

    const GLsizei count = (GLsizei)m_vertexData.size();
    if (m_eType == kCCProgressTimerTypeRadial) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, count);
        g_uNumberOfDraws++;
    } else if (m_eType == kCCProgressTimerTypeBar) {
        // Two strips only when two were built (the direction flag alone may
        // have changed since).
        if (count != 8) {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
            g_uNumberOfDraws++;
        } else {
            // The strips are drawn by separate calls because a single strip of eight vertices
            // would add triangles across the gap between min.x and max.x.
            glDrawArrays(GL_TRIANGLE_STRIP, 0, count / 2);
            glDrawArrays(GL_TRIANGLE_STRIP, 4, count / 2);
            g_uNumberOfDraws += 2;
        }
    }
}

NS_CC_END
