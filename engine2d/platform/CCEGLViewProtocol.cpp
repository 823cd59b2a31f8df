/*
 * Maps a space of design units onto the surface and turns raw finger events into touch objects for
 * one delegate. setFrameSize comes first, then setDesignResolutionSize, which derives the scales
 * and the viewport that the GL boxes, the visible area and the touch points are computed from. A
 * finger that begins takes a slot, moves update the touch in it, and an end or cancel frees it
 * before the delegate is told. Slots, identity map and resolution handler are shared by the whole
 * process without a lock, so calls must not overlap between threads.
 */
#include "CCEGLViewProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "CCCommon.h"
#include "CCGL.h"
#include "CCSet.h"
#include "CCTouch.h"

NS_CC_BEGIN

namespace {

// Touch slots, one set per process: the platform has one touch surface.
// Each slot entry owns one reference to its touch.
unsigned int s_uIndexBitsUsed = 0;
// A slot in use has its bit set, a touch here and one map entry pointing at it; the three are set
// and cleared together.
CCTouch* s_pTouches[CCEGLViewProtocol::kMaxTouches] = {NULL, NULL, NULL, NULL, NULL};
// Platform identity -> slot index.
std::map<int, int> s_TouchesIntergerDict;

// Claims the lowest free slot as it finds it: with bits 00101 it returns 1 and leaves 00111. Gives
// -1 when all five are taken.
int getUnUsedIndex()
{
    for (int i = 0; i < CCEGLViewProtocol::kMaxTouches; i++) {
        if (!(s_uIndexBitsUsed & (1u << i))) {
            s_uIndexBitsUsed |= (1u << i);
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    // Shifting by a negative count is undefined, so the -1 of a failed claim must not reach the
    // shift.
    if (index >= 0 && index < CCEGLViewProtocol::kMaxTouches) {
        s_uIndexBitsUsed &= ~(1u << index);
    }
}

CCEGLViewProtocol::ResolutionChangedHandler& resolutionChangedHandler()
{
    // Built on first use, so a handler can be installed even during static initialisation.
    static CCEGLViewProtocol::ResolutionChangedHandler s_handler;
    return s_handler;
}

} // namespace

// Unit scales and a zero viewport origin make one design unit one pixel until a design resolution
// is set.
CCEGLViewProtocol::CCEGLViewProtocol()
    : m_pDelegate(NULL)
    , m_obScreenSize(0, 0)
    , m_obDesignResolutionSize(0, 0)
    , m_obViewPortRect(0, 0, 0, 0)
    , m_fScaleX(1.0f)
    , m_fScaleY(1.0f)
    , m_eResolutionPolicy(kResolutionUnKnown)
{
    memset(m_szViewName, 0, sizeof(m_szViewName));
}

CCEGLViewProtocol::~CCEGLViewProtocol()
{
}

void CCEGLViewProtocol::setResolutionChangedHandler(const ResolutionChangedHandler& handler)
{
    resolutionChangedHandler() = handler;
}

void CCEGLViewProtocol::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    CCAssert(resolutionPolicy != kResolutionUnKnown, "should set resolutionPolicy");
    // Written as negated comparisons because NaN fails every comparison and so is refused too. The
    // handler is not run for a refused size.
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) {
        return;
    }
    m_obDesignResolutionSize.setSize(width, height);
    // For a 1280 x 720 frame and a 480 x 320 design the axis scales are 2.667 and 2.25. No-border
    // takes 2.667: a 1280 x 853.3 viewport at (0, -66.7). Show-all takes 2.25: 1080 x 720 at (100,
    // 0). Exact-fit keeps both.
    m_fScaleX = m_obScreenSize.width / m_obDesignResolutionSize.width;
    m_fScaleY = m_obScreenSize.height / m_obDesignResolutionSize.height;
    if (resolutionPolicy == kResolutionNoBorder) {
        m_fScaleX = m_fScaleY = std::max(m_fScaleX, m_fScaleY);
    } else if (resolutionPolicy == kResolutionShowAll) {
        m_fScaleX = m_fScaleY = std::min(m_fScaleX, m_fScaleY);
    }

    // The viewport is always centred.
    float viewPortW = m_obDesignResolutionSize.width * m_fScaleX;
    float viewPortH = m_obDesignResolutionSize.height * m_fScaleY;
    m_obViewPortRect.setRect((m_obScreenSize.width - viewPortW) / 2, (m_obScreenSize.height - viewPortH) / 2,
                             viewPortW, viewPortH);
    m_eResolutionPolicy = resolutionPolicy;

