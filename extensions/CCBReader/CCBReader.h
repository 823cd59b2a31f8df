#ifndef ENGINE2D_EXT_CCBREADER_H
#define ENGINE2D_EXT_CCBREADER_H

#include <set>
#include <string>
#include <vector>

#include "CCCommon.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCString.h"
#include "CCBAnimationManager.h"
#include "CCBMemberVariableAssigner.h"
#include "CCBSelectorResolver.h"
#include "CCData.h"
#include "CCNodeLoaderListener.h"

NS_CC_EXT_BEGIN

#define kCCBVersion 3

enum {
    kCCBPropTypePosition = 0,
    kCCBPropTypeSize,
    kCCBPropTypePoint,
    kCCBPropTypePointLock,
    kCCBPropTypeScaleLock,
    kCCBPropTypeDegrees,
    kCCBPropTypeInteger,
    kCCBPropTypeFloat,
    kCCBPropTypeFloatVar,
    kCCBPropTypeCheck,
    kCCBPropTypeSpriteFrame,
    kCCBPropTypeTexture,
    kCCBPropTypeByte,
    kCCBPropTypeColor3,
    kCCBPropTypeColor4FVar,
    kCCBPropTypeFlip,
    kCCBPropTypeBlendFunc,
    kCCBPropTypeFntFile,
    kCCBPropTypeText,
    kCCBPropTypeFontTTF,
    kCCBPropTypeIntegerLabeled,
    kCCBPropTypeBlock,
    kCCBPropTypeAnimation,
    kCCBPropTypeCCBFile,
    kCCBPropTypeString,
    kCCBPropTypeBlockCCControl,
    kCCBPropTypeFloatScale
};

enum { kCCBFloat0 = 0, kCCBFloat1, kCCBFloatMinus1, kCCBFloat05, kCCBFloatInteger, kCCBFloatFull };

enum { kCCBTargetTypeNone = 0, kCCBTargetTypeDocumentRoot = 1, kCCBTargetTypeOwner = 2 };

enum {
    kCCBPositionTypeRelativeBottomLeft = 0,
    kCCBPositionTypeRelativeTopLeft,
    kCCBPositionTypeRelativeTopRight,
    kCCBPositionTypeRelativeBottomRight,
    kCCBPositionTypePercent,
    kCCBPositionTypeMultiplyResolution
};

enum {
    kCCBSizeTypeAbsolute = 0,
    kCCBSizeTypePercent,
    kCCBSizeTypeRelativeContainer,
    kCCBSizeTypeHorizontalPercent,
    kCCBSizeTypeVerticalPercent,
    kCCBSizeTypeMultiplyResolution
};

enum { kCCBScaleTypeAbsolute = 0, kCCBScaleTypeMultiplyResolution = 1 };

class CCNodeLoader;
class CCNodeLoaderLibrary;

// Stands for a nested layout file while its node record is read; the nested
// file's root takes its place in the tree.
class CC_DLL CCBFile : public CCNode
{
public:
    CCBFile() : m_pCCBFileNode(NULL) {}
    virtual ~CCBFile();
    static CCBFile* create();

    CCNode* getCCBFileNode() { return m_pCCBFileNode; }
    void setCCBFileNode(CCNode* pNode);

private:
    CCNode* m_pCCBFileNode;
};

// Reads one layout file (ccbi, version 3) into a tree of nodes.
//
// Layout files are outside data (they also arrive in update archives): every
// primitive read is checked against the end of the data, cache indices
// against the string cache, and the nesting of node records and of nested
// files is bounded. Any of these stops the read: it logs one line and the
// read yields no node.
class CC_DLL CCBReader : public CCObject
{
public:
    enum { kMaxNodeDepth = 256, kMaxFileDepth = 16 };

    CCBReader(CCNodeLoaderLibrary* pCCNodeLoaderLibrary, CCBMemberVariableAssigner* pCCBMemberVariableAssigner = NULL,
              CCBSelectorResolver* pCCBSelectorResolver = NULL, CCNodeLoaderListener* pCCNodeLoaderListener = NULL);
    explicit CCBReader(CCBReader* pCCBReader);
    virtual ~CCBReader();

