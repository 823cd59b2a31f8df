#ifndef ENGINE2D_EXT_CCBANIMATIONMANAGER_H
#define ENGINE2D_EXT_CCBANIMATIONMANAGER_H

#include <string>
#include <vector>

#include "CCActionInstant.h"
#include "CCActionCopy.h"
#include "CCActionInterval.h"
#include "CCArray.h"
#include "CCDictionary.h"
#include "CCNode.h"
#include "CCSpriteFrame.h"
#include "CCBKeyframe.h"
#include "CCBSequence.h"
#include "CCBSequenceProperty.h"
#include "CCBValue.h"

NS_CC_EXT_BEGIN

class CC_DLL CCBAnimationManagerDelegate
{
public:
    virtual ~CCBAnimationManagerDelegate() {}
    virtual void onCCBSequenceFinished(const char* name) = 0;
};

// The timelines of one layout: its sequences, the animated properties of each
// node per sequence and the layout (base) value of each animated property.
// Nodes are keyed by identity in insertion order and retained while held.
class CC_DLL CCBAnimationManager : public CCObject
{
public:
    CCBAnimationManager();
    virtual ~CCBAnimationManager();
    virtual bool init();

    CCArray* getSequences() { return m_pSequences; }
    int getAutoPlaySequenceId() const { return m_nAutoPlaySequenceId; }
    void setAutoPlaySequenceId(int nId) { m_nAutoPlaySequenceId = nId; }
    CCNode* getRootNode() { return m_pRootNode; }
    void setRootNode(CCNode* pRootNode);
    void setRootContainerSize(const CCSize& size) { m_rootContainerSize = size; }
    const CCSize& getRootContainerSize() const { return m_rootContainerSize; }
    CCBAnimationManagerDelegate* getDelegate() { return m_pDelegate; }
    void setDelegate(CCBAnimationManagerDelegate* pDelegate);

    CCSize getContainerSize(CCNode* pNode);

    // pSeq: sequence id (integer key) -> CCDictionary of name -> CCBSequenceProperty.
    void addNode(CCNode* pNode, CCDictionary* pSeq);
    void setBaseValue(CCObject* pValue, CCNode* pNode, const char* pPropName);
    CCObject* getBaseValue(CCNode* pNode, const char* pPropName);
    // Moves the timelines and base values held for pFrom over to pTo (a
    // nested layout's root taking the place of its placeholder).
    void moveAnimationsFromNode(CCNode* pFrom, CCNode* pTo);

    int getSequenceId(const char* pSequenceName);
    CCBSequence* getSequence(int nSequenceId);
    CCBSequence* getRunningSequence() { return m_pRunningSequence; }

    void runAnimations(int nSeqId, float fTweenDuration);
    void runAnimations(const char* pName, float fTweenDuration);

    void setFirstFrame(CCNode* pNode, CCBSequenceProperty* pSeqProp, float fTweenDuration);
    void runAction(CCNode* pNode, CCBSequenceProperty* pSeqProp, float fTweenDuration);
    CCActionInterval* getAction(CCBKeyframe* pKeyframe0, CCBKeyframe* pKeyframe1, const char* pPropName,
                                CCNode* pNode);
    CCActionInterval* getEaseAction(CCActionInterval* pAction, int nEasingType, float fEasingOpt);
    void setAnimatedProperty(const char* pPropName, CCNode* pNode, CCObject* pValue, float fTweenDuration);
    void sequenceCompleted();

private:
    struct NodeEntry
    {
        CCNode* node;        // retained
        CCDictionary* dict;  // retained
    };
    static CCDictionary* find(std::vector<NodeEntry>& list, CCNode* pNode);
    static void clear(std::vector<NodeEntry>& list);
    CCPoint absolutePositionOf(CCNode* pNode, CCObject* pValue);
    bool scaleTypeIsResolution(CCNode* pNode);

    CCArray* m_pSequences;
    std::vector<NodeEntry> m_nodeSequences;
    std::vector<NodeEntry> m_baseValues;
    int m_nAutoPlaySequenceId;
    CCNode* m_pRootNode;
    CCSize m_rootContainerSize;
    CCBAnimationManagerDelegate* m_pDelegate;
    CCBSequence* m_pRunningSequence;
};

// Rotates to an angle by the plain difference (no turn to the shorter side).
class CC_DLL CCBRotateTo : public CCActionInterval
{
public:
    CCBRotateTo() : m_fStartAngle(0), m_fDstAngle(0), m_fDiffAngle(0) {}
    static CCBRotateTo* create(float fDuration, float fAngle);
    bool initWithDuration(float fDuration, float fAngle);
    virtual CCObject* copyWithZone(CCZone* pZone) override;
    virtual void startWithTarget(CCNode* pNode) override;
    virtual void update(float t) override;

private:
    float m_fStartAngle;
    float m_fDstAngle;
    float m_fDiffAngle;
};

// Shows a sprite frame on a sprite target (other targets are left alone).
class CC_DLL CCBSetSpriteFrame : public CCActionInstant
{
public:
    CCBSetSpriteFrame() : m_pSpriteFrame(NULL) {}
    virtual ~CCBSetSpriteFrame();
    static CCBSetSpriteFrame* create(CCSpriteFrame* pSpriteFrame);
    bool initWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    virtual CCObject* copyWithZone(CCZone* pZone) override;
    virtual void update(float t) override;

private:
    CCSpriteFrame* m_pSpriteFrame;
};

NS_CC_EXT_END

#endif
