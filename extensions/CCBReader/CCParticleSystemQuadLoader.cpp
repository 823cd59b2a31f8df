/*
 * Applies the particle properties of a layout file to a CCParticleSystemQuad. Each handler matches
 * the names it knows, calls the setter, and passes other names to CCNodeLoader. Settings that
 * belong to one emitter mode are checked against the system's current mode, so "emitterMode" has
 * to be handled before them; a value that comes while the other mode is set is logged and dropped,
 * not kept for later. Values with a variance come as pairs, base first.
 */
#include "CCParticleSystemQuadLoader.h"

NS_CC_EXT_BEGIN

// The emitter-mode properties of a layout file only apply in their mode: a
// file that sets them in the other mode gets a log line instead of reaching
// the particle system's mode check.
static bool inMode(CCParticleSystem* pSystem, int nMode, CCString* pPropertyName)
{
    // Compares with the mode at this moment. If the system is in radius mode and "gravity"
    // arrives, the test fails, the line is logged, and the caller skips the setter.
    if (pSystem->getEmitterMode() == nMode) {
        return true;
    }
    CCLog("CCBReader: particle property %s needs emitter mode %d", pPropertyName->getCString(), nMode);
    return false;
}

void CCParticleSystemQuadLoader::onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent,
                                                                CCString* pPropertyName, int pIntegerLabeled,
                                                                CCBReader* pCCBReader)
{
    if (PROPERTY_IS("emitterMode")) {
        // Just the two known modes are let through. With another number the system keeps the mode
        // it has, and later mode checks go by that one.
        if (pIntegerLabeled == kCCParticleModeGravity || pIntegerLabeled == kCCParticleModeRadius) {
            static_cast<CCParticleSystemQuad*>(pNode)->setEmitterMode(pIntegerLabeled);
        } else {
            CCLog("CCBReader: emitter mode %d out of range", pIntegerLabeled);
        }
    } else {
        CCNodeLoader::onHandlePropTypeIntegerLabeled(pNode, pParent, pPropertyName, pIntegerLabeled, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                       CCPoint pPoint, CCBReader* pCCBReader)
{
    // The cast is unchecked and relies on createCCNode of this loader having made the node.
    CCParticleSystemQuad* pSystem = static_cast<CCParticleSystemQuad*>(pNode);
    // The position variance applies in both modes, so it skips the mode check that gravity needs.
    if (PROPERTY_IS("posVar")) {
        pSystem->setPosVar(pPoint);
    } else if (PROPERTY_IS("gravity")) {
        if (inMode(pSystem, kCCParticleModeGravity, pPropertyName)) pSystem->setGravity(pPoint);
    } else {
        CCNodeLoader::onHandlePropTypePoint(pNode, pParent, pPropertyName, pPoint, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                       float pFloat, CCBReader* pCCBReader)
{
    CCParticleSystemQuad* pSystem = static_cast<CCParticleSystemQuad*>(pNode);
    // Rate and duration do not depend on the mode and are handed on without a range check.
    if (PROPERTY_IS("emissionRate")) {
        pSystem->setEmissionRate(pFloat);
    } else if (PROPERTY_IS("duration")) {
        pSystem->setDuration(pFloat);
    } else {
        CCNodeLoader::onHandlePropTypeFloat(pNode, pParent, pPropertyName, pFloat, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypeInteger(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                         int pInteger, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("totalParticles")) {
        // A negative count would become a huge unsigned one.
        if (pInteger < 0) {
            CCLog("CCBReader: totalParticles %d out of range", pInteger);
        } else {
            // Zero and above reach the cast, which then keeps the value. Without the test, -1
            // would become 4294967295 where unsigned int has 32 bits.
            static_cast<CCParticleSystemQuad*>(pNode)->setTotalParticles((unsigned int)pInteger);
        }
    } else {
        CCNodeLoader::onHandlePropTypeInteger(pNode, pParent, pPropertyName, pInteger, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypeFloatVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                          float* pFloatVar, CCBReader* pCCBReader)
{
    // One pointer type for the whole table, so each setter listed must take a single float and
    // return void.
    typedef void (CCParticleSystem::*Setter)(float);
    // One float property with its variance: the name in the file, the mode it needs, and the two
    // setters to call.
    struct Row
    {
        const char* name;
        int mode;  // -1: any mode
        Setter value;
        Setter variance;
    };
    // Built once and shared by all calls. A new float pair needs just a new row, with a name not
    // yet in the table, because the search stops at the first match. Mode-bound properties must
    // carry their mode here, or their setters would be called in the wrong one.
    static const Row rows[] = {
        {"life", -1, &CCParticleSystem::setLife, &CCParticleSystem::setLifeVar},
        {"startSize", -1, &CCParticleSystem::setStartSize, &CCParticleSystem::setStartSizeVar},
        {"endSize", -1, &CCParticleSystem::setEndSize, &CCParticleSystem::setEndSizeVar},
        {"startSpin", -1, &CCParticleSystem::setStartSpin, &CCParticleSystem::setStartSpinVar},
        {"endSpin", -1, &CCParticleSystem::setEndSpin, &CCParticleSystem::setEndSpinVar},
        {"angle", -1, &CCParticleSystem::setAngle, &CCParticleSystem::setAngleVar},
        {"speed", kCCParticleModeGravity, &CCParticleSystem::setSpeed, &CCParticleSystem::setSpeedVar},
        {"tangentialAccel", kCCParticleModeGravity, &CCParticleSystem::setTangentialAccel,
         &CCParticleSystem::setTangentialAccelVar},
        {"radialAccel", kCCParticleModeGravity, &CCParticleSystem::setRadialAccel,
         &CCParticleSystem::setRadialAccelVar},
        {"startRadius", kCCParticleModeRadius, &CCParticleSystem::setStartRadius,
         &CCParticleSystem::setStartRadiusVar},
        {"endRadius", kCCParticleModeRadius, &CCParticleSystem::setEndRadius, &CCParticleSystem::setEndRadiusVar},
        {"rotatePerSecond", kCCParticleModeRadius, &CCParticleSystem::setRotatePerSecond,
         &CCParticleSystem::setRotatePerSecondVar},
    };
    CCParticleSystemQuad* pSystem = static_cast<CCParticleSystemQuad*>(pNode);
    // Stays NULL when no row matches, which sends the property to the base handler below.
    const Row* pRow = NULL;
    for (const Row& row : rows) {
        if (PROPERTY_IS(row.name)) {
            pRow = &row;
            break;
        }
    }
    if (pRow) {
        // The sign test comes first, so rows marked -1 never reach inMode and log nothing. For
        // example, "speed" with the pair 100 and 20 gives setSpeed(100) and setSpeedVar(20) in
        // gravity mode; in radius mode neither is called.
        if (pRow->mode < 0 || inMode(pSystem, pRow->mode, pPropertyName)) {
            (pSystem->*(pRow->value))(pFloatVar[0]);
            (pSystem->*(pRow->variance))(pFloatVar[1]);
        }
        // Returns even when the mode check refused the value: the name is known, so the base must
        // not treat it as one it should handle.
        return;
    }
    CCNodeLoader::onHandlePropTypeFloatVar(pNode, pParent, pPropertyName, pFloatVar, pCCBReader);
}

void CCParticleSystemQuadLoader::onHandlePropTypeColor4FVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                            ccColor4F* pCCColor4FVar, CCBReader* pCCBReader)
{
    CCParticleSystemQuad* pSystem = static_cast<CCParticleSystemQuad*>(pNode);
    if (PROPERTY_IS("startColor")) {
        // Element 0 is the colour itself and element 1 the variance around it, the same order as
        // in the float pairs.
        pSystem->setStartColor(pCCColor4FVar[0]);
        pSystem->setStartColorVar(pCCColor4FVar[1]);
    } else if (PROPERTY_IS("endColor")) {
        pSystem->setEndColor(pCCColor4FVar[0]);
        pSystem->setEndColorVar(pCCColor4FVar[1]);
    } else {
        CCNodeLoader::onHandlePropTypeColor4FVar(pNode, pParent, pPropertyName, pCCColor4FVar, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("blendFunc")) {
        static_cast<CCParticleSystemQuad*>(pNode)->setBlendFunc(pCCBlendFunc);
    } else {
        CCNodeLoader::onHandlePropTypeBlendFunc(pNode, pParent, pPropertyName, pCCBlendFunc, pCCBReader);
    }
}

void CCParticleSystemQuadLoader::onHandlePropTypeTexture(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                         CCTexture2D* pCCTexture2D, CCBReader* pCCBReader)
{
    if (PROPERTY_IS("texture")) {
        // A null texture leaves the system's current one in place. The name still counts as
        // handled and does not go to the base.
        if (pCCTexture2D) {
            static_cast<CCParticleSystemQuad*>(pNode)->setTexture(pCCTexture2D);
        }
    } else {
        CCNodeLoader::onHandlePropTypeTexture(pNode, pParent, pPropertyName, pCCTexture2D, pCCBReader);
    }
}

NS_CC_EXT_END
