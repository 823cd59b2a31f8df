/*
 * Declares the base class of the loaders that turn entries of a layout file into nodes, with the
 * small types and macros they share. Work is split by property type: a parse method takes the
 * reader and yields one value, and a handler of the matching type takes that value with the
 * property's name and applies it to the node. A class loader overrides createCCNode to choose the
 * node class, then overrides just the handlers whose names it knows. Handlers cast the node
 * without a check, so a loader must be given nodes of the class it creates.
 */
#ifndef ENGINE2D_EXT_CCNODELOADER_H
#define ENGINE2D_EXT_CCNODELOADER_H

#include "CCAnimation.h"
#include "CCInvocation.h"
#include "CCCommon.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCSpriteFrame.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCBReader.h"

NS_CC_EXT_BEGIN

// A resolved menu-item handler of a Block property (target not retained).
struct BlockData
{
    // A pointer to a member function, so it means nothing without the object in mTarget; the two
    // must be copied and replaced together.
    SEL_MenuHandler mSELMenuHandler;
    // Nothing in this struct keeps the target alive, so whoever stores the pair must see to it
    // that the target outlives it.
    CCObject* mTarget;
};

// A resolved control handler of a BlockCCControl property (target not retained).
struct BlockCCControlData
{
    SEL_CCControlHandler mSELCCControlHandler;
    CCObject* mTarget;
    // Control events are bit flags, so one value can tie the handler to several events at once.
    unsigned int mControlEvents;
};

// Converts a layout position of the given type in a container to a point.
CCPoint getAbsolutePosition(const CCPoint& pt, int nType, const CCSize& containerSize, const char* pPropName);
// Sets a node's scales, multiplied by the resolution scale for scale type 1.
void setRelativeScale(CCNode* pNode, float fScaleX, float fScaleY, int nType, const char* pPropName);

// Gives class T its static factory. The new object's first reference goes to the autorelease pool,
// so a caller that keeps the loader must retain it, as CCNodeLoaderLibrary::registerCCNodeLoader
// does. Each loader class needs its own use of the macro: without it, the inherited loader() would
// still compile but make an object of the base class.
#define CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(T) \
    static T* loader()                              \
    {                                               \
        T* pRet = new T();                          \
        pRet->autorelease();                        \
        return pRet;                                \
    }

// Overrides createCCNode to make a T. The narrower return type T* is allowed only if T is a
// complete class derived from CCNode, which is why a loader's header includes the header of its
// node. Parent and reader are not needed for creation, and the void casts keep the compiler quiet
// about that. The engine's names are fully qualified, so the macro also expands outside the
// extension namespace.
#define CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(T)                 \
    virtual T* createCCNode(engine2d::CCNode* pParent, engine2d::extension::CCBReader* pCCBReader) override \
    {                                                                        \
        (void)pParent;                                                       \
        (void)pCCBReader;                                                    \
        return T::create();                                                  \
    }

// Inside a property handler: whether the property is the named one.
#define PROPERTY_IS(name) (strcmp(pPropertyName->getCString(), name) == 0)

// Creates and configures the nodes of one class. The base makes plain nodes
// and knows the properties every node has; class loaders override the
// handlers of their own property names and pass the rest to their base.
class CC_DLL CCNodeLoader : public CCObject
{
public:
    // Virtual because loaders are released through base pointers, as in
    // CCNodeLoaderLibrary::purge, and the derived destructor has to run.
    virtual ~CCNodeLoader() {}
    // The base is usable as it stands: the library registers it for the name "CCNode".
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCNodeLoader);

    // Outside the loader classes, only this method and parseProperties can be called on a loader;
    // creation, parsing and handling are protected steps.
    virtual CCNode* loadCCNode(CCNode* pParent, CCBReader* pCCBReader);
    // Takes a node that already exists. It must be of the class this loader's createCCNode makes,
    // since the handlers downcast with static_cast.
    virtual void parseProperties(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);

