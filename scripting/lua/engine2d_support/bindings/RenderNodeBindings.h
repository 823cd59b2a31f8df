#ifndef TARVEX_BINDINGS_RENDER_NODE_BINDINGS_H
#define TARVEX_BINDINGS_RENDER_NODE_BINDINGS_H

#include "CCPlatformMacros.h"

// Helpers of the render texture, progress timer, motion streak, animation,
// parallax and progress-action rows.

NS_CC_BEGIN
class CCArray;
class CCObject;
namespace bind {

// The script's delete of an object it made with new: gives up the script's
// reference (what a collector does), so that an engine container that took
// the object meanwhile keeps it. An object whose every reference is a
// pending autorelease (a create result) is not the script's to give up:
// that is refused with a log line rather than released twice.
void deleteScriptObject(CCObject* pObject);

// Whether every element of the array is an animation frame (null passes:
// the rows that take null check it themselves).
bool isAnimationFrameArray(CCArray* pArray);

// A pixel format value of the engine other than A8 (render textures of
// other formats that GL cannot draw into are refused by the engine itself).
bool isRenderTextureFormat(int format);

} // namespace bind
NS_CC_END

#endif
