#ifndef ENGINE2D_H
#define ENGINE2D_H

// Every public header of the engine.

// platform
#include "platform/CCPlatformMacros.h"
#include "platform/CCCommon.h"

// cocoa
#include "cocoa/CCObject.h"
#include "cocoa/CCAutoreleasePool.h"
#include "cocoa/CCArray.h"
#include "cocoa/CCSet.h"
#include "cocoa/CCString.h"
#include "cocoa/CCInteger.h"
#include "cocoa/CCBool.h"
#include "cocoa/CCFloat.h"
#include "cocoa/CCDouble.h"
#include "cocoa/CCDictionary.h"

// support
#include "support/data_support/ccCArray.h"
#include "support/CCNotificationCenter.h"

// script support
#include "script_support/CCScriptSupport.h"

#endif
