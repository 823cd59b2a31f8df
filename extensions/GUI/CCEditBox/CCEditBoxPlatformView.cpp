/*
 * Records view slides and the last will-show notice in file-level state that all edit boxes share,
 * so that the notice can be replayed later.
 */
#include "CCEditBoxPlatformView.h"

#include <algorithm>

#include "CCEGLView.h"
#include "CCIMEDispatcher.h"

NS_CC_EXT_BEGIN

namespace {

float s_fShift = 0;
float s_fDuration = 0;
int s_nSlides = 0;
bool s_bHasWillShow = false;
CCIMEKeyboardNotificationInfo s_willShow;

} // namespace

void CCEditBoxPlatformView::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    // At a scale y of 2, a distance of 30 gives a shift of 60, and -30 gives 0.
    s_fShift = std::max(0.0f, distance) * CCEGLView::sharedOpenGLView()->getScaleY();
    s_fDuration = duration;
    s_nSlides++;
}

void CCEditBoxPlatformView::doAnimationWhenAnotherEditBeClicked()
{
    if (s_bHasWillShow) {
        // The copy stays the same even if a receiver notes a new notice while this one is being
        // sent.
        CCIMEKeyboardNotificationInfo info = s_willShow;
        CCIMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    }
}

void CCEditBoxPlatformView::noteKeyboardWillShow(const CCIMEKeyboardNotificationInfo& info)
{
    s_willShow = info;
    s_bHasWillShow = true;
}

float CCEditBoxPlatformView::viewShift()
{
    return s_fShift;
}

float CCEditBoxPlatformView::lastDuration()
{
    return s_fDuration;
}

int CCEditBoxPlatformView::slideCount()
{
    return s_nSlides;
}

void CCEditBoxPlatformView::reset()
{
    s_fShift = 0;
    s_fDuration = 0;
    s_nSlides = 0;
    // Lowering the flag is enough: the old notice stays stored but is no longer sent.
    s_bHasWillShow = false;
}

NS_CC_EXT_END
