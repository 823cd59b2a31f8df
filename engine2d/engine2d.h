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
#include "actions/CCActionGrid.h"
#include "actions/CCActionGrid3D.h"
#include "actions/CCActionTiledGrid.h"
#include "actions/CCActionPageTurn3D.h"

// effects
#include "effects/CCGridBase.h"
#include "effects/CCGrabber.h"
#include "effects/CCGrid3D.h"
#include "effects/CCTiledGrid3D.h"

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
#include "layers_scenes_transitions_nodes/CCTransition.h"
#include "layers_scenes_transitions_nodes/CCTransitionPageTurn.h"
#include "layers_scenes_transitions_nodes/CCTransitionProgress.h"

// textures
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

// TMX tile maps
#include "tileMap_parallax_nodes/CCTMXTypes.h"
#include "tileMap_parallax_nodes/CCTMXTilesetInfo.h"
#include "tileMap_parallax_nodes/CCTMXLayerInfo.h"
#include "tileMap_parallax_nodes/CCTMXObjectGroup.h"
#include "tileMap_parallax_nodes/CCTMXMapInfo.h"
#include "tileMap_parallax_nodes/CCTMXLayer.h"
#include "tileMap_parallax_nodes/CCTMXTiledMap.h"

// particle systems
#include "particle_nodes/CCParticleSystem.h"
#include "particle_nodes/CCParticleSystemQuad.h"
#include "particle_nodes/CCParticleBatchNode.h"
#include "particle_nodes/CCParticleFire.h"
#include "particle_nodes/CCParticleFireworks.h"
#include "particle_nodes/CCParticleSun.h"
#include "particle_nodes/CCParticleGalaxy.h"
#include "particle_nodes/CCParticleFlower.h"
#include "particle_nodes/CCParticleMeteor.h"
#include "particle_nodes/CCParticleSpiral.h"
#include "particle_nodes/CCParticleExplosion.h"
#include "particle_nodes/CCParticleSmoke.h"
#include "particle_nodes/CCParticleSnow.h"
#include "particle_nodes/CCParticleRain.h"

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
#include "tileMap_parallax_nodes/CCTileMapAtlas.h"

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
