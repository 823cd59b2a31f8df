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
#include "platform/CCGL.h"
#include "platform/CCClock.h"
#include "platform/CCManualClock.h"
#include "platform/CCTime.h"
#include "platform/CCThread.h"
#include "platform/CCApplicationProtocol.h"
#include "platform/CCPlatformEventListener.h"
#include "platform/CCPlatformBackend.h"
#include "platform/CCEGLViewProtocol.h"
#include "platform/CCAccelerometerDelegate.h"
#include "platform/linux/CCApplication.h"
#include "platform/linux/CCDirectorCaller.h"
#include "platform/linux/CCDevice.h"
#include "platform/linux/CCSDLBackend.h"
#include "platform/linux/CCEGLView.h"
#include "platform/linux/CCAccelerometer.h"
#include "platform/linux/AccelerometerDispatcher.h"

// shaders and the GL state cache
#include "shaders/ccShaders.h"
#include "shaders/ccGLStateCache.h"
#include "shaders/CCGLProgram.h"
#include "shaders/CCShaderCache.h"

// touches
#include "touch_dispatcher/CCTouch.h"
#include "touch_dispatcher/EGLTouchDelegate.h"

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
#include "include/CCTypeInfo.h"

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
#include "include/CCProtocols.h"

// actions
#include "actions/CCAction.h"
#include "actions/CCFiniteTimeAction.h"
#include "actions/CCActionInterval.h"
#include "actions/CCActionInstant.h"
#include "actions/CCActionManager.h"
#include "actions/CCActionEase.h"
#include "actions/CCActionCamera.h"
#include "actions/CCActionCatmullRom.h"
#include "actions/CCActionTween.h"

// effects
#include "effects/CCGridBase.h"

// the director, input, scenes and drawing primitives
#include "CCDisplayLinkDirector.h"
#include "CCDrawingPrimitives.h"
#include "actions/CCPointArray.h"
#include "touch_dispatcher/CCTouchDelegateProtocol.h"
#include "touch_dispatcher/CCTouchHandler.h"
#include "touch_dispatcher/CCStandardTouchHandler.h"
#include "touch_dispatcher/CCTargetedTouchHandler.h"
#include "touch_dispatcher/CCTouchDispatcher.h"
#include "keypad_dispatcher/CCKeypadDelegate.h"
#include "keypad_dispatcher/CCKeypadHandler.h"
#include "keypad_dispatcher/CCKeypadDispatcher.h"
#include "layers_scenes_transitions_nodes/CCScene.h"
#include "layers_scenes_transitions_nodes/CCLayer.h"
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

// atlas node and labels
#include "base_nodes/CCAtlasNode.h"
#include "label_nodes/CCLabelAtlas.h"
#include "label_nodes/CCBMFontConfiguration.h"
#include "label_nodes/CCLabelBMFont.h"
#include "label_nodes/CCLabelTTF.h"

// render texture, progress timer, motion streak, parallax
#include "actions/CCActionProgressTimer.h"
#include "misc_nodes/CCRenderTexture.h"
#include "misc_nodes/CCProgressTimer.h"
#include "misc_nodes/CCMotionStreak.h"
#include "tileMap_parallax_nodes/CCParallaxNode.h"

// colour layers, menus and text input
#include "layers_scenes_transitions_nodes/CCLayerColor.h"
#include "layers_scenes_transitions_nodes/CCLayerGradient.h"
#include "layers_scenes_transitions_nodes/CCLayerMultiplex.h"
#include "menu_nodes/CCMenuItem.h"
#include "menu_nodes/CCMenuItemLabel.h"
#include "menu_nodes/CCMenuItemAtlasFont.h"
#include "menu_nodes/CCMenuItemFont.h"
#include "menu_nodes/CCMenuItemSprite.h"
#include "menu_nodes/CCMenuItemImage.h"
#include "menu_nodes/CCMenuItemToggle.h"
#include "menu_nodes/CCMenu.h"
#include "text_input_node/CCIMEDelegate.h"
#include "text_input_node/CCIMEDispatcher.h"
#include "text_input_node/CCTextFieldTTF.h"

#endif
