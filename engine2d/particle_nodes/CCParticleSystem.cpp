/*
 * Simulates a particle emitter on the CPU and leaves the drawing to derived systems. Settings come
 * from setters or from a property list, and an init call allocates the particle array and
 * schedules update. Each update first emits newborns, which initParticle fills from the settings
 * plus random variance, then walks the live particles, moving or removing them and handing each
 * survivor to updateQuadWithParticle. Live particles stay packed at the front of the array; that
 * packing, the live count and, under a batch node, each particle's quad number have to stay in
 * step.
 */
#include "CCParticleSystem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <string>

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCFileRead.h"
#include "CCFileUtils.h"
#include "CCImage.h"
#include "CCParticleBatchNode.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ZipUtils.h"
#include "base64.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

static const float kDegreesToRadians = 0.017453292f;

static float libraryRandom()
{
    // rand() lies in [0, 2^31): scaled to [0, 1), then to [-1, 1].
    return 2.0f * ((float)rand() * (1.0f / 2147483648.0f)) - 1.0f;
}

// Shared by all particle systems, so replacing it changes the draws of systems that are already
// running.
static CCParticleSystem::RandomFunction s_random = libraryRandom;

// NULL restores the library source. The pointer is therefore never null, and randomMinus1To1 calls
// it without a check.
void CCParticleSystem::setRandomFunction(RandomFunction fn)
{
    s_random = fn ? fn : libraryRandom;
}

float CCParticleSystem::randomMinus1To1()
{
    return s_random();
}

void ccParticleDiscard(CCParticleSystem* system)
{
    // The update may have been scheduled, and the system retained by the
    // scheduler, before the init failed. Inside a scheduler tick the entry
    // goes at the end of the tick, which then drops the last reference.
    system->unscheduleUpdate();
    // Gives up the reference that came from new, so the caller must not touch the system
    // afterwards.
    system->release();
}

// The default pair stands for "nothing special chosen": updateBlendFunc may replace it to suit the
// texture, while other pairs are kept.
static inline bool isDefaultBlend(const ccBlendFunc& b)
{
    return b.src == CC_BLEND_SRC && b.dst == CC_BLEND_DST;
}

static inline float clampf01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Leaves a system without an array: the total is 0 and the emission rate is 0, so nothing is
// emitted until an init and a rate are given. The NULL array also lets the first
// initWithTotalParticles free it harmlessly.
CCParticleSystem::CCParticleSystem()
: m_fElapsed(0)
, m_tGravity(CCPointZero)
, m_fSpeed(0)
, m_fSpeedVar(0)
, m_fTangentialAccel(0)
, m_fTangentialAccelVar(0)
, m_fRadialAccel(0)
, m_fRadialAccelVar(0)
, m_fStartRadius(0)
, m_fStartRadiusVar(0)
, m_fEndRadius(0)
, m_fEndRadiusVar(0)
, m_fRotatePerSecond(0)
, m_fRotatePerSecondVar(0)
, m_pParticles(NULL)
, m_fEmitCounter(0)
, m_uParticleIdx(0)
, m_pBatchNode(NULL)
, m_uAtlasIndex(0)
, m_uBatchMove(0)
, m_uAllocatedParticles(0)
, m_bIsActive(true)
, m_uParticleCount(0)
, m_fDuration(0)
, m_tSourcePosition(CCPointZero)
, m_tPosVar(CCPointZero)
, m_fLife(0)
, m_fLifeVar(0)
, m_fAngle(0)
, m_fAngleVar(0)
, m_fStartSize(0)
, m_fStartSizeVar(0)
, m_fEndSize(0)
, m_fEndSizeVar(0)
, m_fStartSpin(0)
, m_fStartSpinVar(0)
, m_fEndSpin(0)
, m_fEndSpinVar(0)
, m_fEmissionRate(0)
, m_uTotalParticles(0)
, m_pTexture(NULL)
, m_bOpacityModifyRGB(false)
, m_ePositionType(kCCPositionTypeFree)
, m_bIsAutoRemoveOnFinish(false)
, m_nEmitterMode(kCCParticleModeGravity)
{
    m_tStartColor = m_tStartColorVar = m_tEndColor = m_tEndColorVar = ccc4f(0, 0, 0, 0);
    m_tBlendFunc.src = CC_BLEND_SRC;
    m_tBlendFunc.dst = CC_BLEND_DST;
}

// The batch node is not released here because setBatchNode stores it without retaining it.
CCParticleSystem::~CCParticleSystem()
{
    unscheduleUpdate();
    free(m_pParticles);
    CC_SAFE_RELEASE(m_pTexture);
}

CCParticleSystem* CCParticleSystem::create(const char* plistFile)
{
    return ccParticleFromFile<CCParticleSystem>(plistFile);
}

bool CCParticleSystem::init()
{
    return initWithTotalParticles(150);
}

