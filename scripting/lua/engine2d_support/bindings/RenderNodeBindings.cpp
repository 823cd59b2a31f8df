/*
 * Guards script calls on engine objects: one function gives up a reference, the others test an
 * argument and change nothing.
 */
#include "RenderNodeBindings.h"

#include "CCAnimationFrame.h"
#include "CCArray.h"
#include "CCCommon.h"
#include "CCTexture2D.h"

NS_CC_BEGIN
namespace bind {

void deleteScriptObject(CCObject* pObject)
{
    if (!pObject) {
        return;
    }
    // A create result has count 1 with 1 autorelease pending, so it is refused; after a plain new,
    // 1 against 0 goes on to release.
    if (pObject->retainCount() <= pObject->autoreleaseCount()) {
        CCLog("delete: the object is held only by the autorelease pool; not released");
        return;
    }
    pObject->release();
}

bool isAnimationFrameArray(CCArray* pArray)
{
    if (!pArray) {
        return true;
    }
    for (unsigned int i = 0; i < pArray->count(); ++i) {
        // A null element fails the cast too.
        if (!dynamic_cast<CCAnimationFrame*>(pArray->objectAtIndex(i))) {
            return false;
        }
    }
    return true;
}

bool isRenderTextureFormat(int format)
{
    return format >= kCCTexture2DPixelFormat_RGBA8888 && format <= kCCTexture2DPixelFormat_PVRTC2
           && format != kCCTexture2DPixelFormat_A8;
}

} // namespace bind
NS_CC_END