protected:
    // The class returned here fixes what the handlers may cast pNode to, so change this override
    // and the handlers together.
    virtual CCNode* createCCNode(CCNode* pParent, CCBReader* pCCBReader);

    // Parsers that take pPropertyName can treat a value differently by name; those without it have
    // just the node, the parent and the reader to go by.
    virtual CCPoint parsePropTypePosition(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual CCPoint parsePropTypePoint(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCPoint parsePropTypePointLock(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCSize parsePropTypeSize(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual float* parsePropTypeScaleLock(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual float parsePropTypeFloat(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual float parsePropTypeDegrees(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual float parsePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual int parsePropTypeInteger(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual int parsePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual float* parsePropTypeFloatVar(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual bool parsePropTypeCheck(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual CCSpriteFrame* parsePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual CCAnimation* parsePropTypeAnimation(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCTexture2D* parsePropTypeTexture(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual unsigned char parsePropTypeByte(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual ccColor3B parsePropTypeColor3(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader, const char* pPropertyName);
    virtual ccColor4F* parsePropTypeColor4FVar(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual bool* parsePropTypeFlip(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual ccBlendFunc parsePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCString* parsePropTypeFntFile(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCString* parsePropTypeString(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCString* parsePropTypeText(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCString* parsePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual BlockData* parsePropTypeBlock(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual BlockCCControlData* parsePropTypeBlockCCControl(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);
    virtual CCNode* parsePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader);

    // The handlers share one pattern: test the name with PROPERTY_IS, apply the value on a match,
    // otherwise call the base handler with the same arguments. An override that left out the last
    // step would swallow the properties of its base class.
    virtual void onHandlePropTypePosition(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPosition, CCBReader* pCCBReader);
    virtual void onHandlePropTypePoint(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPoint, CCBReader* pCCBReader);
    virtual void onHandlePropTypePointLock(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCPoint pPointLock, CCBReader* pCCBReader);
    // A matched name that is not passed on replaces the base's treatment of it. CCScrollViewLoader
    // sends "contentSize" to the view size this way, and CCScale9SpriteLoader drops it.
    virtual void onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize, CCBReader* pCCBReader);
    virtual void onHandlePropTypeScaleLock(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float* pScaleLock, CCBReader* pCCBReader);
    virtual void onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloat, CCBReader* pCCBReader);
    virtual void onHandlePropTypeDegrees(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pDegrees, CCBReader* pCCBReader);
    virtual void onHandlePropTypeFloatScale(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloatScale, CCBReader* pCCBReader);
    // The value is signed, so a handler that feeds an unsigned setter has to reject negatives
    // first, as the particle loader does for "totalParticles".
    virtual void onHandlePropTypeInteger(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, int pInteger, CCBReader* pCCBReader);
    // The number comes as a plain int, not an enum. The overrides for emitter mode and scroll
    // direction check its range before they use it.
    virtual void onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, int pIntegerLabeled, CCBReader* pCCBReader);
    // Must point to at least two floats: the particle loader reads element 0 as the base value and
    // element 1 as its variance.
    virtual void onHandlePropTypeFloatVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float* pFoatVar, CCBReader* pCCBReader);
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck, CCBReader* pCCBReader);
    // Handlers must allow for a null frame; CCScale9SpriteLoader then leaves the sprite as it was.
    virtual void onHandlePropTypeSpriteFrame(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSpriteFrame* pCCSpriteFrame, CCBReader* pCCBReader);
    virtual void onHandlePropTypeAnimation(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCAnimation* pCCAnimation, CCBReader* pCCBReader);
    // The texture may be null too, and the particle loader keeps the current one in that case.
    virtual void onHandlePropTypeTexture(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCTexture2D* pCCTexture2D, CCBReader* pCCBReader);
    virtual void onHandlePropTypeByte(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, unsigned char pByte, CCBReader* pCCBReader);
    virtual void onHandlePropTypeColor3(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor3B pCCColor3B, CCBReader* pCCBReader);
    // Must point to at least two colours, the base colour first and its variance second.
    virtual void onHandlePropTypeColor4FVar(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccColor4F* pCCColor4FVar, CCBReader* pCCBReader);
    virtual void onHandlePropTypeFlip(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool* pFlip, CCBReader* pCCBReader);
    virtual void onHandlePropTypeBlendFunc(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, ccBlendFunc pCCBlendFunc, CCBReader* pCCBReader);
    virtual void onHandlePropTypeFntFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pFntFile, CCBReader* pCCBReader);
    virtual void onHandlePropTypeString(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pString, CCBReader* pCCBReader);
    virtual void onHandlePropTypeText(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pText, CCBReader* pCCBReader);
    virtual void onHandlePropTypeFontTTF(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCString* pFontTTF, CCBReader* pCCBReader);
    virtual void onHandlePropTypeBlock(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, BlockData* pBlockData, CCBReader* pCCBReader);
    virtual void onHandlePropTypeBlockCCControl(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, BlockCCControlData* pBlockCCControlData, CCBReader* pCCBReader);
    // The nested node may be null, or may already have a parent; CCScrollViewLoader tests for both
    // before it adopts the node.
    virtual void onHandlePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCNode* pCCBFileNode, CCBReader* pCCBReader);

    // The log line of a property name that no handler knows.
    static void unexpected(CCString* pPropertyName);
};

NS_CC_EXT_END

#endif
