#ifndef ENGINE2D_PARTICLE_SYSTEM_H
#define ENGINE2D_PARTICLE_SYSTEM_H

// The particle simulation: a node that emits, moves, colours, sizes, spins
// and retires up to a fixed number of particles from its scheduled update.
// Live particles are packed at the front of one array sized for the
// capacity; a dying particle is replaced by the last live one, so nothing is
// allocated while the system runs and the order of particles is not kept.
//
// This class writes no quads and draws nothing: CCParticleSystemQuad turns
// the particles into textured quads, on its own or through a
// CCParticleBatchNode.
//
// Two emitter modes: gravity (each particle flies with a speed, pulled by a
// constant gravity plus radial and tangential accelerations about the
// emitter origin) and radius (each particle circles the origin at a radius
// that changes linearly over its life). The accessors of one mode assert
// that the system is in that mode.

#include <string>

#include "CCNode.h"
#include "CCProtocols.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCDictionary;
class CCParticleBatchNode;
class CCTexture2D;

// What live particles do when the emitter moves: free ones keep their place
// in the world, relative ones their place in the emitter's parent, grouped
// ones move with the emitter. Scripts may store any int (hence the fixed
// underlying type); other values behave as grouped.
typedef enum : int {
    kCCPositionTypeFree = 0,
    kCCPositionTypeRelative = 1,
    kCCPositionTypeGrouped = 2,
} tCCPositionType;

enum {
    kCCParticleModeGravity = 0,
    kCCParticleModeRadius = 1,
};

// Special values, compared with exact float equality.
enum {
    kCCParticleDurationInfinity = -1,
    kCCParticleStartSizeEqualToEndSize = -1,
    kCCParticleStartRadiusEqualToEndRadius = -1,
};

// One particle. Plain data (points as bare x/y pairs): the array of records
// is zero-filled raw memory.
typedef struct sCCParticle {
    ccVertex2F pos;         // relative to the emitter origin, node space
    ccVertex2F startPos;    // the emitter's reference position at birth
    ccColor4F color;
    ccColor4F deltaColor;   // per second
    float size;             // diameter, points
    float deltaSize;        // per second
    float rotation;         // degrees
    float deltaRotation;    // per second
    float timeToLive;       // seconds
    unsigned int atlasIndex; // quad of this particle inside the system's batch slice

    // gravity mode
    struct {
        ccVertex2F dir;     // velocity, points per second
        float radialAccel;
        float tangentialAccel;
    } modeA;

    // radius mode
    struct {
        float angle;        // radians
        float degreesPerSecond; // radians per second, despite the name
        float radius;
        float deltaRadius;  // per second
    } modeB;
} tCCParticle;

class CC_DLL CCParticleSystem : public CCNode, public CCTextureProtocol
{
public:
    CCParticleSystem();
    virtual ~CCParticleSystem();

    // A system read from a particle property list; it simulates but does not
    // draw (CCParticleSystemQuad::create is the drawing twin). NULL when the
    // file cannot be loaded.
    static CCParticleSystem* create(const char* plistFile);

    // Random numbers in [-1, 1] for every variance. NULL restores the C
    // library generator. Tests install a fixed sequence.
    typedef float (*RandomFunction)(void);
    static void setRandomFunction(RandomFunction fn);
    static float randomMinus1To1();