// Resolves the path, makes sure the file is there, loads it as a dictionary and passes that to
// initWithDictionary. The resolved path is kept in m_sPlistFile, since loadTexture finds the
// picture relative to it and may use it as a cache key.
bool CCParticleSystem::initWithFile(const char* plistFile)
{
    if (plistFile == NULL) {
        CCLog("CCParticleSystem: no particle file given");
        return false;
    }
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    m_sPlistFile = files->fullPathFromRelativePath(plistFile);
    const CCPathState there = ccPathState(m_sPlistFile.c_str(), true);
    // Unknown is kept apart from absent: here the check itself failed and errno says why, so it
    // must be read before other calls can change it.
    if (there == kCCPathUnknown) {
        CCLog("CCParticleSystem: the particle file %s cannot be read: %s", m_sPlistFile.c_str(), strerror(errno));
        return false;
    }
    if (there == kCCPathAbsent) {
        // A missing list would read as an empty one and fail later for want
        // of a texture: name the file and the places it was looked for.
        std::string where = m_sPlistFile;
        // A resolved path without a leading slash is relative, so the message spells out the
        // places under the resource root. With root "res/", directory "hd/" and file "fire.plist"
        // it names "res/hd/fire.plist and res/fire.plist".
        if (m_sPlistFile[0] != '/') {
            const std::string root = CCFileUtils::getResourceRoot();
            const std::string dir = files->getResourceDirectory();
            where = root + dir + plistFile;
            if (!dir.empty()) {
                where += " and " + root + plistFile;
            }
        }
        CCLog("CCParticleSystem: the particle file %s was not found (looked for %s); check the name and the "
              "resource root",
              plistFile, where.c_str());
        return false;
    }
    CCDictionary* dict = CCDictionary::createWithContentsOfFileThreadSafe(m_sPlistFile.c_str());
    if (dict == NULL) {
        CCLog("CCParticleSystem: could not read the particle file %s", plistFile);
        return false;
    }
    bool bRet;
    // The dictionary belongs to this method and is released by hand, so an exception has to be
    // caught, the dictionary released and the exception passed on; otherwise it would leak.
    try {
        bRet = initWithDictionary(dict);
    } catch (...) {
        dict->release();
        throw;
    }
    dict->release();
    return bRet;
}

// Uses the result of valueForKey without a null check, so it relies on getting a string object
// even for a key the file does not have.
static float floatFor(CCDictionary* dict, const char* key)
{
    return dict->valueForKey(key)->floatValue();
}

// Allocates the particles first, then copies the settings, then loads the texture. A false return
// can come after the update has been scheduled and part of the fields filled, so a failed system
// is to be discarded, as ccParticleDiscard does, not used.
bool CCParticleSystem::initWithDictionary(CCDictionary* dict)
{
    if (dict == NULL) {
        return false;
    }
    int maxParticles = dict->valueForKey("maxParticles")->intValue();
    // Checked before the cast: -1 would turn into 4294967295 as an unsigned count.
    if (maxParticles < 0) {
        CCLog("CCParticleSystem: invalid maxParticles %d", maxParticles);
        return false;
    }
    // Has to precede the reads below, because it resets the blend function and the emitter mode
    // and would wipe out what the file says.
    if (!this->initWithTotalParticles((unsigned int)maxParticles)) {
        return false;
    }

    m_fAngle = floatFor(dict, "angle");
    m_fAngleVar = floatFor(dict, "angleVariance");
    m_fDuration = floatFor(dict, "duration");

    // Stored directly, without updateBlendFunc. When loadTexture sets a new texture, setTexture
    // runs that method, and a default pair may still be changed to suit the texture's alpha.
    m_tBlendFunc.src = (GLenum)dict->valueForKey("blendFuncSource")->intValue();
    m_tBlendFunc.dst = (GLenum)dict->valueForKey("blendFuncDestination")->intValue();

    m_tStartColor.r = floatFor(dict, "startColorRed");
    m_tStartColor.g = floatFor(dict, "startColorGreen");
    m_tStartColor.b = floatFor(dict, "startColorBlue");
    m_tStartColor.a = floatFor(dict, "startColorAlpha");
    m_tStartColorVar.r = floatFor(dict, "startColorVarianceRed");
    m_tStartColorVar.g = floatFor(dict, "startColorVarianceGreen");
    m_tStartColorVar.b = floatFor(dict, "startColorVarianceBlue");
    m_tStartColorVar.a = floatFor(dict, "startColorVarianceAlpha");
    m_tEndColor.r = floatFor(dict, "finishColorRed");
    m_tEndColor.g = floatFor(dict, "finishColorGreen");
    m_tEndColor.b = floatFor(dict, "finishColorBlue");
    m_tEndColor.a = floatFor(dict, "finishColorAlpha");
    m_tEndColorVar.r = floatFor(dict, "finishColorVarianceRed");
    m_tEndColorVar.g = floatFor(dict, "finishColorVarianceGreen");
    m_tEndColorVar.b = floatFor(dict, "finishColorVarianceBlue");
    m_tEndColorVar.a = floatFor(dict, "finishColorVarianceAlpha");

    m_fStartSize = floatFor(dict, "startParticleSize");
    m_fStartSizeVar = floatFor(dict, "startParticleSizeVariance");
    m_fEndSize = floatFor(dict, "finishParticleSize");
    m_fEndSizeVar = floatFor(dict, "finishParticleSizeVariance");

    // The file's source position places the node; the emitter's own source
    // position stays where it was.
    float x = floatFor(dict, "sourcePositionx");
    float y = floatFor(dict, "sourcePositiony");
    this->setPosition(CCPoint(x, y));
    m_tPosVar.x = floatFor(dict, "sourcePositionVariancex");
    m_tPosVar.y = floatFor(dict, "sourcePositionVariancey");

    m_fStartSpin = floatFor(dict, "rotationStart");
    m_fStartSpinVar = floatFor(dict, "rotationStartVariance");
    m_fEndSpin = floatFor(dict, "rotationEnd");
    m_fEndSpinVar = floatFor(dict, "rotationEndVariance");

    // The mode decides which group of motion settings is read; the other group keeps the values it
    // had. An unknown mode fails the load.
    m_nEmitterMode = dict->valueForKey("emitterType")->intValue();
    if (m_nEmitterMode == kCCParticleModeGravity) {
        m_tGravity.x = floatFor(dict, "gravityx");
        m_tGravity.y = floatFor(dict, "gravityy");
        m_fSpeed = floatFor(dict, "speed");
        m_fSpeedVar = floatFor(dict, "speedVariance");
        m_fRadialAccel = floatFor(dict, "radialAcceleration");
        m_fRadialAccelVar = floatFor(dict, "radialAccelVariance");
        m_fTangentialAccel = floatFor(dict, "tangentialAcceleration");
        m_fTangentialAccelVar = floatFor(dict, "tangentialAccelVariance");
    } else if (m_nEmitterMode == kCCParticleModeRadius) {
        // The file's largest radius is where particles start and its smallest is where they end,
        // so they normally move inwards. The end radius gets no variance from the file.
        m_fStartRadius = floatFor(dict, "maxRadius");
        m_fStartRadiusVar = floatFor(dict, "maxRadiusVariance");
        m_fEndRadius = floatFor(dict, "minRadius");
        m_fEndRadiusVar = 0.0f;
        m_fRotatePerSecond = floatFor(dict, "rotatePerSecond");
        m_fRotatePerSecondVar = floatFor(dict, "rotatePerSecondVariance");
    } else {
        CCLog("CCParticleSystem: invalid emitterType %d in %s", m_nEmitterMode, m_sPlistFile.c_str());
        return false;
    }

    // The rate is chosen so that births balance deaths once the system is full: 100 particles with
    // a life of 2 seconds need 50 births per second.
    m_fLife = floatFor(dict, "particleLifespan");
    m_fLifeVar = floatFor(dict, "particleLifespanVariance");
    // No life means an infinite rate: the first update fills the system.
    // (No particles at all means no emission, not 0 / 0.)
    m_fEmissionRate = m_uTotalParticles ? (float)m_uTotalParticles / m_fLife : 0.0f;

    // A batched system draws with its batch node's texture.
    if (m_pBatchNode) {
        return true;
    }
    return loadTexture(dict);
}

