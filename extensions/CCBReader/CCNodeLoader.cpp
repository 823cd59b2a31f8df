/*
 * Turns the property records of a binary layout file into setter calls on nodes. parseProperties
 * reads two counts, then for each record a type, a name and a byte that enables the property when
 * zero; it picks the parser for the type and passes the value to the matching handler, which
 * derived loaders override by property name. Parsers and handlers share one reader, whose position
 * moves with each read, so a parser runs even when its handler will not. Several parsers also give
 * the animation manager a base value when the property is animated. Once the reader has failed, no
 * further record is started.
 */
#include "CCNodeLoader.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "CCAnimationCache.h"
#include "CCFileUtils.h"
#include "CCSpriteFrameCache.h"
#include "CCTextureCache.h"

NS_CC_EXT_BEGIN

// Percent positions and sizes are whole units, truncated toward zero as an
// int would; a layout file's value beyond the int range saturates instead of
// being an undefined conversion.
static float percentOf(float whole, float percent)
{
    // For example, 33.3 percent of 320 is 106.56 and comes back as 106; -33.3 percent comes back
    // as -106.
    const float v = whole * percent / 100.0f;
    // A NaN or a product that overflowed to infinity gives 0. This test must come first, or
    // infinity would be caught by the range checks and saturate instead.
    if (!std::isfinite(v)) return 0.0f;
    // 2147483648 is 2 to the 31st, the first value past the int range, so the test includes it.
    if (v >= 2147483648.0f) return 2147483647.0f;
    // The lowest int is itself a valid value for the cast, hence the strict comparison here.
    if (v < -2147483648.0f) return -2147483648.0f;
    return (float)(int)v;
}

// Converts a stored position into coordinates measured from the container's bottom left. The
// corner types measure inwards from their own corner: (10, 20) from the top right of a 480 by 320
// container becomes (470, 300).
CCPoint getAbsolutePosition(const CCPoint& pt, int nType, const CCSize& containerSize, const char* pPropName)
{
    (void)pPropName;
    CCPoint absPt = ccp(0, 0);
    switch (nType) {
    case kCCBPositionTypeRelativeBottomLeft: absPt = pt; break;
    case kCCBPositionTypeRelativeTopLeft: absPt = ccp(pt.x, containerSize.height - pt.y); break;
    case kCCBPositionTypeRelativeTopRight:
        absPt = ccp(containerSize.width - pt.x, containerSize.height - pt.y);
        break;
    case kCCBPositionTypeRelativeBottomRight: absPt = ccp(containerSize.width - pt.x, pt.y); break;
    // Each axis takes its share of the matching side, cut to whole units: (50, 25) in a 480 by 320
    // container becomes (240, 80).
    case kCCBPositionTypePercent:
        absPt = ccp(percentOf(containerSize.width, pt.x), percentOf(containerSize.height, pt.y));
        break;
    // This type depends on the resolution scale alone; the container size plays no part.
    case kCCBPositionTypeMultiplyResolution: {
        float fScale = CCBReader::getResolutionScale();
        absPt = ccp(pt.x * fScale, pt.y * fScale);
        break;
    }
    // An unknown type leaves the point at the origin set above.
    default: break;
    }
    return absPt;
}

// Writes both scale axes to the node. Only the multiply-resolution type changes the numbers first;
// any other type is taken as an absolute scale. The parameters are copies, so the caller's own
// values stay unscaled.
void setRelativeScale(CCNode* pNode, float fScaleX, float fScaleY, int nType, const char* pPropName)
{
    (void)pPropName;
    if (nType == kCCBScaleTypeMultiplyResolution) {
        float fScale = CCBReader::getResolutionScale();
        fScaleX *= fScale;
        fScaleY *= fScale;
    }
    pNode->setScaleX(fScaleX);
    pNode->setScaleY(fScaleY);
}

// A float that the node setters can take: a layout file's NaN or infinity
// becomes 0 (a NaN position or scale would poison every transform below).
static float finite(float f)
{
    return std::isfinite(f) ? f : 0.0f;
}

// Only makes the node; its properties are applied separately by parseProperties. Going through
// createCCNode lets a derived loader supply its own node class.
CCNode* CCNodeLoader::loadCCNode(CCNode* pParent, CCBReader* pCCBReader)
{
    return createCCNode(pParent, pCCBReader);
}

CCNode* CCNodeLoader::createCCNode(CCNode* pParent, CCBReader* pCCBReader)
{
    (void)pParent;
    (void)pCCBReader;
    return CCNode::create();
}

// End of the chain for a name that no handler took. The value has already been read by then, so
// the reader stands at the next record and loading goes on after the log line.
void CCNodeLoader::unexpected(CCString* pPropertyName)
{
    CCLog("Unexpected property: '%s'!\n", pPropertyName->getCString());
}