    // 150 particles.
    virtual bool init();
    // Reads the property list at the full path of plistFile.
    bool initWithFile(const char* plistFile);
    // False when the capacity cannot be set up, the emitter type is neither
    // 0 nor 1, or no texture can be obtained (with a log line).
    bool initWithDictionary(CCDictionary* dictionary);
    // Allocates n zeroed particles, restores the defaults (active, blend
    // {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, free positions, gravity mode, no
    // auto-remove) and schedules the update with priority 1.
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);

    // False when full.
    bool addParticle();
    void initParticle(tCCParticle* particle);
    // Emission stops; live particles finish their lives.
    void stopSystem();
    // Emission restarts from elapsed 0; every live particle dies in the next update.
    void resetSystem();
    bool isFull();

    // Writes one particle's quad; nothing here.
    virtual void updateQuadWithParticle(tCCParticle* particle, const CCPoint& newPosition);
    // Runs after each update of a self-rendering system; nothing here.
    virtual void postStep();

    virtual void update(float dt);
    virtual void updateWithNoTime(void);

    // ---- batch
    virtual CCParticleBatchNode* getBatchNode(void);
    // Renumbers the particles' atlas indexes when batched.
    virtual void setBatchNode(CCParticleBatchNode* batchNode);
    // The start of the system's slice in its batch's atlas, the batch's
    // slices packed in children order first.
    virtual unsigned int getAtlasIndex(void);
    virtual void setAtlasIndex(unsigned int index);
    // Where the slice starts now, packed or not.
    unsigned int sliceStart() const { return m_uAtlasIndex; }
    // The batch's note of the system's latest move (reorderChild) not yet
    // settled into its children's order; 0 when none.
    unsigned int batchMove() const { return m_uBatchMove; }
    void setBatchMove(unsigned int move) { m_uBatchMove = move; }

    virtual unsigned int getParticleCount(void);
    virtual bool isActive(void);

    // ---- emitter settings
    virtual float getDuration(void);
    virtual void setDuration(float duration);
    virtual const CCPoint& getSourcePosition(void);
    virtual void setSourcePosition(const CCPoint& pos);
    virtual const CCPoint& getPosVar(void);
    virtual void setPosVar(const CCPoint& pos);
    virtual float getLife(void);
    virtual void setLife(float life);
    virtual float getLifeVar(void);
    virtual void setLifeVar(float lifeVar);
    virtual float getAngle(void);
    virtual void setAngle(float angle);
    virtual float getAngleVar(void);
    virtual void setAngleVar(float angleVar);

    // ---- gravity mode only
    virtual const CCPoint& getGravity(void);
    virtual void setGravity(const CCPoint& g);
    virtual float getSpeed(void);
    virtual void setSpeed(float speed);
    virtual float getSpeedVar(void);
    virtual void setSpeedVar(float speed);
    virtual float getTangentialAccel(void);
    virtual void setTangentialAccel(float t);
    virtual float getTangentialAccelVar(void);
    virtual void setTangentialAccelVar(float t);
    virtual float getRadialAccel(void);
    virtual void setRadialAccel(float t);
    virtual float getRadialAccelVar(void);
    virtual void setRadialAccelVar(float t);

    // ---- radius mode only
    virtual float getStartRadius(void);
    virtual void setStartRadius(float startRadius);
    virtual float getStartRadiusVar(void);
    virtual void setStartRadiusVar(float startRadiusVar);
    virtual float getEndRadius(void);
    virtual void setEndRadius(float endRadius);
    virtual float getEndRadiusVar(void);
    virtual void setEndRadiusVar(float endRadiusVar);
    // Degrees per second.
    virtual float getRotatePerSecond(void);
    virtual void setRotatePerSecond(float degrees);
    virtual float getRotatePerSecondVar(void);
    virtual void setRotatePerSecondVar(float degrees);

    // ---- node transform (forwarded to the node)
    virtual void setScale(float s);
    virtual void setRotation(float newRotation);
    virtual void setScaleX(float newScaleX);
    virtual void setScaleY(float newScaleY);

    virtual bool isBlendAdditive(void);
    // true: {GL_SRC_ALPHA, GL_ONE}; false: {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}
    // for a texture without premultiplied alpha, else the default.
    virtual void setBlendAdditive(bool value);

    virtual float getStartSize(void);
    virtual void setStartSize(float var);
    virtual float getStartSizeVar(void);
    virtual void setStartSizeVar(float var);
    virtual float getEndSize(void);
    virtual void setEndSize(float var);
    virtual float getEndSizeVar(void);
    virtual void setEndSizeVar(float var);
    virtual const ccColor4F& getStartColor(void);
    virtual void setStartColor(const ccColor4F& var);
    virtual const ccColor4F& getStartColorVar(void);
    virtual void setStartColorVar(const ccColor4F& var);
    virtual const ccColor4F& getEndColor(void);
    virtual void setEndColor(const ccColor4F& var);
    virtual const ccColor4F& getEndColorVar(void);
    virtual void setEndColorVar(const ccColor4F& var);
    virtual float getStartSpin(void);
    virtual void setStartSpin(float var);
    virtual float getStartSpinVar(void);
    virtual void setStartSpinVar(float var);
    virtual float getEndSpin(void);
    virtual void setEndSpin(float var);
    virtual float getEndSpinVar(void);
    virtual void setEndSpinVar(float var);
    virtual float getEmissionRate(void);
    virtual void setEmissionRate(float rate);
    virtual unsigned int getTotalParticles(void);
    // Asserts tp <= the allocated count (the quad system grows instead).
    virtual void setTotalParticles(unsigned int tp);

    // ---- CCTextureProtocol
    virtual CCTexture2D* getTexture(void);
    // Retains the new texture, then updates the blend function.
    virtual void setTexture(CCTexture2D* texture);
    virtual ccBlendFunc getBlendFunc(void);
    // A changed function runs the blend update.
    virtual void setBlendFunc(ccBlendFunc blendFunc);

    virtual bool getOpacityModifyRGB(void);
    virtual void setOpacityModifyRGB(bool value);
    virtual tCCPositionType getPositionType(void);
    virtual void setPositionType(tCCPositionType type);
    virtual bool isAutoRemoveOnFinish(void);
    virtual void setAutoRemoveOnFinish(bool value);
    virtual int getEmitterMode(void);
    virtual void setEmitterMode(int mode);

    // The property list the system was read from ("" when none).
    const std::string& getPlistFile() const { return m_sPlistFile; }
    // The particle records (the first getParticleCount() are alive).
    tCCParticle* getParticles() { return m_pParticles; }
    unsigned int getAllocatedParticles() const { return m_uAllocatedParticles; }
    float getElapsed() const { return m_fElapsed; }