// Tries the named picture first and, if that gives no texture, the data embedded in the file,
// which is base64 text around compressed image bytes. Success is judged by m_pTexture, so a
// texture the system already had is enough even when both sources fail.
bool CCParticleSystem::loadTexture(CCDictionary* dict)
{
    m_bOpacityModifyRGB = false;

    std::string textureName = dict->valueForKey("textureFileName")->getCString();
    std::string fullpath =
        CCFileUtils::sharedFileUtils()->fullPathFromRelativeFile(textureName.c_str(), m_sPlistFile.c_str());

    // A name that leads outside the game folders fails the whole load; the embedded data is not
    // tried in its place.
    if (!textureName.empty() && !CCFileUtils::isInsideGameFolders(fullpath, m_sPlistFile.c_str())) {
        return false;
    }

    CCTexture2D* texture = NULL;
    if (!textureName.empty()) {
        // A missing picture is no error worth an alert: the file may embed it.
        bool notify = CCFileUtils::isPopupNotify();
        // The popup flag is a shared setting, so it is saved, switched off for this one load and
        // put back.
        CCFileUtils::setPopupNotify(false);
        texture = CCTextureCache::sharedTextureCache()->addImage(fullpath.c_str());
        CCFileUtils::setPopupNotify(notify);
    }

    if (texture) {
        setTexture(texture);
    } else {
        std::string data = dict->valueForKey("textureImageData")->getCString();
        if (!data.empty()) {
            // Both buffers start as NULL so that the delete[] calls at the end are valid whichever
            // step failed.
            unsigned char* decoded = NULL;
            int decodedLen = base64Decode((unsigned char*)&data[0], (unsigned int)data.size(), &decoded);
            unsigned char* inflated = NULL;
            int inflatedLen = 0;
            bool noMemory = false;
            if (decoded && decodedLen > 0) {
                inflatedLen = ZipUtils::ccInflateMemory(decoded, (unsigned int)decodedLen, &inflated);
                // Read right after the call, before anything else can change errno. It separates a
                // lack of memory from damaged data, which get different messages.
                noMemory = inflated == NULL && errno == ENOMEM;
            }
            if (inflated && inflatedLen > 0) {
                CCImage* image = new CCImage();
                if (image->initWithImageData(inflated, inflatedLen)) {
                    // Without a file name the folder alone would be the key,
                    // shared by every such file in it: key by the list itself.
                    const char* key = textureName.empty() ? m_sPlistFile.c_str() : fullpath.c_str();
                    texture = CCTextureCache::sharedTextureCache()->addUIImage(image, key);
                    if (texture) {
                        setTexture(texture);
                    }
                } else {
                    CCLog("CCParticleSystem: the embedded texture of %s does not decode", m_sPlistFile.c_str());
                }
                image->release();
            } else if (noMemory) {
                CCLog("CCParticleSystem: not enough memory to inflate the embedded texture of %s",
                      m_sPlistFile.c_str());
            } else {
                CCLog("CCParticleSystem: the embedded texture data of %s does not inflate", m_sPlistFile.c_str());
            }
            delete[] decoded;
            delete[] inflated;
        }
    }

    if (m_pTexture == NULL) {
        CCLog("CCParticleSystem: no texture for %s", m_sPlistFile.c_str());
        return false;
    }
    return true;
}

// May be called again on a system already in use. It replaces the array and resets the blend
// function, position type, emitter mode and auto-removal, so those have to be set after this call.
// Sizes, colours, life and rate are left as they were.
bool CCParticleSystem::initWithTotalParticles(unsigned int numberOfParticles)
{
    // At least one element is requested because calloc may return NULL for a size of zero, which
    // would look like a lack of memory.
    tCCParticle* particles =
        (tCCParticle*)calloc(numberOfParticles ? numberOfParticles : 1, sizeof(tCCParticle));
    if (particles == NULL) {
        CCLog("CCParticleSystem: not enough memory for %u particles", numberOfParticles);
        return false;
    }
    // The old array is freed once the new one exists, so a failed allocation leaves the system as
    // it was.
    free(m_pParticles);
    m_pParticles = particles;
    m_uTotalParticles = numberOfParticles;
    m_uAllocatedParticles = numberOfParticles;
    // Particles are not carried over. The new array is zeroed, so the slots still counted as live
    // have no time left and are removed by the next update of a visible system.
    if (m_uParticleCount > numberOfParticles) {
        m_uParticleCount = numberOfParticles;
    }

    // Gives each slot its own quad, the same starting numbering as in setBatchNode. The zeroed
    // array would otherwise point all particles at quad 0.
    if (m_pBatchNode) {
        for (unsigned int i = 0; i < m_uTotalParticles; i++) {
            m_pParticles[i].atlasIndex = i;
        }
    }

    m_bIsActive = true;
    m_tBlendFunc.src = CC_BLEND_SRC;
    m_tBlendFunc.dst = CC_BLEND_DST;
    m_ePositionType = kCCPositionTypeFree;
    m_nEmitterMode = kCCParticleModeGravity;
    m_bIsAutoRemoveOnFinish = false;

    // The cocos2d scheduler runs lower priorities first, so the system updates after nodes at the
    // default priority 0 and sees the positions they set in the same frame.
    scheduleUpdateWithPriority(1);
    return true;
}