// Applies the records in file order, regular properties first and extra ones after them. The node
// has to be of the class that this loader's handlers expect, because they convert it with an
// unchecked static_cast.
void CCNodeLoader::parseProperties(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader)
{
    int nNumRegularProps = pCCBReader->readInt(false);
    int nNumExtraProps = pCCBReader->readInt(false);
    // Both counts come from the file: range-check each before adding them,
    // so the sum cannot overflow.
    if (nNumRegularProps < 0 || nNumExtraProps < 0 || nNumExtraProps > INT_MAX - nNumRegularProps) {
        pCCBReader->fail("property count out of range");
        return;
    }
    int nPropertyCount = nNumRegularProps + nNumExtraProps;

    // The failure flag is tested on each round, so a large count does not keep the loop running
    // after a failed read.
    for (int i = 0; i < nPropertyCount && !pCCBReader->hasFailed(); ++i) {
        // With 5 regular and 2 extra properties, indices 5 and 6 are the extra ones.
        bool bIsExtraProp = (i >= nNumRegularProps);
        int nType = pCCBReader->readInt(false);
        CCString* pPropertyName = pCCBReader->readCachedString();
        // Keeps the name alive through the handler (a cache entry, but a
        // handler may read a nested file with its own reader).
        pPropertyName->retain();
        // Any value but zero means that the record is parsed without calling its handler.
        bool bSetProp = (pCCBReader->readByte() == 0);
        // Tested before the type and name are used, since they mean nothing after a failed read.
        // The retain above has to be undone on this way out too.
        if (pCCBReader->hasFailed()) {
            pPropertyName->release();
            return;
        }

        CCNode* pTarget = pNode;
        CCBFile* pCCBFile = dynamic_cast<CCBFile*>(pNode);
        // An extra property on a node that embeds another layout is meant for the root of that
        // embedded layout. It is passed on only if that root declared a custom property of the
        // same name.
        if (pCCBFile && pCCBFile->getCCBFileNode() && bIsExtraProp) {
            pTarget = pCCBFile->getCCBFileNode();
            // The declared names live in the root's user object. The cast gives null when there is
            // none or when it is of another type, and the property then counts as undeclared.
            CCArray* pCustomProps = dynamic_cast<CCArray*>(pTarget->getUserObject());
            bool bDeclared = false;
            if (pCustomProps) {
                CCObject* pObj = NULL;
                CCARRAY_FOREACH(pCustomProps, pObj)
                {
                    if (strcmp(static_cast<CCString*>(pObj)->getCString(), pPropertyName->getCString()) == 0) {
                        bDeclared = true;
                        break;
                    }
                }
            }
            // An undeclared name only switches the handler off; the value is still read below to
            // keep the reader in step.
            bSetProp = bSetProp && bDeclared;
        } else if (bIsExtraProp && pNode == pCCBReader->getAnimationManager()->getRootNode()) {
            CCArray* pCustomProps = dynamic_cast<CCArray*>(pNode->getUserObject());
            if (!pCustomProps) {
                pCustomProps = CCArray::create();
                pNode->setUserObject(pCustomProps);
            }
            pCustomProps->addObject(pPropertyName);
        }

        const char* pName = pPropertyName->getCString();
        // Each case parses first and looks at bSetProp afterwards, because the value's bytes have
        // to be consumed either way. Where a parser returns a new array or block, ownership ends
        // up here and it is deleted once the handler returns, so a handler must copy whatever it
        // wants to keep.
        switch (nType) {
        case kCCBPropTypePosition: {
            CCPoint v = parsePropTypePosition(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypePosition(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypePoint: {
            CCPoint v = parsePropTypePoint(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypePoint(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypePointLock: {
            CCPoint v = parsePropTypePointLock(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypePointLock(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeSize: {
            CCSize v = parsePropTypeSize(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeSize(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeScaleLock: {
            float* v = parsePropTypeScaleLock(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypeScaleLock(pTarget, pParent, pPropertyName, v, pCCBReader);
            delete[] v;
            break;
        }
        case kCCBPropTypeFloat: {
            float v = parsePropTypeFloat(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFloat(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeDegrees: {
            float v = parsePropTypeDegrees(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypeDegrees(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeFloatScale: {
            float v = parsePropTypeFloatScale(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFloatScale(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeInteger: {
            int v = parsePropTypeInteger(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeInteger(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeIntegerLabeled: {
            int v = parsePropTypeIntegerLabeled(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeIntegerLabeled(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeFloatVar: {
            float* v = parsePropTypeFloatVar(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFloatVar(pTarget, pParent, pPropertyName, v, pCCBReader);
            delete[] v;
            break;
        }
        case kCCBPropTypeCheck: {
            bool v = parsePropTypeCheck(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypeCheck(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeSpriteFrame: {
            CCSpriteFrame* v = parsePropTypeSpriteFrame(pTarget, pParent, pCCBReader, pName);
            // The frame may be null, and the handler is called all the same. Animations, textures,
            // menu blocks and nested files can also arrive as null, so overrides have to test for
            // it.
            if (bSetProp) onHandlePropTypeSpriteFrame(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeAnimation: {
            CCAnimation* v = parsePropTypeAnimation(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeAnimation(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeTexture: {
            CCTexture2D* v = parsePropTypeTexture(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeTexture(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeByte: {
            unsigned char v = parsePropTypeByte(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypeByte(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeColor3: {
            ccColor3B v = parsePropTypeColor3(pTarget, pParent, pCCBReader, pName);
            if (bSetProp) onHandlePropTypeColor3(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeColor4FVar: {
            ccColor4F* v = parsePropTypeColor4FVar(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeColor4FVar(pTarget, pParent, pPropertyName, v, pCCBReader);
            delete[] v;
            break;
        }
        case kCCBPropTypeFlip: {
            bool* v = parsePropTypeFlip(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFlip(pTarget, pParent, pPropertyName, v, pCCBReader);
            delete[] v;
            break;
        }
        case kCCBPropTypeBlendFunc: {
            ccBlendFunc v = parsePropTypeBlendFunc(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeBlendFunc(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeFntFile: {
            CCString* v = parsePropTypeFntFile(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFntFile(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeFontTTF: {
            CCString* v = parsePropTypeFontTTF(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeFontTTF(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeString: {
            CCString* v = parsePropTypeString(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeString(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeText: {
            CCString* v = parsePropTypeText(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeText(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        case kCCBPropTypeBlock: {
            BlockData* v = parsePropTypeBlock(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeBlock(pTarget, pParent, pPropertyName, v, pCCBReader);
            // A block that did not resolve is null, and delete accepts that.
            delete v;
            break;
        }
        case kCCBPropTypeBlockCCControl: {
            BlockCCControlData* v = parsePropTypeBlockCCControl(pTarget, pParent, pCCBReader);
            // Null is filtered out here, unlike in the menu block case above, so a control handler
            // can use the block without a test.
            if (bSetProp && v) onHandlePropTypeBlockCCControl(pTarget, pParent, pPropertyName, v, pCCBReader);
            delete v;
            break;
        }
        case kCCBPropTypeCCBFile: {
            CCNode* v = parsePropTypeCCBFile(pTarget, pParent, pCCBReader);
            if (bSetProp) onHandlePropTypeCCBFile(pTarget, pParent, pPropertyName, v, pCCBReader);
            break;
        }
        default:
            CCLog("Unexpected property type: '%d'!\n", nType);
            break;
        }
        pPropertyName->release();
    }
}

// ---- parsers

CCPoint CCNodeLoader::parsePropTypePosition(CCNode* pNode, CCNode* pParent, CCBReader* pCCBReader,
                                            const char* pPropertyName)
{
    // The record holds x, y and the position type, in that order.
    float x = pCCBReader->readFloat();
    float y = pCCBReader->readFloat();
    int nType = pCCBReader->readInt(false);
    // After a failed read the numbers mean nothing, so neither the node nor its base value is
    // touched.
    if (pCCBReader->hasFailed()) {
        return CCPointZero;
    }
    // The relative and percent types need the parent's size, so the parent has to have its final
    // size before its children are parsed.
    CCSize containerSize = pCCBReader->getAnimationManager()->getContainerSize(pParent);
    CCPoint pt = getAbsolutePosition(ccp(finite(x), finite(y)), nType, containerSize, pPropertyName);
    pNode->setPosition(pt);

    // The set of animated names may be null, which counts as nothing being animated.
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    if (pAnimated && pAnimated->count(pPropertyName)) {
        // The base value keeps the stored numbers and their type, not the resolved point. For (50,
        // 50) percent in a 480 by 320 container the node goes to (240, 160), while the base value
        // holds 50, 50 and the percent type.
        CCArray* pBase = CCArray::create(CCBValue::create(x), CCBValue::create(y), CCBValue::create(nType), NULL);
        pCCBReader->getAnimationManager()->setBaseValue(pBase, pNode, pPropertyName);
    }
    return pt;
}

// No type follows the two floats, so the point is independent of container and resolution.
CCPoint CCNodeLoader::parsePropTypePoint(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    float x = pCCBReader->readFloat();
    float y = pCCBReader->readFloat();
    return ccp(finite(x), finite(y));
}

// Reads the same two floats as parsePropTypePoint; the separate method exists for the separate
// property type and handler.
CCPoint CCNodeLoader::parsePropTypePointLock(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    float x = pCCBReader->readFloat();
    float y = pCCBReader->readFloat();
    return ccp(finite(x), finite(y));
}

// Resolves a stored width, height and size type into an absolute size. In a 480 by 320 container,
// (30, 20) relative to the container gives 450 by 300, and (50, 25) percent gives 240 by 80.
CCSize CCNodeLoader::parsePropTypeSize(CCNode*, CCNode* pParent, CCBReader* pCCBReader)
{
    float w = finite(pCCBReader->readFloat());
    float h = finite(pCCBReader->readFloat());
    int nType = pCCBReader->readInt(false);
    CCSize containerSize = pCCBReader->getAnimationManager()->getContainerSize(pParent);
    switch (nType) {
    case kCCBSizeTypeAbsolute: break;
    // Here the stored numbers are margins to subtract, so a value larger than the container gives
    // a negative size.
    case kCCBSizeTypeRelativeContainer:
        w = containerSize.width - w;
        h = containerSize.height - h;
        break;
    case kCCBSizeTypePercent:
        w = percentOf(containerSize.width, w);
        h = percentOf(containerSize.height, h);
        break;
    // Only the width is a percentage here; the height stays as stored. The vertical type below is
    // the mirror case.
    case kCCBSizeTypeHorizontalPercent: w = percentOf(containerSize.width, w); break;
    case kCCBSizeTypeVerticalPercent: h = percentOf(containerSize.height, h); break;
    case kCCBSizeTypeMultiplyResolution: {
        float fScale = CCBReader::getResolutionScale();
        w *= fScale;
        h *= fScale;
        break;
    }
    // An unknown type is treated like an absolute size.
    default: break;
    }
    return CCSizeMake(w, h);
}

// Sets the scale on the node, records a base value if the property is animated, and returns the
// final pair in a new array that the caller frees with delete[].
float* CCNodeLoader::parsePropTypeScaleLock(CCNode* pNode, CCNode*, CCBReader* pCCBReader, const char* pPropertyName)
{
    float x = finite(pCCBReader->readFloat());
    float y = finite(pCCBReader->readFloat());
    int nType = pCCBReader->readInt(false);
    if (!pCCBReader->hasFailed()) {
        setRelativeScale(pNode, x, y, nType, pPropertyName);
        std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
        if (pAnimated && pAnimated->count(pPropertyName)) {
            // Uses x and y before the resolution factor and stores the type beside them, so this
            // has to stay ahead of the multiplication below.
            CCArray* pBase = CCArray::create(CCBValue::create(x), CCBValue::create(y), CCBValue::create(nType), NULL);
            pCCBReader->getAnimationManager()->setBaseValue(pBase, pNode, pPropertyName);
        }
    }
    // setRelativeScale scaled only its own copies, so the factor is applied again for the handler.
    // A stored 0.5 at a resolution scale of 2 puts 1.0 on the node above and 1.0 in the returned
    // array.
    if (nType == kCCBScaleTypeMultiplyResolution) {
        x *= CCBReader::getResolutionScale();
        y *= CCBReader::getResolutionScale();
    }
    // Allocated even after a failed read, since the handler indexes the array without a null test.
    float* pScaleLock = new float[2];
    pScaleLock[0] = x;
    pScaleLock[1] = y;
    return pScaleLock;
}

float CCNodeLoader::parsePropTypeFloat(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    return finite(pCCBReader->readFloat());
}

float CCNodeLoader::parsePropTypeDegrees(CCNode* pNode, CCNode*, CCBReader* pCCBReader, const char* pPropertyName)
{
    // The angle is cleaned before it is used, so the base value and the handler get the same
    // finite number.
    float fDegrees = finite(pCCBReader->readFloat());
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    // A failed read must not become a base value. The boolean, byte and colour parsers keep the
    // same rule.
    if (pAnimated && pAnimated->count(pPropertyName) && !pCCBReader->hasFailed()) {
        pCCBReader->getAnimationManager()->setBaseValue(CCBValue::create(fDegrees), pNode, pPropertyName);
    }
    return fDegrees;
}

// Returns the number with any resolution factor already in it, so handlers need not know the type.
// A stored 12 at a resolution scale of 2 arrives as 24 for the multiply-resolution type and as 12
// for others.
float CCNodeLoader::parsePropTypeFloatScale(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    float f = finite(pCCBReader->readFloat());
    int nType = pCCBReader->readInt(false);
    if (nType == kCCBScaleTypeMultiplyResolution) {
        f *= CCBReader::getResolutionScale();
    }
    return f;
}

int CCNodeLoader::parsePropTypeInteger(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    // Passing true asks for a signed value, so a negative number such as a tag of -1 can be
    // stored; types and counts are read with false.
    return pCCBReader->readInt(true);
}

int CCNodeLoader::parsePropTypeIntegerLabeled(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    return pCCBReader->readInt(true);
}

// Returns two floats in file order in a new array, which parseProperties frees after the handler.
float* CCNodeLoader::parsePropTypeFloatVar(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    float* pArr = new float[2];
    pArr[0] = finite(pCCBReader->readFloat());
    pArr[1] = finite(pCCBReader->readFloat());
    return pArr;
}

bool CCNodeLoader::parsePropTypeCheck(CCNode* pNode, CCNode*, CCBReader* pCCBReader, const char* pPropertyName)
{
    bool bValue = pCCBReader->readBool();
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    if (pAnimated && pAnimated->count(pPropertyName) && !pCCBReader->hasFailed()) {
        // Stored under the property's own name, so that several animated flags on one node keep
        // separate base values.
        pCCBReader->getAnimationManager()->setBaseValue(CCBValue::create(bValue), pNode, pPropertyName);
    }
    return bValue;
}

CCSpriteFrame* CCNodeLoader::parsePropTypeSpriteFrame(CCNode* pNode, CCNode*, CCBReader* pCCBReader,
                                                      const char* pPropertyName)
{
    // Both strings are read before any test, so the record is consumed in full even when it yields
    // no frame.
    CCString* pSheet = pCCBReader->readCachedString();
    CCString* pFrameName = pCCBReader->readCachedString();
    // An empty frame name means that no frame was chosen, and is not treated as a failure.
    if (pCCBReader->hasFailed() || pFrameName->length() == 0) {
        return NULL;
    }
    CCSpriteFrame* pFrame = NULL;
    // Without a sheet, the frame name is itself the path of an image file. A path that the reader
    // does not allow is handled like an image that failed to load: the frame stays null.
    if (pSheet->length() == 0) {
        CCTexture2D* pTexture = pCCBReader->isPathAllowed(pFrameName->getCString())
                                    ? CCTextureCache::sharedTextureCache()->addImage(pFrameName->getCString())
                                    : NULL;
        if (pTexture) {
            // The frame covers the whole image: a 64 by 32 texture gives the rectangle (0, 0, 64,
            // 32).
            CCRect bounds = CCRectMake(0, 0, pTexture->getContentSize().width, pTexture->getContentSize().height);
            pFrame = CCSpriteFrame::createWithTexture(pTexture, bounds);
        }
    } else {
        // Has to come before the lookup, which finds only frames already present in the shared
        // cache.
        pCCBReader->loadSpriteSheet(pSheet->getCString());
        pFrame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pFrameName->getCString());
    }
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    // The frame is tested as well, so a missing image never replaces a base value with null.
    if (pFrame && pAnimated && pAnimated->count(pPropertyName)) {
        pCCBReader->getAnimationManager()->setBaseValue(pFrame, pNode, pPropertyName);
    }
    return pFrame;
}

CCAnimation* CCNodeLoader::parsePropTypeAnimation(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    CCString* pFile = pCCBReader->readCachedString();
    CCString* pName = pCCBReader->readCachedString();
    if (pCCBReader->hasFailed()) {
        return NULL;
    }
    // Directory parts are dropped from both strings: "anims/walk.plist" is looked for as
    // "walk.plist".
    pFile = CCBReader::lastPathComponent(pFile);
    pName = CCBReader::lastPathComponent(pName);
    // Without a name there is nothing to look up, so the file is not loaded either.
    if (pName->length() == 0) {
        return NULL;
    }
    CCAnimationCache* pCache = CCAnimationCache::sharedAnimationCache();
    // Fills the shared cache from the file, which the lookup by name on the next line depends on.
    // Animations of the same name from other files share that cache.
    pCache->addAnimationsWithFile(pFile->getCString());
    return pCache->animationByName(pName->getCString());
}

CCTexture2D* CCNodeLoader::parsePropTypeTexture(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    CCString* pFile = pCCBReader->readCachedString();
    // An empty or disallowed path gives null before the texture cache is asked for anything.
    if (pCCBReader->hasFailed() || pFile->length() == 0 || !pCCBReader->isPathAllowed(pFile->getCString())) {
        return NULL;
    }
    return CCTextureCache::sharedTextureCache()->addImage(pFile->getCString());
}

unsigned char CCNodeLoader::parsePropTypeByte(CCNode* pNode, CCNode*, CCBReader* pCCBReader, const char* pPropertyName)
{
    unsigned char byte = pCCBReader->readByte();
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    // Only an animated property gets a base value; the byte goes back to the caller in either
    // case.
    if (pAnimated && pAnimated->count(pPropertyName) && !pCCBReader->hasFailed()) {
        pCCBReader->getAnimationManager()->setBaseValue(CCBValue::create(byte), pNode, pPropertyName);
    }
    return byte;
}

ccColor3B CCNodeLoader::parsePropTypeColor3(CCNode* pNode, CCNode*, CCBReader* pCCBReader, const char* pPropertyName)
{
    ccColor3B color;
    // The three bytes are read in separate statements because their order in the file, red, green,
    // blue, must be kept.
    color.r = pCCBReader->readByte();
    color.g = pCCBReader->readByte();
    color.b = pCCBReader->readByte();
    std::set<std::string>* pAnimated = pCCBReader->getAnimatedProperties();
    if (pAnimated && pAnimated->count(pPropertyName) && !pCCBReader->hasFailed()) {
        // A ccColor3B is a plain struct, so it needs a wrapper object to be stored as a base
        // value.
        pCCBReader->getAnimationManager()->setBaseValue(ccColor3BWapper::create(color), pNode, pPropertyName);
    }
    return color;
}

// Reads two colours of four floats each, red to alpha, into one new array that the caller frees
// with delete[]. The components are made finite but are not limited to the range 0 to 1.
ccColor4F* CCNodeLoader::parsePropTypeColor4FVar(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    ccColor4F* pColors = new ccColor4F[2];
    for (int i = 0; i < 2; ++i) {
        pColors[i].r = finite(pCCBReader->readFloat());
        pColors[i].g = finite(pCCBReader->readFloat());
        pColors[i].b = finite(pCCBReader->readFloat());
        pColors[i].a = finite(pCCBReader->readFloat());
    }
    return pColors;
}

// Returns two flags in file order; the array passes to the caller, which frees it with delete[].
bool* CCNodeLoader::parsePropTypeFlip(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    bool* pArr = new bool[2];
    pArr[0] = pCCBReader->readBool();
    pArr[1] = pCCBReader->readBool();
    return pArr;
}

ccBlendFunc CCNodeLoader::parsePropTypeBlendFunc(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    ccBlendFunc blendFunc;
    // The source factor comes before the destination factor in the file, so these two reads cannot
    // be swapped.
    blendFunc.src = (GLenum)pCCBReader->readInt(false);
    blendFunc.dst = (GLenum)pCCBReader->readInt(false);
    return blendFunc;
}

CCString* CCNodeLoader::parsePropTypeFntFile(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    CCString* pFile = pCCBReader->readCachedString();
    // A path that is not allowed turns into an empty string and not into null, so a handler still
    // receives a string object to work with.
    if (!pCCBReader->hasFailed() && !pCCBReader->isPathAllowed(pFile->getCString())) {
        return CCString::create("");
    }
    return pFile;
}

CCString* CCNodeLoader::parsePropTypeString(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    // This is the reader's cached string and not a copy, so a handler that changed it would change
    // it for other records using the same entry.
    return pCCBReader->readCachedString();
}

CCString* CCNodeLoader::parsePropTypeText(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    return pCCBReader->readCachedString();
}

CCString* CCNodeLoader::parsePropTypeFontTTF(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    return pCCBReader->readCachedString();
}

// Maps a stored target type to the object that will receive a callback: the root node of the file
// being read, or the reader's owner. Any other type gives null, and both callers then drop the
// block.
static CCObject* selectorTarget(CCBReader* pCCBReader, int nTargetType)
{
    if (nTargetType == kCCBTargetTypeDocumentRoot) {
        return pCCBReader->getAnimationManager()->getRootNode();
    }
    if (nTargetType == kCCBTargetTypeOwner) {
        return pCCBReader->getOwner();
    }
    return NULL;
}

// Turns a selector name and a target type into a menu callback. Returns a new block that the
// caller deletes, or null when the target, the name or the handler is missing.
BlockData* CCNodeLoader::parsePropTypeBlock(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    CCString* pSelectorName = pCCBReader->readCachedString();
    int nTargetType = pCCBReader->readInt(false);
    CCObject* pTarget = selectorTarget(pCCBReader, nTargetType);
    // Comes after both reads, so a block without a target or name still leaves the reader at the
    // next record.
    if (pCCBReader->hasFailed() || !pTarget || pSelectorName->length() == 0) {
        return NULL;
    }
    SEL_MenuHandler handler = NULL;
    // The target is asked first. It can be of any class, so the cast finds out at run time whether
    // it implements the resolver interface.
    CCBSelectorResolver* pResolver = dynamic_cast<CCBSelectorResolver*>(pTarget);
    if (pResolver) {
        handler = pResolver->onResolveCCBCCMenuItemSelector(pTarget, pSelectorName);
    }
    // The reader's own resolver is the second choice, used when the target is no resolver or does
    // not know the name. If an owner returns null for "onPlay", this resolver is asked for
    // "onPlay" with the same target.
    if (!handler && pCCBReader->getCCBSelectorResolver()) {
        handler = pCCBReader->getCCBSelectorResolver()->onResolveCCBCCMenuItemSelector(pTarget, pSelectorName);
    }
    // A target without a handler would be of no use to the menu item, so no block is made.
    if (!handler) {
        return NULL;
    }
    BlockData* pData = new BlockData();
    pData->mSELMenuHandler = handler;
    // No reference is taken on the target here; the block lives only until its handler returns.
    pData->mTarget = pTarget;
    return pData;
}

// Resolves its handler like parsePropTypeBlock, target first and reader's resolver second, but
// asks for a control handler and carries the events that trigger it.
BlockCCControlData* CCNodeLoader::parsePropTypeBlockCCControl(CCNode*, CCNode*, CCBReader* pCCBReader)
{
    CCString* pSelectorName = pCCBReader->readCachedString();
    int nTargetType = pCCBReader->readInt(false);
    // This extra integer follows the target type and has to be read before the early return below,
    // or the next record would start in the wrong place.
    int nControlEvents = pCCBReader->readInt(false);
    CCObject* pTarget = selectorTarget(pCCBReader, nTargetType);
    if (pCCBReader->hasFailed() || !pTarget || pSelectorName->length() == 0) {
        return NULL;
    }
    SEL_CCControlHandler handler = NULL;
    CCBSelectorResolver* pResolver = dynamic_cast<CCBSelectorResolver*>(pTarget);
    if (pResolver) {
        handler = pResolver->onResolveCCBCCControlSelector(pTarget, pSelectorName);
    }
    if (!handler && pCCBReader->getCCBSelectorResolver()) {
        handler = pCCBReader->getCCBSelectorResolver()->onResolveCCBCCControlSelector(pTarget, pSelectorName);
    }
    if (!handler) {
        return NULL;
    }
    BlockCCControlData* pData = new BlockCCControlData();
    pData->mSELCCControlHandler = handler;
    pData->mTarget = pTarget;
    // The events are a set of bit flags, so the number is carried over as unsigned.
    pData->mControlEvents = (unsigned int)nControlEvents;
    return pData;
}

// Loads another layout file through a child reader and returns its root node, or null when it is
// nested too deeply, its path is not allowed or it cannot be read.
CCNode* CCNodeLoader::parsePropTypeCCBFile(CCNode*, CCNode* pParent, CCBReader* pCCBReader)
{
    CCString* pFile = pCCBReader->readCachedString();
    if (pCCBReader->hasFailed()) {
        return NULL;
    }
    // A file that names itself (directly or through others) would nest for
    // ever: the depth of nested files is bounded.
    if (pCCBReader->getFileDepth() + 1 >= CCBReader::kMaxFileDepth) {
        CCLog("CCBReader: nested layout files too deep at %s", pFile->getCString());
        // Only this branch of the tree is cut off. The file name was the whole value, so the outer
        // file can go on with its next record.
        return NULL;
    }
    // Whatever extension was stored is replaced: "menu.ccb" and "menu" both become "menu.ccbi".
    // The path check that follows must see this final form, because it is the one that gets
    // opened.
    CCString* pPath = CCBReader::concat(CCBReader::deletePathExtension(pFile), CCString::create(".ccbi"));
    if (!pCCBReader->isPathAllowed(pPath->getCString())) {
        return NULL;
    }
    CCFileUtils* pUtils = CCFileUtils::sharedFileUtils();
    const char* pFullPath = pUtils->fullPathFromRelativePath(pPath->getCString());

    // The child is made from the current reader but has its own data and animation manager, so
    // reading it does not move the outer file's position.
    CCBReader* pChild = new CCBReader(pCCBReader);
    pChild->autorelease();
    pChild->setCCBFilePath(pFullPath);
    unsigned long nSize = 0;
    unsigned char* pBytes = pUtils->getFileData(pFullPath, "rb", &nSize);
    CCData* pData = new CCData(pBytes, nSize);
    // The owner is passed on, so callbacks in the nested file that target the owner reach the same
    // object as in the outer file.
    pChild->initWithData(pData, pCCBReader->getOwner());
    pData->release();
    // Sizes and positions in the nested file are resolved against this size, so it must be set
    // before the file is read. Without a parent, the outer file's own container size is used.
    pChild->getAnimationManager()->setRootContainerSize(pParent ? pParent->getContentSize()
                                                                : pCCBReader->getAnimationManager()->getContainerSize(NULL));
    CCNode* pNode = pChild->readFileWithCleanUp(false);
    // An id of -1 means that no sequence starts by itself. Otherwise it is started here, before
    // the handler has received the node; the 0 asks for no tween into it.
    if (pNode && pChild->getAnimationManager()->getAutoPlaySequenceId() != -1) {
        pChild->getAnimationManager()->runAnimations(pChild->getAnimationManager()->getAutoPlaySequenceId(), 0);
    }
    return pNode;
}

// ---- base handlers

void CCNodeLoader::onHandlePropTypePosition(CCNode* pNode, CCNode*, CCString* pPropertyName, CCPoint pPosition, CCBReader*)
{
    // parsePropTypePosition has already put the node at this point, so the call repeats it. An
    // override that treats the position differently starts from a node that has already been
    // moved.
    if (PROPERTY_IS("position")) {
        pNode->setPosition(pPosition);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypePoint(CCNode* pNode, CCNode*, CCString* pPropertyName, CCPoint pPoint, CCBReader*)
{
    // The anchor is a fraction of the node's size, with (0.5, 0.5) at the centre, so it needs no
    // conversion.
    if (PROPERTY_IS("anchorPoint")) {
        pNode->setAnchorPoint(pPoint);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypePointLock(CCNode*, CCNode*, CCString* pPropertyName, CCPoint, CCBReader*)
{
    // A plain node has no property of this type, so whatever name gets this far is reported. The
    // other base handlers that only call unexpected work the same way: a derived loader takes the
    // names it knows and passes the rest down.
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeSize(CCNode* pNode, CCNode*, CCString* pPropertyName, CCSize pSize, CCBReader*)
{
    if (PROPERTY_IS("contentSize")) {
        // The size is absolute by now; its type was resolved by parsePropTypeSize.
        pNode->setContentSize(pSize);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypeScaleLock(CCNode* pNode, CCNode*, CCString* pPropertyName, float* pScaleLock, CCBReader*)
{
    if (PROPERTY_IS("scale")) {
        // The pair already contains any resolution factor, so it must not be scaled again here.
        pNode->setScaleX(pScaleLock[0]);
        pNode->setScaleY(pScaleLock[1]);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypeFloat(CCNode*, CCNode*, CCString* pPropertyName, float, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeDegrees(CCNode* pNode, CCNode*, CCString* pPropertyName, float pDegrees, CCBReader*)
{
    if (PROPERTY_IS("rotation")) {
        // The node takes degrees, with positive angles turning clockwise, so no conversion to
        // radians is needed.
        pNode->setRotation(pDegrees);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypeFloatScale(CCNode*, CCNode*, CCString* pPropertyName, float, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeInteger(CCNode* pNode, CCNode*, CCString* pPropertyName, int pInteger, CCBReader*)
{
    // The tag is the one integer property common to nodes; it is set without a check for
    // duplicates among siblings.
    if (PROPERTY_IS("tag")) {
        pNode->setTag(pInteger);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypeIntegerLabeled(CCNode*, CCNode*, CCString* pPropertyName, int, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeFloatVar(CCNode*, CCNode*, CCString* pPropertyName, float*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeCheck(CCNode* pNode, CCNode*, CCString* pPropertyName, bool pCheck, CCBReader*)
{
    // These two flags apply to any node. The layer and menu item loaders handle their own flags
    // first and come here with the remaining names.
    if (PROPERTY_IS("visible")) {
        pNode->setVisible(pCheck);
    } else if (PROPERTY_IS("ignoreAnchorPointForPosition")) {
        pNode->ignoreAnchorPointForPosition(pCheck);
    } else {
        unexpected(pPropertyName);
    }
}

void CCNodeLoader::onHandlePropTypeSpriteFrame(CCNode*, CCNode*, CCString* pPropertyName, CCSpriteFrame*, CCBReader*)
{
    // The image menu item loader ends up here for a frame name other than its three.
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeAnimation(CCNode*, CCNode*, CCString* pPropertyName, CCAnimation*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeTexture(CCNode*, CCNode*, CCString* pPropertyName, CCTexture2D*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeByte(CCNode*, CCNode*, CCString* pPropertyName, unsigned char, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeColor3(CCNode*, CCNode*, CCString* pPropertyName, ccColor3B, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeColor4FVar(CCNode*, CCNode*, CCString* pPropertyName, ccColor4F*, CCBReader*)
{
    // The array stays with parseProperties, which frees it after this call, so it must not be
    // deleted here. The same goes for the float pair and the flip flags.
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeFlip(CCNode*, CCNode*, CCString* pPropertyName, bool*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeBlendFunc(CCNode*, CCNode*, CCString* pPropertyName, ccBlendFunc, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeFntFile(CCNode*, CCNode*, CCString* pPropertyName, CCString*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeString(CCNode*, CCNode*, CCString* pPropertyName, CCString*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeText(CCNode*, CCNode*, CCString* pPropertyName, CCString*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeFontTTF(CCNode*, CCNode*, CCString* pPropertyName, CCString*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeBlock(CCNode*, CCNode*, CCString* pPropertyName, BlockData*, CCBReader*)
{
    // The block belongs to the caller even when its name is not recognised, so there is nothing to
    // free; the control version below follows the same rule.
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeBlockCCControl(CCNode*, CCNode*, CCString* pPropertyName, BlockCCControlData*, CCBReader*)
{
    unexpected(pPropertyName);
}

void CCNodeLoader::onHandlePropTypeCCBFile(CCNode*, CCNode*, CCString* pPropertyName, CCNode*, CCBReader*)
{
    // The nested file has been loaded by now, but a plain node has no property to hold it, so its
    // root is not attached to anything here.
    unexpected(pPropertyName);
}

NS_CC_EXT_END