    // Runs last, so the handler can already read the new scales, viewport and policy. An empty
    // std::function must not be called, hence the test.
    if (resolutionChangedHandler()) {
        resolutionChangedHandler()(m_obDesignResolutionSize);
    }
}

const CCSize& CCEGLViewProtocol::getDesignResolutionSize() const
{
    return m_obDesignResolutionSize;
}

const CCSize& CCEGLViewProtocol::getFrameSize() const
{
    return m_obScreenSize;
}

void CCEGLViewProtocol::setFrameSize(float width, float height)
{
    // Every viewport and scale is computed from the frame: a negative or
    // endless one would make them negative or not numbers.
    if (!(width >= 0.0f) || !(height >= 0.0f) || !std::isfinite(width) || !std::isfinite(height)) {
        CCLog("setFrameSize: a frame of %g x %g is refused; the frame stays %g x %g", width, height,
              m_obScreenSize.width, m_obScreenSize.height);
        return;
    }
    // Scales, viewport and policy keep their earlier values until setDesignResolutionSize runs
    // again.
    m_obDesignResolutionSize.setSize(width, height);
    m_obScreenSize.setSize(width, height);
}

CCSize CCEGLViewProtocol::getVisibleSize() const
{
    // Only no-border crops the design space: a 1280 x 720 frame at scale 2.667 shows 480 x 270 of
    // a 480 x 320 design.
    if (m_eResolutionPolicy == kResolutionNoBorder) {
        return CCSize(m_obScreenSize.width / m_fScaleX, m_obScreenSize.height / m_fScaleY);
    }
    return m_obDesignResolutionSize;
}

CCPoint CCEGLViewProtocol::getVisibleOrigin() const
{
    // The cropped part is split evenly between both sides: 320 design units high with 270 visible
    // gives an origin of (0, 25).
    if (m_eResolutionPolicy == kResolutionNoBorder) {
        return CCPoint((m_obDesignResolutionSize.width - m_obScreenSize.width / m_fScaleX) / 2,
                       (m_obDesignResolutionSize.height - m_obScreenSize.height / m_fScaleY) / 2);
    }
    return CCPoint(0, 0);
}

void CCEGLViewProtocol::setTouchDelegate(EGLTouchDelegate* pDelegate)
{
    m_pDelegate = pDelegate;
}

// Only the position is shifted by the viewport origin. At scale 2.25 with the viewport at x 100, x
// = 10 becomes 122.5 and is passed as 122.
void CCEGLViewProtocol::setViewPortInPoints(float x, float y, float w, float h)
{
    // The float-to-int conversions truncate toward zero.
    glViewport((GLint)(x * m_fScaleX + m_obViewPortRect.origin.x),
               (GLint)(y * m_fScaleY + m_obViewPortRect.origin.y),
               (GLsizei)(w * m_fScaleX),
               (GLsizei)(h * m_fScaleY));
}

void CCEGLViewProtocol::setScissorInPoints(float x, float y, float w, float h)
{
    glScissor((GLint)(x * m_fScaleX + m_obViewPortRect.origin.x),
              (GLint)(y * m_fScaleY + m_obViewPortRect.origin.y),
              (GLsizei)(w * m_fScaleX),
              (GLsizei)(h * m_fScaleY));
}

void CCEGLViewProtocol::setViewName(const char* pszViewName)
{
    if (pszViewName && *pszViewName) {
        // strncpy adds no terminator when the name fills the 49 bytes. It pads a shorter name with
        // zeros, so nothing of a longer earlier name remains.
        strncpy(m_szViewName, pszViewName, sizeof(m_szViewName) - 1);
        m_szViewName[sizeof(m_szViewName) - 1] = '\0';
    }
}

CCPoint CCEGLViewProtocol::toViewPoint(float px, float py) const
{
    // A zero scale (no frame yet) would give infinities; keep the pixels.
    float sx = m_fScaleX != 0.0f ? m_fScaleX : 1.0f;
    float sy = m_fScaleY != 0.0f ? m_fScaleY : 1.0f;
    // Undoes the viewport's shift and scale without flipping y. At scale 2.25 and origin x 100,
    // pixel 1000 gives 400, while pixel 55, in the left bar, gives -20.
    return CCPoint((px - m_obViewPortRect.origin.x) / sx, (py - m_obViewPortRect.origin.y) / sy);
}