bool CCParticleSystem::addParticle()
{
    if (this->isFull()) {
        return false;
    }
    // The first free slot lies just behind the live particles. Its atlasIndex is already valid and
    // initParticle leaves it alone, so the newborn takes over the quad that belongs to the slot.
    tCCParticle* particle = &m_pParticles[m_uParticleCount];
    this->initParticle(particle);
    ++m_uParticleCount;
    return true;
}

// A change per second over the particle's life. A particle born with no
// life dies in its first update; its rates are 0 rather than infinite or
// NaN.
static inline float perSecond(float delta, float timeToLive)
{
    return timeToLive > 0.0f ? delta / timeToLive : 0.0f;
}

// Each drawn value is a base plus its variance times a random number from -1 to 1: a life of 3
// with variance 0.25 gives 2.75 to 3.25. End values are not stored but turned into changes per
// second, so settings changed later do not alter these values for particles already born.
void CCParticleSystem::initParticle(tCCParticle* particle)
{
    if (particle == NULL) {
        return;
    }
    // The draws follow a fixed order: a seeded source gives the same particles.
    particle->timeToLive = m_fLife + m_fLifeVar * randomMinus1To1();
    if (particle->timeToLive < 0.0f) {
        particle->timeToLive = 0.0f;
    }
    const float ttl = particle->timeToLive;

    particle->pos.x = m_tSourcePosition.x + m_tPosVar.x * randomMinus1To1();
    particle->pos.y = m_tSourcePosition.y + m_tPosVar.y * randomMinus1To1();

    // Both ends are clamped before the rate is taken, so the colour fades between displayable
    // values. In the explosion preset red is 0.7 with variance 0.5, which reaches 1.2 and is cut
    // to 1.
    ccColor4F start;
    start.r = clampf01(m_tStartColor.r + m_tStartColorVar.r * randomMinus1To1());
    start.g = clampf01(m_tStartColor.g + m_tStartColorVar.g * randomMinus1To1());
    start.b = clampf01(m_tStartColor.b + m_tStartColorVar.b * randomMinus1To1());
    start.a = clampf01(m_tStartColor.a + m_tStartColorVar.a * randomMinus1To1());
    ccColor4F end;
    end.r = clampf01(m_tEndColor.r + m_tEndColorVar.r * randomMinus1To1());
    end.g = clampf01(m_tEndColor.g + m_tEndColorVar.g * randomMinus1To1());
    end.b = clampf01(m_tEndColor.b + m_tEndColorVar.b * randomMinus1To1());
    end.a = clampf01(m_tEndColor.a + m_tEndColorVar.a * randomMinus1To1());
    particle->color = start;
    particle->deltaColor.r = perSecond(end.r - start.r, ttl);
    particle->deltaColor.g = perSecond(end.g - start.g, ttl);
    particle->deltaColor.b = perSecond(end.b - start.b, ttl);
    particle->deltaColor.a = perSecond(end.a - start.a, ttl);

    float startS = m_fStartSize + m_fStartSizeVar * randomMinus1To1();
    if (startS < 0.0f) {
        startS = 0.0f;
    }
    particle->size = startS;
    // The marker value means the size stays constant. No end size is drawn then, so choosing it
    // also shifts the later values of a seeded random source.
    if (m_fEndSize == (float)kCCParticleStartSizeEqualToEndSize) {
        particle->deltaSize = 0.0f;
    } else {
        float endS = m_fEndSize + m_fEndSizeVar * randomMinus1To1();
        if (endS < 0.0f) {
            endS = 0.0f;
        }
        particle->deltaSize = perSecond(endS - startS, ttl);
    }

    float startA = m_fStartSpin + m_fStartSpinVar * randomMinus1To1();
    float endA = m_fEndSpin + m_fEndSpinVar * randomMinus1To1();
    particle->rotation = startA;
    particle->deltaRotation = perSecond(endA - startA, ttl);

    // Records where the emitter was at birth, so update can subtract the emitter's movement since
    // then. Free particles use the world position, relative ones the position within the parent.
    // Other types leave startPos alone, and update does not read it for them.
    if (m_ePositionType == kCCPositionTypeFree) {
        CCPoint world = this->convertToWorldSpace(CCPointZero);
        particle->startPos = vertex2(world.x, world.y);
    } else if (m_ePositionType == kCCPositionTypeRelative) {
        particle->startPos = vertex2(m_obPosition.x, m_obPosition.y);
    }

    float a = (m_fAngle + m_fAngleVar * randomMinus1To1()) * kDegreesToRadians;

    if (m_nEmitterMode == kCCParticleModeGravity) {
        float s = m_fSpeed + m_fSpeedVar * randomMinus1To1();
        // Splits speed and angle into a velocity: 60 at 90 degrees becomes about (0, 60), which is
        // straight up.
        particle->modeA.dir = vertex2(cosf(a) * s, sinf(a) * s);
        particle->modeA.radialAccel = m_fRadialAccel + m_fRadialAccelVar * randomMinus1To1();
        particle->modeA.tangentialAccel = m_fTangentialAccel + m_fTangentialAccelVar * randomMinus1To1();
    } else {
        float startRadius = m_fStartRadius + m_fStartRadiusVar * randomMinus1To1();
        float endRadius = m_fEndRadius + m_fEndRadiusVar * randomMinus1To1();
        particle->modeB.radius = startRadius;
        // The marker keeps the radius constant. Unlike the end size, the end radius has been drawn
        // by now, so the random sequence is the same either way.
        if (m_fEndRadius == (float)kCCParticleStartRadiusEqualToEndRadius) {
            particle->modeB.deltaRadius = 0.0f;
        } else {
            particle->modeB.deltaRadius = perSecond(endRadius - startRadius, ttl);
        }
        particle->modeB.angle = a;
        // Holds radians per second despite its name, because update adds it to an angle in
        // radians.
        particle->modeB.degreesPerSecond =
            (m_fRotatePerSecond + m_fRotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

// Ends emission while live particles go on until their time runs out. Clearing the counter
// discards saved-up time, so it cannot cause births if the system is started again.
void CCParticleSystem::stopSystem()
{
    m_bIsActive = false;
    m_fElapsed = m_fDuration;
    m_fEmitCounter = 0;
}

// Restarts emission and marks the live particles as expired instead of dropping the count. They
// leave through the normal removal in update, which also disables their quads in a batch. Until
// then they still occupy their slots.
void CCParticleSystem::resetSystem()
{
    m_bIsActive = true;
    m_fElapsed = 0;
    for (m_uParticleIdx = 0; m_uParticleIdx < m_uParticleCount; ++m_uParticleIdx) {
        m_pParticles[m_uParticleIdx].timeToLive = 0;
    }
}

bool CCParticleSystem::isFull()
{
    // At or above: a total lowered below the live count must not let
    // addParticle write past the array.
    return m_uParticleCount >= m_uTotalParticles;
}

// Hook for derived systems, called by update once for each surviving particle with the position to
// draw it at. The base class draws nothing.
void CCParticleSystem::updateQuadWithParticle(tCCParticle* particle, const CCPoint& newPosition)
{
    CC_UNUSED_PARAM(particle);
    CC_UNUSED_PARAM(newPosition);
}

// Hook that runs after the particle walk of a system that is not batched.
void CCParticleSystem::postStep()
{
}

// Emits first and walks second, so newborns are moved by the full dt in the step that creates
// them. The walk removes expired particles as it goes, which is why the index advances only past
// survivors.
void CCParticleSystem::update(float dt)
{
    if (m_bIsActive && m_fEmissionRate != 0.0f) {
        // Despite its name this is the number of seconds per particle. At 50 per second it is
        // 0.02: a step of 0.05 from an empty counter gives two births and carries about 0.01 over
        // to the next step.
        float rate = 1.0f / m_fEmissionRate;
        // A full system does not save up time: no burst when room frees up.
        if (m_uParticleCount < m_uTotalParticles) {
            m_fEmitCounter += dt;
        }
        while (m_uParticleCount < m_uTotalParticles && m_fEmitCounter > rate) {
            this->addParticle();
            m_fEmitCounter -= rate;
        }
        m_fElapsed += dt;
        // The elapsed time advances only while the system is active and its rate is not zero, so
        // with a rate of 0 the duration never runs out.
        if (m_fDuration != (float)kCCParticleDurationInfinity && m_fDuration < m_fElapsed) {
            this->stopSystem();
        }
    }

    m_uParticleIdx = 0;

    float currentX = 0.0f;
    float currentY = 0.0f;
    if (m_ePositionType == kCCPositionTypeFree) {
        CCPoint world = this->convertToWorldSpace(CCPointZero);
        currentX = world.x;
        currentY = world.y;
    } else if (m_ePositionType == kCCPositionTypeRelative) {
        currentX = m_obPosition.x;
        currentY = m_obPosition.y;
    }

    // One point for the whole walk: points are full objects.
    CCPoint newPos;
    // A hidden system freezes its particles: they neither age nor move. Emission and duration
    // above carry on, so it may fill up while hidden.
    if (m_bVisible) {
        while (m_uParticleIdx < m_uParticleCount) {
            tCCParticle* p = &m_pParticles[m_uParticleIdx];
            p->timeToLive -= dt;

            if (p->timeToLive > 0) {
                if (m_nEmitterMode == kCCParticleModeGravity) {
                    // No radial direction at the origin itself.
                    float radialX = 0.0f;
                    float radialY = 0.0f;
                    if (p->pos.x || p->pos.y) {
                        const float inv = 1.0f / sqrtf(p->pos.x * p->pos.x + p->pos.y * p->pos.y);
                        radialX = p->pos.x * inv;
                        radialY = p->pos.y * inv;
                    }
                    // The tangent is the radial direction turned a quarter counter-clockwise: at
                    // (3, 4) the radial direction is (0.6, 0.8) and the tangent (-0.8, 0.6). It is
                    // computed before the radial values are overwritten with their acceleration.
                    const float tangentialX = -radialY * p->modeA.tangentialAccel;
                    const float tangentialY = radialX * p->modeA.tangentialAccel;
                    radialX *= p->modeA.radialAccel;
                    radialY *= p->modeA.radialAccel;
                    const float accelX = (radialX + tangentialX + m_tGravity.x) * dt;
                    const float accelY = (radialY + tangentialY + m_tGravity.y) * dt;
                    // Velocity is updated before position, so the acceleration of this step
                    // already affects the movement of this step.
                    p->modeA.dir.x += accelX;
                    p->modeA.dir.y += accelY;
                    p->pos.x += p->modeA.dir.x * dt;
                    p->pos.y += p->modeA.dir.y * dt;
                } else {
                    // The position is rebuilt from angle and radius, which replaces the source
                    // position given at birth. The minus signs place the particle opposite its
                    // angle: angle 0 with radius 10 is (-10, 0).
                    p->modeB.angle += p->modeB.degreesPerSecond * dt;
                    p->modeB.radius += p->modeB.deltaRadius * dt;
                    p->pos.x = -cosf(p->modeB.angle) * p->modeB.radius;
                    p->pos.y = -sinf(p->modeB.angle) * p->modeB.radius;
                }

                // No clamp is needed beyond rounding: both ends lie within 0 to 1, and a particle
                // that reaches this line has used up less than its whole life.
                p->color.r += p->deltaColor.r * dt;
                p->color.g += p->deltaColor.g * dt;
                p->color.b += p->deltaColor.b * dt;
                p->color.a += p->deltaColor.a * dt;

                p->size += p->deltaSize * dt;
                if (p->size < 0.0f) {
                    p->size = 0.0f;
                }
                p->rotation += p->deltaRotation * dt;

                if (m_ePositionType == kCCPositionTypeFree || m_ePositionType == kCCPositionTypeRelative) {
                    // Cancels the emitter's movement since birth. For an unrotated, unscaled
                    // emitter born at x 100 and now at 130, a particle at 5 is drawn at 5 - 30 =
                    // -25 in node space, which is still 105 in the world.
                    newPos.x = p->pos.x - (currentX - p->startPos.x);
                    newPos.y = p->pos.y - (currentY - p->startPos.y);
                } else {
                    newPos.x = p->pos.x;
                    newPos.y = p->pos.y;
                }
                // A batch draws in its own space, without this node's transform.
                if (m_pBatchNode) {
                    newPos.x += m_obPosition.x;
                    newPos.y += m_obPosition.y;
                }
                this->updateQuadWithParticle(p, newPos);
                ++m_uParticleIdx;
            } else {
                // The last live particle takes the slot; the index stays so it
                // is updated in this step too.
                unsigned int currentIndex = p->atlasIndex;
                if (m_uParticleIdx != m_uParticleCount - 1) {
                    m_pParticles[m_uParticleIdx] = m_pParticles[m_uParticleCount - 1];
                }
                if (m_pBatchNode) {
                    // The particle's number counts from the system's first quad, so the system's
                    // offset is added to get the quad within the batch.
                    m_pBatchNode->disableParticle(m_uAtlasIndex + currentIndex);
                    // The freed quad goes to the next newborn.
                    m_pParticles[m_uParticleCount - 1].atlasIndex = currentIndex;
                }
                --m_uParticleCount;

                // Reached only when a particle dies, so a system that has not emitted yet is not
                // removed. The early return skips postStep for a system that has just been taken
                // out of its parent.
                if (m_uParticleCount == 0 && m_bIsAutoRemoveOnFinish) {
                    this->unscheduleUpdate();
                    if (m_pParent) {
                        // The parent may hold the last reference: the system
                        // stays alive until the current pool drains.
                        this->retain();
                        m_pParent->removeChild(this, true);
                        this->autorelease();
                    }
                    return;
                }
            }
        }
    }

    if (!m_pBatchNode) {
        this->postStep();
    }
}

// A step of zero length refreshes the quads from the current positions without ageing anything.
// Particles with no time left, such as those marked by resetSystem, are still removed if the
// system is visible.
void CCParticleSystem::updateWithNoTime(void)
{
    this->update(0.0f);
}

// ---- batch

CCParticleBatchNode* CCParticleSystem::getBatchNode(void) { return m_pBatchNode; }

// Keeps the pointer without retaining it, so the batch node must clear it or outlive the system.
// Joining a batch renumbers the quads from 0 in slot order; leaving one keeps the old numbers,
// which are not used without a batch.
void CCParticleSystem::setBatchNode(CCParticleBatchNode* batchNode)
{
    if (m_pBatchNode != batchNode) {
        m_pBatchNode = batchNode;
        if (batchNode) {
            for (unsigned int i = 0; i < m_uTotalParticles; i++) {
                m_pParticles[i].atlasIndex = i;
            }
        }
    }
}

// The batch packs its slices first, and the index is read after that, so a new index assigned
// during packing is the one returned.
unsigned int CCParticleSystem::getAtlasIndex(void)
{
    if (m_pBatchNode) {
        m_pBatchNode->packSlices();
    }
    return m_uAtlasIndex;
}
void CCParticleSystem::setAtlasIndex(unsigned int index) { m_uAtlasIndex = index; }

unsigned int CCParticleSystem::getParticleCount(void) { return m_uParticleCount; }
// False means that emission has stopped, not that the effect is over: particles may still be
// alive, as getParticleCount shows.
bool CCParticleSystem::isActive(void) { return m_bIsActive; }

// ---- emitter settings

float CCParticleSystem::getDuration(void) { return m_fDuration; }
void CCParticleSystem::setDuration(float duration) { m_fDuration = duration; }
const CCPoint& CCParticleSystem::getSourcePosition(void) { return m_tSourcePosition; }
// Used at birth only, so moving the source leaves live particles where they are.
void CCParticleSystem::setSourcePosition(const CCPoint& pos) { m_tSourcePosition = pos; }
const CCPoint& CCParticleSystem::getPosVar(void) { return m_tPosVar; }
void CCParticleSystem::setPosVar(const CCPoint& pos) { m_tPosVar = pos; }
float CCParticleSystem::getLife(void) { return m_fLife; }
// Does not recompute the emission rate. A preset or file derives the rate from the life once, so a
// caller that changes the life later has to adjust the rate as well.
void CCParticleSystem::setLife(float life) { m_fLife = life; }
float CCParticleSystem::getLifeVar(void) { return m_fLifeVar; }
void CCParticleSystem::setLifeVar(float lifeVar) { m_fLifeVar = lifeVar; }
float CCParticleSystem::getAngle(void) { return m_fAngle; }
// In degrees, counter-clockwise from the positive x axis; initParticle converts it to radians.
void CCParticleSystem::setAngle(float angle) { m_fAngle = angle; }
float CCParticleSystem::getAngleVar(void) { return m_fAngleVar; }
void CCParticleSystem::setAngleVar(float angleVar) { m_fAngleVar = angleVar; }

// Motion settings belong to one emitter mode, and their accessors assert that it is selected, so
// setEmitterMode has to be called before them.
#define GRAVITY_ONLY() \
    CCAssert(m_nEmitterMode == kCCParticleModeGravity, "Particle Mode should be Gravity")
#define RADIUS_ONLY() \
    CCAssert(m_nEmitterMode == kCCParticleModeRadius, "Particle Mode should be Radius")

const CCPoint& CCParticleSystem::getGravity(void) { GRAVITY_ONLY(); return m_tGravity; }
// Read by update in each step, so a change bends the path of live particles too. Speed and the
// radial and tangential accelerations are fixed at birth and change for newborns only.
void CCParticleSystem::setGravity(const CCPoint& g) { GRAVITY_ONLY(); m_tGravity = g; }
float CCParticleSystem::getSpeed(void) { GRAVITY_ONLY(); return m_fSpeed; }
void CCParticleSystem::setSpeed(float speed) { GRAVITY_ONLY(); m_fSpeed = speed; }
float CCParticleSystem::getSpeedVar(void) { GRAVITY_ONLY(); return m_fSpeedVar; }
void CCParticleSystem::setSpeedVar(float speedVar) { GRAVITY_ONLY(); m_fSpeedVar = speedVar; }
float CCParticleSystem::getTangentialAccel(void) { GRAVITY_ONLY(); return m_fTangentialAccel; }
void CCParticleSystem::setTangentialAccel(float t) { GRAVITY_ONLY(); m_fTangentialAccel = t; }
float CCParticleSystem::getTangentialAccelVar(void) { GRAVITY_ONLY(); return m_fTangentialAccelVar; }
void CCParticleSystem::setTangentialAccelVar(float t) { GRAVITY_ONLY(); m_fTangentialAccelVar = t; }
float CCParticleSystem::getRadialAccel(void) { GRAVITY_ONLY(); return m_fRadialAccel; }
void CCParticleSystem::setRadialAccel(float t) { GRAVITY_ONLY(); m_fRadialAccel = t; }
float CCParticleSystem::getRadialAccelVar(void) { GRAVITY_ONLY(); return m_fRadialAccelVar; }
void CCParticleSystem::setRadialAccelVar(float t) { GRAVITY_ONLY(); m_fRadialAccelVar = t; }

float CCParticleSystem::getStartRadius(void) { RADIUS_ONLY(); return m_fStartRadius; }
void CCParticleSystem::setStartRadius(float v) { RADIUS_ONLY(); m_fStartRadius = v; }
float CCParticleSystem::getStartRadiusVar(void) { RADIUS_ONLY(); return m_fStartRadiusVar; }
void CCParticleSystem::setStartRadiusVar(float v) { RADIUS_ONLY(); m_fStartRadiusVar = v; }
float CCParticleSystem::getEndRadius(void) { RADIUS_ONLY(); return m_fEndRadius; }
// The value kCCParticleStartRadiusEqualToEndRadius keeps each particle at the radius it was born
// with.
void CCParticleSystem::setEndRadius(float v) { RADIUS_ONLY(); m_fEndRadius = v; }
float CCParticleSystem::getEndRadiusVar(void) { RADIUS_ONLY(); return m_fEndRadiusVar; }
void CCParticleSystem::setEndRadiusVar(float v) { RADIUS_ONLY(); m_fEndRadiusVar = v; }
float CCParticleSystem::getRotatePerSecond(void) { RADIUS_ONLY(); return m_fRotatePerSecond; }
// In degrees per second; initParticle converts it to radians.
void CCParticleSystem::setRotatePerSecond(float v) { RADIUS_ONLY(); m_fRotatePerSecond = v; }
float CCParticleSystem::getRotatePerSecondVar(void) { RADIUS_ONLY(); return m_fRotatePerSecondVar; }
void CCParticleSystem::setRotatePerSecondVar(float v) { RADIUS_ONLY(); m_fRotatePerSecondVar = v; }

#undef GRAVITY_ONLY
#undef RADIUS_ONLY

// ---- node transform

void CCParticleSystem::setScale(float s) { CCNode::setScale(s); }
void CCParticleSystem::setRotation(float newRotation) { CCNode::setRotation(newRotation); }
void CCParticleSystem::setScaleX(float newScaleX) { CCNode::setScaleX(newScaleX); }
void CCParticleSystem::setScaleY(float newScaleY) { CCNode::setScaleY(newScaleY); }

// ---- blending

bool CCParticleSystem::isBlendAdditive(void)
{
    return m_tBlendFunc.src == GL_SRC_ALPHA && m_tBlendFunc.dst == GL_ONE;
}

// Turning additive blending off picks the pair by texture: straight alpha gets the GL_SRC_ALPHA
// pair, while a premultiplied texture or none gets the default. The presets call this before a
// texture is set, and updateBlendFunc corrects the default once one arrives.
void CCParticleSystem::setBlendAdditive(bool additive)
{
    if (additive) {
        m_tBlendFunc.src = GL_SRC_ALPHA;
        m_tBlendFunc.dst = GL_ONE;
    } else if (m_pTexture && !m_pTexture->hasPremultipliedAlpha()) {
        m_tBlendFunc.src = GL_SRC_ALPHA;
        m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    } else {
        m_tBlendFunc.src = CC_BLEND_SRC;
        m_tBlendFunc.dst = CC_BLEND_DST;
    }
}

// Matches the default pair to the texture. Premultiplied alpha keeps the pair and marks that
// opacity must also scale the colour; straight alpha switches to GL_SRC_ALPHA and
// GL_ONE_MINUS_SRC_ALPHA. Another pair is kept as chosen, with the mark cleared. Without a texture
// nothing changes.
void CCParticleSystem::updateBlendFunc()
{
    CCAssert(!m_pBatchNode, "Can't change blending functions when the particle is being batched");
    if (m_pTexture) {
        m_bOpacityModifyRGB = false;
        if (isDefaultBlend(m_tBlendFunc)) {
            if (m_pTexture->hasPremultipliedAlpha()) {
                m_bOpacityModifyRGB = true;
            } else {
                m_tBlendFunc.src = GL_SRC_ALPHA;
                m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
            }
        }
    }
}

CCTexture2D* CCParticleSystem::getTexture(void) { return m_pTexture; }

// Setting the same texture again does nothing. A different one is retained, to be released by the
// destructor, and the blend function is then checked against its kind of alpha.
void CCParticleSystem::setTexture(CCTexture2D* texture)
{
    if (m_pTexture != texture) {
        ccSetRetained(m_pTexture, texture);
        this->updateBlendFunc();
    }
}

ccBlendFunc CCParticleSystem::getBlendFunc(void) { return m_tBlendFunc; }

// The stored pair can differ from the one passed in: the default pair set on a straight-alpha
// texture is replaced at once by updateBlendFunc.
void CCParticleSystem::setBlendFunc(ccBlendFunc blendFunc)
{
    if (m_tBlendFunc.src != blendFunc.src || m_tBlendFunc.dst != blendFunc.dst) {
        m_tBlendFunc = blendFunc;
        this->updateBlendFunc();
    }
}

// ---- plain settings

float CCParticleSystem::getStartSize(void) { return m_fStartSize; }
void CCParticleSystem::setStartSize(float var) { m_fStartSize = var; }
float CCParticleSystem::getStartSizeVar(void) { return m_fStartSizeVar; }
void CCParticleSystem::setStartSizeVar(float var) { m_fStartSizeVar = var; }
float CCParticleSystem::getEndSize(void) { return m_fEndSize; }
// The value kCCParticleStartSizeEqualToEndSize keeps each particle at its birth size, and the end
// size variance is then ignored.
void CCParticleSystem::setEndSize(float var) { m_fEndSize = var; }
float CCParticleSystem::getEndSizeVar(void) { return m_fEndSizeVar; }
void CCParticleSystem::setEndSizeVar(float var) { m_fEndSizeVar = var; }
const ccColor4F& CCParticleSystem::getStartColor(void) { return m_tStartColor; }
void CCParticleSystem::setStartColor(const ccColor4F& var) { m_tStartColor = var; }
const ccColor4F& CCParticleSystem::getStartColorVar(void) { return m_tStartColorVar; }
void CCParticleSystem::setStartColorVar(const ccColor4F& var) { m_tStartColorVar = var; }
const ccColor4F& CCParticleSystem::getEndColor(void) { return m_tEndColor; }
void CCParticleSystem::setEndColor(const ccColor4F& var) { m_tEndColor = var; }
const ccColor4F& CCParticleSystem::getEndColorVar(void) { return m_tEndColorVar; }
void CCParticleSystem::setEndColorVar(const ccColor4F& var) { m_tEndColorVar = var; }
float CCParticleSystem::getStartSpin(void) { return m_fStartSpin; }
void CCParticleSystem::setStartSpin(float var) { m_fStartSpin = var; }
float CCParticleSystem::getStartSpinVar(void) { return m_fStartSpinVar; }
void CCParticleSystem::setStartSpinVar(float var) { m_fStartSpinVar = var; }
float CCParticleSystem::getEndSpin(void) { return m_fEndSpin; }
void CCParticleSystem::setEndSpin(float var) { m_fEndSpin = var; }
float CCParticleSystem::getEndSpinVar(void) { return m_fEndSpinVar; }
void CCParticleSystem::setEndSpinVar(float var) { m_fEndSpinVar = var; }
float CCParticleSystem::getEmissionRate(void) { return m_fEmissionRate; }
// In particles per second. Zero pauses emission and also the duration clock, while live particles
// continue.
void CCParticleSystem::setEmissionRate(float rate) { m_fEmissionRate = rate; }
unsigned int CCParticleSystem::getTotalParticles(void) { return m_uTotalParticles; }

// Changes the limit, not the array, so it cannot exceed what was allocated. Lowering it below the
// live count kills nothing: the surplus particles live out their time and no new ones are born
// until the count falls under the limit. The emission rate stays as it was.
void CCParticleSystem::setTotalParticles(unsigned int tp)
{
    CCAssert(tp <= m_uAllocatedParticles, "Particle: resizing particle array only supported for quads");
    m_uTotalParticles = tp;
}

bool CCParticleSystem::getOpacityModifyRGB(void) { return m_bOpacityModifyRGB; }
void CCParticleSystem::setOpacityModifyRGB(bool value) { m_bOpacityModifyRGB = value; }
tCCPositionType CCParticleSystem::getPositionType(void) { return m_ePositionType; }
// Best set before particles exist, because startPos was recorded at birth for the type in force
// then, and update would measure it against the wrong origin.
void CCParticleSystem::setPositionType(tCCPositionType type) { m_ePositionType = type; }
bool CCParticleSystem::isAutoRemoveOnFinish(void) { return m_bIsAutoRemoveOnFinish; }
// Takes effect when the last live particle dies. initWithTotalParticles switches it off, so it has
// to be set after the init.
void CCParticleSystem::setAutoRemoveOnFinish(bool value) { m_bIsAutoRemoveOnFinish = value; }
int CCParticleSystem::getEmitterMode(void) { return m_nEmitterMode; }
// Live particles hold motion data for the mode they were born in, so the mode should be changed
// before any are emitted.
void CCParticleSystem::setEmitterMode(int mode) { m_nEmitterMode = mode; }

NS_CC_END
