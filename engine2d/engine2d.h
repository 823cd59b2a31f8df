#ifndef ENGINE2D_H
#define ENGINE2D_H

// Every public header of the engine.

// platform
#include "platform/CCPlatformMacros.h"
#include "platform/CCCommon.h"
#include "platform/CCFileSystemInterface.h"
#include "platform/CCFileUtils.h"
#include "platform/CCSAXParser.h"
#include "platform/CCImage.h"

// cocoa
#include "cocoa/CCObject.h"
#include "cocoa/CCAutoreleasePool.h"
#include "cocoa/CCArray.h"
#include "cocoa/CCSet.h"
#include "cocoa/CCGeometry.h"
#include "cocoa/CCAffineTransform.h"
#include "cocoa/CCString.h"
#include "cocoa/CCInteger.h"
#include "cocoa/CCBool.h"
#include "cocoa/CCFloat.h"
#include "cocoa/CCDouble.h"
#include "cocoa/CCDictionary.h"

// records
#include "include/ccTypes.h"

// support
#include "support/data_support/ccCArray.h"
#include "support/CCPointExtension.h"
#include "support/CCVertex.h"
#include "support/TransformUtils.h"
#include "support/ccUtils.h"
#include "support/CCNotificationCenter.h"
#include "support/base64.h"
#include "support/zip_support/ZipUtils.h"
#include "support/image_support/TGAlib.h"
#include "support/user_default/CCUserDefault.h"

// matrix maths and the matrix stacks
#include "kazmath/kazmath.h"
#include "kazmath/GL/mat4stack.h"
#include "kazmath/GL/matrix.h"

// script support
#include "script_support/CCScriptSupport.h"

// director, scheduler, camera and GL configuration
#include "CCDirector.h"
#include "CCTimer.h"
#include "CCScheduler.h"
#include "CCCamera.h"
#include "CCConfiguration.h"

// nodes
#include "base_nodes/CCNode.h"

// actions
#include "actions/CCAction.h"
#include "actions/CCFiniteTimeAction.h"
#include "actions/CCActionInterval.h"
#include "actions/CCActionInstant.h"
#include "actions/CCActionManager.h"

// effects
#include "effects/CCGridBase.h"

// textures
#include "include/CCProtocols.h"
#include "platform/CCGLExtensions.h"
#include "textures/CCTexture2D.h"
#include "textures/CCTexturePVR.h"
#include "textures/CCTextureAtlas.h"
#include "textures/CCTextureCache.h"

// sprites, sprite frames and animations
#include "sprite_nodes/CCSprite.h"
#include "sprite_nodes/CCSpriteFrame.h"
#include "sprite_nodes/CCSpriteFrameCache.h"
#include "sprite_nodes/CCSpriteBatchNode.h"
#include "sprite_nodes/CCAnimationFrame.h"
#include "sprite_nodes/CCAnimation.h"
#include "sprite_nodes/CCAnimationCache.h"

#endif