protected:
    // Asserts that no batch node is set. With a texture, picks
    // opacity-modifies-colour or a non-premultiplied blend function when the
    // blend function is still the default.
    virtual void updateBlendFunc();
    // Loads the texture named in (or embedded in) the property list.
    bool loadTexture(CCDictionary* dictionary);

    std::string m_sPlistFile;
    float m_fElapsed;

    // gravity mode
    CCPoint m_tGravity;
    float m_fSpeed;
    float m_fSpeedVar;
    float m_fTangentialAccel;
    float m_fTangentialAccelVar;
    float m_fRadialAccel;
    float m_fRadialAccelVar;

    // radius mode
    float m_fStartRadius;
    float m_fStartRadiusVar;
    float m_fEndRadius;
    float m_fEndRadiusVar;
    float m_fRotatePerSecond;
    float m_fRotatePerSecondVar;

    tCCParticle* m_pParticles;
    float m_fEmitCounter;
    unsigned int m_uParticleIdx;
    CCParticleBatchNode* m_pBatchNode; // not retained
    unsigned int m_uAtlasIndex;
    unsigned int m_uBatchMove;
    unsigned int m_uAllocatedParticles;
    bool m_bIsActive;
    unsigned int m_uParticleCount;
    float m_fDuration;
    CCPoint m_tSourcePosition;
    CCPoint m_tPosVar;
    float m_fLife;
    float m_fLifeVar;
    float m_fAngle;
    float m_fAngleVar;
    float m_fStartSize;
    float m_fStartSizeVar;
    float m_fEndSize;
    float m_fEndSizeVar;
    ccColor4F m_tStartColor;
    ccColor4F m_tStartColorVar;
    ccColor4F m_tEndColor;
    ccColor4F m_tEndColorVar;
    float m_fStartSpin;
    float m_fStartSpinVar;
    float m_fEndSpin;
    float m_fEndSpinVar;
    float m_fEmissionRate;
    unsigned int m_uTotalParticles;
    CCTexture2D* m_pTexture;
    ccBlendFunc m_tBlendFunc;
    bool m_bOpacityModifyRGB;
    tCCPositionType m_ePositionType;
    bool m_bIsAutoRemoveOnFinish;
    int m_nEmitterMode;
};

// Drops a system whose init failed: unschedules its update and releases it.
void CC_DLL ccParticleDiscard(CCParticleSystem* system);

// A new T read from the property list, autoreleased, or NULL with the
// half-built system discarded; a read that runs out of memory discards it
// too before std::bad_alloc goes on.
template <class T>
T* ccParticleFromFile(const char* plistFile)
{
    T* pRet = new T();
    bool ok;
    try {
        ok = pRet->initWithFile(plistFile);
    } catch (...) {
        ccParticleDiscard(pRet);
        throw;
    }
    if (ok) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

NS_CC_END

#endif
