/*
 * Declares the loader that creates CCParticleSystemQuad nodes and sets their emitter, colour,
 * blending and texture properties. The overrides cover just the property types that particle
 * systems add; the other types go straight to the CCNodeLoader handlers.
 */
#ifndef ENGINE2D_EXT_CCPARTICLESYSTEMQUADLOADER_H
#define ENGINE2D_EXT_CCPARTICLESYSTEMQUADLOADER_H

#include "CCParticleSystemQuad.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCParticleSystemQuadLoader : public CCNodeLoader
{
public:
    /* Hides the loader() of CCNodeLoader, so the library gets an object of this class for
       "CCParticleSystemQuad". */
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCParticleSystemQuadLoader);

protected:
    /* The handlers cast pNode to this class, so the type named here must stay in step with them. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCParticleSystemQuad);
    /* Sets the emitter mode that the point and float-pair handlers check, so it must run before
       their mode-bound properties. */
    virtual void onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                int pIntegerLabeled, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPoint,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloat,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeInteger(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, int pInteger,
                                         CCBReader* pCCBReader) override;
    /* Reads two floats from pFloatVar and does not keep the pointer. */
    virtual void onHandlePropTypeFloatVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float* pFloatVar,
                                          CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeColor4FVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                            ccColor4F* pCCColor4FVar, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                           ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeTexture(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                         CCTexture2D* pCCTexture2D, CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