    CCNode* readNodeGraphFromFile(const char* pCCBFileName);
    CCNode* readNodeGraphFromFile(const char* pCCBFileName, CCObject* pOwner);
    CCNode* readNodeGraphFromFile(const char* pCCBFileName, CCObject* pOwner, const CCSize& parentSize,
                                  CCBAnimationManager** ppAnimationManager = NULL);
    CCNode* readNodeGraphFromData(CCData* pData, CCObject* pOwner, const CCSize& parentSize,
                                  CCBAnimationManager** ppAnimationManager = NULL);

    bool initWithData(CCData* pData, CCObject* pOwner);
    CCNode* readFileWithCleanUp(bool bCleanUp);

    CCBMemberVariableAssigner* getCCBMemberVariableAssigner() { return m_pCCBMemberVariableAssigner; }
    CCBSelectorResolver* getCCBSelectorResolver() { return m_pCCBSelectorResolver; }
    CCNodeLoaderListener* getCCNodeLoaderListener() { return m_pCCNodeLoaderListener; }
    CCNodeLoaderLibrary* getCCNodeLoaderLibrary() { return m_pCCNodeLoaderLibrary; }
    CCBAnimationManager* getAnimationManager() { return m_pAnimationManager; }
    void setAnimationManager(CCBAnimationManager* pAnimationManager);
    std::set<std::string>* getAnimatedProperties() { return m_pAnimatedProps; }
    std::set<std::string>& getLoadedSpriteSheet() { return m_loadedSpriteSheets; }
    CCObject* getOwner() { return m_pOwner; }
    // How many nested files enclose the file this reader reads (0 at the top).
    int getFileDepth() const { return m_nFileDepth; }
    // True once a read ran outside the data or the string cache.
    bool hasFailed() const { return m_bFailed; }
    // Stops the read: logs the reason once and makes every later read yield 0.
    void fail(const char* pReason);

    // Primitives of the format.
    bool getBit();
    int readInt(bool bSigned);
    unsigned char readByte();
    bool readBool();
    float readFloat();
    CCString* readCachedString();

    // Adds a sheet's frames to the sprite frame cache once per reader (and
    // per nested reader, which starts from a copy of its parent's set).
    void loadSpriteSheet(const char* pSpriteSheet);

    static float getResolutionScale();
    static CCString* lastPathComponent(CCString* pString);
    // Whether a file this reader's layout names (an image, a sheet, a font,
    // a nested layout) lies inside the game's folders or the folder of the
    // layout file itself; false with a log line.
    bool isPathAllowed(const char* pName) const;
    // The full path of the layout file being read ("" when it was given as
    // data): its folder is one the layout may name files in.
    const std::string& getCCBFilePath() const { return m_strCCBFilePath; }
    void setCCBFilePath(const char* pPath) { m_strCCBFilePath = pPath ? pPath : ""; }
    static CCString* deletePathExtension(CCString* pString);
    static CCString* concat(CCString* pStringA, CCString* pStringB);

private:
    bool readHeader();
    bool readStringCache();
    bool readStringCacheEntry();
    bool readSequences();
    CCNode* readNodeGraph(CCNode* pParent);
    CCBKeyframe* readKeyframe(int nType);
    void cleanUpNodeGraph(CCNode* pNode);
    bool bytesLeft(unsigned long n) const;
    void alignToByte();

    CCData* m_pData;
    unsigned char* m_pBytes;
    unsigned long m_nSize;
    int m_nCurrentByte;
    int m_nCurrentBit;
    std::vector<CCString*> m_stringCache;
    std::set<std::string> m_loadedSpriteSheets;
    CCObject* m_pOwner;
    CCBAnimationManager* m_pAnimationManager;
    std::set<std::string>* m_pAnimatedProps;
    CCNodeLoaderLibrary* m_pCCNodeLoaderLibrary;
    CCNodeLoaderListener* m_pCCNodeLoaderListener;
    CCBMemberVariableAssigner* m_pCCBMemberVariableAssigner;
    CCBSelectorResolver* m_pCCBSelectorResolver;
    CCString* m_pEmptyString;
    bool m_bFailed;
    int m_nNodeDepth;
    int m_nFileDepth;
    std::string m_strCCBFilePath;
};

NS_CC_EXT_END

#endif