void CCEGLViewProtocol::handleTouchesBegin(int num, int ids[], float xs[], float ys[])
{
    CCSet set;
    for (int i = 0; i < num; ++i) {
        int id = ids[i];
        // A repeated begin for a tracked finger is dropped; its first touch stays in place.
        if (s_TouchesIntergerDict.count(id)) {
            continue;
        }
        // A finger beyond the slots is ignored for its whole life.
        int nUnusedIndex = getUnUsedIndex();
        if (nUnusedIndex == -1) {
            continue;
        }
        // The reference from new is the slot's own, given back when the touch ends or is
        // cancelled.
        CCTouch* pTouch = s_pTouches[nUnusedIndex] = new CCTouch();
        CCPoint p = toViewPoint(xs[i], ys[i]);
        // The touch carries its slot index (0 to 4), not the platform's identity.
        pTouch->setTouchInfo(nUnusedIndex, p.x, p.y);
        s_TouchesIntergerDict[id] = nUnusedIndex;
        set.addObject(pTouch);
    }
    if (set.count() == 0) {
        return;
    }
    if (m_pDelegate) {
        m_pDelegate->touchesBegan(&set, NULL);
    }
}

void CCEGLViewProtocol::handleTouchesMove(int num, int ids[], float xs[], float ys[])
{
    CCSet set;
    for (int i = 0; i < num; ++i) {
        std::map<int, int>::iterator it = s_TouchesIntergerDict.find(ids[i]);
        if (it == s_TouchesIntergerDict.end()) {
            continue;
        }
        CCTouch* pTouch = s_pTouches[it->second];
        if (!pTouch) {
            return;
        }
        CCPoint p = toViewPoint(xs[i], ys[i]);
        pTouch->setTouchInfo(it->second, p.x, p.y);
        set.addObject(pTouch);
    }
    if (set.count() == 0) {
        return;
    }
    if (m_pDelegate) {
        m_pDelegate->touchesMoved(&set, NULL);
    }
}

void CCEGLViewProtocol::getSetOfTouchesEndOrCancel(CCSet& set, int num, int ids[], float xs[], float ys[])
{
    for (int i = 0; i < num; ++i) {
        std::map<int, int>::iterator it = s_TouchesIntergerDict.find(ids[i]);
        if (it == s_TouchesIntergerDict.end()) {
            continue;
        }
        // Copied out because the erase below invalidates the iterator.
        int index = it->second;
        CCTouch* pTouch = s_pTouches[index];
        if (!pTouch) {
            return;
        }
        CCPoint p = toViewPoint(xs[i], ys[i]);
        pTouch->setTouchInfo(index, p.x, p.y);
        // The set keeps the touch alive through the delegate call.
        set.addObject(pTouch);
        s_pTouches[index]->release();
        s_pTouches[index] = NULL;
        removeUsedIndexBit(index);
        s_TouchesIntergerDict.erase(it);
    }
}

void CCEGLViewProtocol::handleTouchesEnd(int num, int ids[], float xs[], float ys[])
{
    CCSet set;
    getSetOfTouchesEndOrCancel(set, num, ids, xs, ys);
    // The set is empty when none of the ids was tracked, and the delegate is called all the same.
    if (m_pDelegate) {
        m_pDelegate->touchesEnded(&set, NULL);
    }
}

void CCEGLViewProtocol::handleTouchesCancel(int num, int ids[], float xs[], float ys[])
{
    CCSet set;
    getSetOfTouchesEndOrCancel(set, num, ids, xs, ys);
    if (m_pDelegate) {
        m_pDelegate->touchesCancelled(&set, NULL);
    }
}

void CCEGLViewProtocol::cancelAllTouches()
{
    CCSet set;
    for (std::map<int, int>::iterator it = s_TouchesIntergerDict.begin(); it != s_TouchesIntergerDict.end(); ++it) {
        int index = it->second;
        CCTouch* pTouch = s_pTouches[index];
        if (!pTouch) {
            continue;
        }
        CCPoint last = pTouch->getLocationInView();
        pTouch->setTouchInfo(index, last.x, last.y);
        set.addObject(pTouch);
        pTouch->release();
        s_pTouches[index] = NULL;
        removeUsedIndexBit(index);
    }
    // Cleared after the loop, as erasing inside it would invalidate the iterator, and before the
    // delegate call, so touches begun from there find free slots.
    s_TouchesIntergerDict.clear();
    if (set.count() > 0 && m_pDelegate) {
        m_pDelegate->touchesCancelled(&set, NULL);
    }
}

NS_CC_END
