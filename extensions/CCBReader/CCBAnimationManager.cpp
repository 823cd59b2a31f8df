/*
 * Plays the timelines of a layout by turning keyframes into actions on its nodes. A run stops what
 * the nodes are doing, gives each property of the chosen sequence its first value and queues one
 * action chain for its later keyframes; properties the sequence leaves out go back to their base
 * values. A delay on the root node then leads to sequenceCompleted, which tells the delegate and
 * starts the chained sequence. Nodes, base values, sequences and the root must therefore be in
 * place before a run. Base values also carry the position and scale types that keyframe values
 * lack.
 */
#include "CCBAnimationManager.h"

#include "CCActionEase.h"
#include "CCBReader.h"
#include "CCNodeLoader.h"
#include "CCProtocols.h"
#include "CCSprite.h"
#include "CCObjectHold.h"

NS_CC_EXT_BEGIN

CCBAnimationManager::CCBAnimationManager()
    : m_pSequences(NULL)
    , m_nAutoPlaySequenceId(0)
    , m_pRootNode(NULL)
    , m_rootContainerSize(CCSizeZero)
    , m_pDelegate(NULL)
    , m_pRunningSequence(NULL)
{
    init();
}

CCBAnimationManager::~CCBAnimationManager()
{
    clear(m_nodeSequences);
    clear(m_baseValues);
    CC_SAFE_RELEASE(m_pSequences);
    CC_SAFE_RELEASE(m_pRootNode);
    // Through the setter, because whether a reference is held depends on the delegate also being a
    // CCObject.
    setDelegate(NULL);
}

bool CCBAnimationManager::init()
{
    // The constructor has already run this, so a further call keeps the existing array and its
    // sequences.
    if (!m_pSequences) {
        m_pSequences = new CCArray();
        m_pSequences->init();
    }
    return true;
}

void CCBAnimationManager::clear(std::vector<NodeEntry>& list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].dict->release();
        list[i].node->release();
    }
    list.clear();
}

// The result is borrowed from the list. A walk from the front is enough because addNode,
// setBaseValue and moveAnimationsFromNode keep at most one entry per node.
CCDictionary* CCBAnimationManager::find(std::vector<NodeEntry>& list, CCNode* pNode)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].node == pNode) {
            return list[i].dict;
        }
    }
    return NULL;
}

void CCBAnimationManager::setRootNode(CCNode* pRootNode)
{
    if (pRootNode == m_pRootNode) {
        return;
    }
    ccSetRetained(m_pRootNode, pRootNode);
}

void CCBAnimationManager::setDelegate(CCBAnimationManagerDelegate* pDelegate)
{
    // A delegate that is no CCObject casts to NULL here and is held as a plain pointer: whoever
    // owns it must reset it before it goes away. The new one is retained before the old one is
    // released, so setting the same delegate twice is harmless.
    CCObject* pOld = dynamic_cast<CCObject*>(m_pDelegate);
    CCObject* pNew = dynamic_cast<CCObject*>(pDelegate);
    CC_SAFE_RETAIN(pNew);
    m_pDelegate = pDelegate;
    // Last: the old delegate may hold this manager's last reference.
    CC_SAFE_RELEASE(pOld);
}

CCSize CCBAnimationManager::getContainerSize(CCNode* pNode)
{
    // A node without a parent, as the layout's root may be, is measured against the root container
    // size.
    return pNode ? pNode->getContentSize() : m_rootContainerSize;
}

void CCBAnimationManager::addNode(CCNode* pNode, CCDictionary* pSeq)
{
    if (!pNode || !pSeq) {
        return;
    }
    // A node that is already listed gets its dictionary swapped in place: it keeps its turn in the
    // walk and is not retained a second time. The retain comes first in case both dictionaries are
    // the same object.
    for (size_t i = 0; i < m_nodeSequences.size(); ++i) {
        if (m_nodeSequences[i].node == pNode) {
            pSeq->retain();
            m_nodeSequences[i].dict->release();
            m_nodeSequences[i].dict = pSeq;
            return;
        }
    }
    pNode->retain();
    pSeq->retain();
    NodeEntry e = {pNode, pSeq};
    m_nodeSequences.push_back(e);
}

void CCBAnimationManager::setBaseValue(CCObject* pValue, CCNode* pNode, const char* pPropName)
{
    if (!pNode || !pValue || !pPropName || !pPropName[0]) {
        return;
    }
    CCDictionary* pProps = find(m_baseValues, pNode);
    if (!pProps) {
        // The reference from new belongs to the list entry and is given up in clear(), so unlike
        // in addNode there is no further retain.
        pProps = new CCDictionary();
        pNode->retain();
        NodeEntry e = {pNode, pProps};
        m_baseValues.push_back(e);
    }
    pProps->setObject(pValue, pPropName);
}

CCObject* CCBAnimationManager::getBaseValue(CCNode* pNode, const char* pPropName)
{
    CCDictionary* pProps = find(m_baseValues, pNode);
    return (pProps && pPropName && pPropName[0]) ? pProps->objectForKey(pPropName) : NULL;
}

void CCBAnimationManager::moveAnimationsFromNode(CCNode* pFrom, CCNode* pTo)
{
    if (!pFrom || !pTo || pFrom == pTo) {
        return;
    }
    std::vector<NodeEntry>* lists[2] = {&m_nodeSequences, &m_baseValues};
    for (int k = 0; k < 2; ++k) {
        std::vector<NodeEntry>& list = *lists[k];
        for (size_t i = 0; i < list.size(); ++i) {
            // An entry moves only when pTo has none in that list; otherwise pFrom keeps its own,
            // so that a node never has two. The entry keeps its index, and with it its turn in
            // runAnimations.
            if (list[i].node == pFrom && !find(list, pTo)) {
                pTo->retain();
                list[i].node = pTo;
                pFrom->release();
                break;
            }
        }
    }
    // The releases above may have ended pFrom, so it is only compared by address. If it matches,
    // the root field still holds a reference to it.
    if (m_pRootNode == pFrom) {
        setRootNode(pTo);
    }
}

// Returns the first match. An unknown or NULL name gives -1, the value sequenceCompleted also
// takes as "nothing chained".
int CCBAnimationManager::getSequenceId(const char* pSequenceName)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pSequences, pObj)
    {
        CCBSequence* pSeq = static_cast<CCBSequence*>(pObj);
        if (pSequenceName && strcmp(pSeq->getName(), pSequenceName) == 0) {
            return pSeq->getSequenceId();
        }
    }
    return -1;
}

CCBSequence* CCBAnimationManager::getSequence(int nSequenceId)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pSequences, pObj)
    {
        CCBSequence* pSeq = static_cast<CCBSequence*>(pObj);
        if (pSeq->getSequenceId() == nSequenceId) {
            return pSeq;
        }
    }
    return NULL;
}

void CCBAnimationManager::runAnimations(const char* pName, float fTweenDuration)
{
    // A name that is not found is passed on as -1. Unless a sequence has that id, this stops the
    // nodes and puts them back to their base values, with no completion to follow.
    runAnimations(getSequenceId(pName), fTweenDuration);
}

void CCBAnimationManager::runAnimations(int nSeqId, float fTweenDuration)
{
    // The stopped actions may hold the last reference to a node that holds
    // this manager (the root node's user object is its manager).
    CCObjectHold hold(this);
    // The completion of the previous run is an action on the root, so it is stopped here too: a
    // sequence that is interrupted never reports its end to the delegate.
    if (m_pRootNode) {
        m_pRootNode->stopAllActions();
    }

    // The handlers below may not change the node list, but keep the nodes
    // alive for the walk anyway (a retained snapshot).
    std::vector<NodeEntry> nodes = m_nodeSequences;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].node->retain();
        nodes[i].dict->retain();
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        CCNode* pNode = nodes[i].node;
        // This also stops actions that other code started on the node.
        pNode->stopAllActions();

        // Names the sequence takes care of; the pass over the base values skips them, so that it
        // does not overwrite their first frame.
        std::vector<std::string> seen;
        CCDictionary* pSeqProps = static_cast<CCDictionary*>(nodes[i].dict->objectForKey(nSeqId));
        // A node with nothing for this id goes straight to the base values, and each of them is
        // applied.
        if (pSeqProps) {
            CCDictElement* pElement = NULL;
            CCDICT_FOREACH(pSeqProps, pElement)
            {
                CCBSequenceProperty* pProp = static_cast<CCBSequenceProperty*>(pElement->getObject());
                seen.push_back(pProp->getName());
                // With a tween both calls start an action on the node: the first glides to the
                // opening value, the second waits at least that long before moving on.
                setFirstFrame(pNode, pProp, fTweenDuration);
                runAction(pNode, pProp, fTweenDuration);
            }
        }

        CCDictionary* pBase = find(m_baseValues, pNode);
        if (pBase) {
            CCDictElement* pElement = NULL;
            CCDICT_FOREACH(pBase, pElement)
            {
                const char* pKey = pElement->getStrKey();
                bool animated = false;
                for (size_t k = 0; k < seen.size(); ++k) {
                    if (seen[k] == pKey) {
                        animated = true;
                        break;
                    }
                }
                if (!animated) {
                    setAnimatedProperty(pKey, pNode, pElement->getObject(), fTweenDuration);
                }
            }
        }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].dict->release();
        nodes[i].node->release();
    }

    // An id that no sequence has: the nodes are back at their layout values,
    // and there is nothing to complete.
    CCBSequence* pSeq = getSequence(nSeqId);
    if (!pSeq || !m_pRootNode) {
        m_pRunningSequence = NULL;
        return;
    }
    // The tween is added because it shifts the whole timeline: a sequence of 2 seconds with a
    // tween of 0.5 completes after 2.5.
    CCFiniteTimeAction* pCompletion = CCSequence::createWithTwoActions(
        CCDelayTime::create(pSeq->getDuration() + fTweenDuration),
        CCCallFunc::create(this, callfunc_selector(CCBAnimationManager::sequenceCompleted)));
    m_pRootNode->runAction(pCompletion);
    // Not retained: it stays valid only as long as m_pSequences keeps the sequence.
    m_pRunningSequence = pSeq;
}

void CCBAnimationManager::setFirstFrame(CCNode* pNode, CCBSequenceProperty* pSeqProp, float fTweenDuration)
{
    CCArray* pKeyframes = pSeqProp->getKeyframes();
    // A property listed without keyframes counts as animated for the caller, so its base value, if
    // there is one, has to be applied here.
    if (pKeyframes->count() == 0) {
        CCObject* pBase = getBaseValue(pNode, pSeqProp->getName());
        if (pBase) {
            setAnimatedProperty(pSeqProp->getName(), pNode, pBase, fTweenDuration);
        }
    } else {
        // The opening value is applied whatever the keyframe's time is: with a first keyframe at 1
        // second, the node has that value during the second before it too.
        CCBKeyframe* pKeyframe = static_cast<CCBKeyframe*>(pKeyframes->objectAtIndex(0));
        setAnimatedProperty(pSeqProp->getName(), pNode, pKeyframe->getValue(), fTweenDuration);
    }
}

void CCBAnimationManager::runAction(CCNode* pNode, CCBSequenceProperty* pSeqProp, float fTweenDuration)
{
    CCArray* pKeyframes = pSeqProp->getKeyframes();
    unsigned int count = pKeyframes->count();
    // A single keyframe has nothing to move towards, and setFirstFrame has already applied it.
    if (count < 2) {
        return;
    }
    CCArray* pActions = CCArray::create();
    CCBKeyframe* pFirst = static_cast<CCBKeyframe*>(pKeyframes->objectAtIndex(0));
    // Example: keyframes at 1 and 3 seconds with a tween of 0.5 give a delay of 1.5 and then a
    // step of 2, ending at 3.5.
    float fDelay = pFirst->getTime() + fTweenDuration;
    if (fDelay > 0) {
        pActions->addObject(CCDelayTime::create(fDelay));
    }
    for (unsigned int i = 0; i + 1 < count; ++i) {
        CCBKeyframe* pKf0 = static_cast<CCBKeyframe*>(pKeyframes->objectAtIndex(i));
        CCBKeyframe* pKf1 = static_cast<CCBKeyframe*>(pKeyframes->objectAtIndex(i + 1));
        CCActionInterval* pAction = getAction(pKf0, pKf1, pSeqProp->getName(), pNode);
        if (pAction) {
            // The easing of a step is the one stored in the keyframe it starts from; that of the
            // last keyframe is not used.
            pActions->addObject(getEaseAction(pAction, pKf0->getEasingType(), pKf0->getEasingOpt()));
        }
    }
    if (pActions->count() > 0) {
        // The steps of one property form one sequence, and each property has its own, so
        // properties of the same node play side by side.
        pNode->runAction(static_cast<CCAction*>(CCSequence::create(pActions)));
    }
}

// Keyframes hold only x and y. The position type is the third element of the node's base
// "position", or 0 without one, and the container is the parent's content size. A value that is no
// pair gives the current position, so a move built from it goes nowhere.
CCPoint CCBAnimationManager::absolutePositionOf(CCNode* pNode, CCObject* pValue)
{
    CCArray* pPair = dynamic_cast<CCArray*>(pValue);
    if (!pPair || pPair->count() < 2) {
        return pNode->getPosition();
    }
    int nType = 0;
    CCArray* pBase = dynamic_cast<CCArray*>(getBaseValue(pNode, "position"));
    if (pBase && pBase->count() >= 3) {
        nType = static_cast<CCBValue*>(pBase->objectAtIndex(2))->getIntValue();
    }
    float x = static_cast<CCBValue*>(pPair->objectAtIndex(0))->getFloatValue();
    float y = static_cast<CCBValue*>(pPair->objectAtIndex(1))->getFloatValue();
    return getAbsolutePosition(ccp(x, y), nType, getContainerSize(pNode->getParent()), "position");
}

bool CCBAnimationManager::scaleTypeIsResolution(CCNode* pNode)
{
    // As with positions, the type comes from the third element of the base value; without one the
    // scale is taken as it is.
    CCArray* pBase = dynamic_cast<CCArray*>(getBaseValue(pNode, "scale"));
    return pBase && pBase->count() >= 3 &&
           static_cast<CCBValue*>(pBase->objectAtIndex(2))->getIntValue() == kCCBScaleTypeMultiplyResolution;
}

CCActionInterval* CCBAnimationManager::getAction(CCBKeyframe* pKeyframe0, CCBKeyframe* pKeyframe1,
                                                 const char* pPropName, CCNode* pNode)
{
    // Without a first keyframe the time counts from zero, which is how setAnimatedProperty builds
    // a tween. Keyframes out of order would give a negative duration, so that becomes 0.
    float fDuration = pKeyframe1->getTime() - (pKeyframe0 ? pKeyframe0->getTime() : 0);
    if (fDuration < 0) {
        fDuration = 0;
    }
    CCObject* pValue = pKeyframe1->getValue();
    CCBValue* pBox = dynamic_cast<CCBValue*>(pValue);

    if (strcmp(pPropName, "rotation") == 0 && pBox) {
        return CCBRotateTo::create(fDuration, pBox->getFloatValue());
    } else if (strcmp(pPropName, "opacity") == 0 && pBox) {
        return CCFadeTo::create(fDuration, pBox->getByteValue());
    } else if (strcmp(pPropName, "color") == 0 && dynamic_cast<ccColor3BWapper*>(pValue)) {
        ccColor3B c = static_cast<ccColor3BWapper*>(pValue)->getColor();
        return CCTintTo::create(fDuration, c.r, c.g, c.b);
    } else if (strcmp(pPropName, "visible") == 0 && pBox) {
        // Visibility has no values in between: the step waits out its duration and then switches.
        // Keyframes at 1 and 3 seconds give a delay of 2 before the change. The casts give both
        // branches of the conditional one type.
        CCFiniteTimeAction* pSet = pBox->getBoolValue() ? (CCFiniteTimeAction*)CCShow::create()
                                                        : (CCFiniteTimeAction*)CCHide::create();
        return CCSequence::createWithTwoActions(CCDelayTime::create(fDuration), pSet);
    } else if (strcmp(pPropName, "displayFrame") == 0) {
        // A frame that could not be loaded leaves the sprite's frame alone.
        CCSpriteFrame* pFrame = dynamic_cast<CCSpriteFrame*>(pValue);
        if (!pFrame) {
            // The step still takes up its time, so that the keyframes after it stay on schedule.
            return CCDelayTime::create(fDuration);
        }
        return CCSequence::createWithTwoActions(CCDelayTime::create(fDuration), CCBSetSpriteFrame::create(pFrame));
    } else if (strcmp(pPropName, "position") == 0 && dynamic_cast<CCArray*>(pValue)) {
        // The target is worked out now, while the action is built: if the parent changes size
        // later, the move still ends at the old place.
        return CCMoveTo::create(fDuration, absolutePositionOf(pNode, pValue));
    } else if (strcmp(pPropName, "scale") == 0 && dynamic_cast<CCArray*>(pValue) &&
               static_cast<CCArray*>(pValue)->count() >= 2) {
        CCArray* pPair = static_cast<CCArray*>(pValue);
        float x = static_cast<CCBValue*>(pPair->objectAtIndex(0))->getFloatValue();
        float y = static_cast<CCBValue*>(pPair->objectAtIndex(1))->getFloatValue();
        // The action receives final scales, so the factor goes in here: a keyframe value of 2 at a
        // resolution scale of 1.5 ends at 3.
        if (scaleTypeIsResolution(pNode)) {
            x *= CCBReader::getResolutionScale();
            y *= CCBReader::getResolutionScale();
        }
        return CCScaleTo::create(fDuration, x, y);
    }
    CCLog("CCBReader: Failed to create animation for property: %s", pPropName);
    return NULL;
}

CCActionInterval* CCBAnimationManager::getEaseAction(CCActionInterval* pAction, int nEasingType, float fEasingOpt)
{
    // Types 0 and 1 play at an even pace. The option is passed on for types 2 to 7 only; the
    // bounce and back easings do without it. An unknown type is logged and the action plays
    // unchanged.
    switch (nEasingType) {
    case 0:
    case 1: return pAction;
    case 2: return CCEaseIn::create(pAction, fEasingOpt);
    case 3: return CCEaseOut::create(pAction, fEasingOpt);
    case 4: return CCEaseInOut::create(pAction, fEasingOpt);
    case 5: return CCEaseElasticIn::create(pAction, fEasingOpt);
    case 6: return CCEaseElasticOut::create(pAction, fEasingOpt);
    case 7: return CCEaseElasticInOut::create(pAction, fEasingOpt);
    case 8: return CCEaseBounceIn::create(pAction);
    case 9: return CCEaseBounceOut::create(pAction);
    case 10: return CCEaseBounceInOut::create(pAction);
    case 11: return CCEaseBackIn::create(pAction);
    case 12: return CCEaseBackOut::create(pAction);
    case 13: return CCEaseBackInOut::create(pAction);
    default:
        CCLog("CCBReader: Unkown easing type %d", nEasingType);
        return pAction;
    }
}

void CCBAnimationManager::setAnimatedProperty(const char* pPropName, CCNode* pNode, CCObject* pValue,
                                              float fTweenDuration)
{
    // With a tween the value is reached by an action instead of being set. The temporary keyframe
    // lies at the tween's length and has no predecessor, so getAction makes a step of exactly that
    // duration from the node's present state. It runs without easing, as getEaseAction is not
    // involved.
    if (fTweenDuration > 0) {
        CCBKeyframe* pKeyframe = new CCBKeyframe();
        pKeyframe->autorelease();
        pKeyframe->setValue(pValue);
        pKeyframe->setTime(fTweenDuration);
        pKeyframe->setEasingType(1);
        CCActionInterval* pAction = getAction(NULL, pKeyframe, pPropName, pNode);
        if (pAction) {
            pNode->runAction(pAction);
        }
        return;
    }

    CCBValue* pBox = dynamic_cast<CCBValue*>(pValue);
    if (strcmp(pPropName, "position") == 0 && dynamic_cast<CCArray*>(pValue)) {
        pNode->setPosition(absolutePositionOf(pNode, pValue));
    } else if (strcmp(pPropName, "scale") == 0 && dynamic_cast<CCArray*>(pValue) &&
               static_cast<CCArray*>(pValue)->count() >= 2) {
        CCArray* pPair = static_cast<CCArray*>(pValue);
        float x = static_cast<CCBValue*>(pPair->objectAtIndex(0))->getFloatValue();
        float y = static_cast<CCBValue*>(pPair->objectAtIndex(1))->getFloatValue();
        // The plain pair and its type are handed over separately here, whereas getAction
        // multiplies the values itself.
        setRelativeScale(pNode, x, y, scaleTypeIsResolution(pNode) ? kCCBScaleTypeMultiplyResolution : 0,
                         "scale");
    } else if (strcmp(pPropName, "rotation") == 0 && pBox) {
        pNode->setRotation(pBox->getFloatValue());
    } else if (strcmp(pPropName, "opacity") == 0 && pBox && dynamic_cast<CCRGBAProtocol*>(pNode)) {
        dynamic_cast<CCRGBAProtocol*>(pNode)->setOpacity(pBox->getByteValue());
    } else if (strcmp(pPropName, "displayFrame") == 0 && dynamic_cast<CCSprite*>(pNode)) {
        CCSpriteFrame* pFrame = dynamic_cast<CCSpriteFrame*>(pValue);
        if (pFrame) {
            static_cast<CCSprite*>(pNode)->setDisplayFrame(pFrame);
        }
    } else if (strcmp(pPropName, "color") == 0 && dynamic_cast<ccColor3BWapper*>(pValue) &&
               dynamic_cast<CCRGBAProtocol*>(pNode)) {
        dynamic_cast<CCRGBAProtocol*>(pNode)->setColor(static_cast<ccColor3BWapper*>(pValue)->getColor());
    } else {
        CCLog("unsupported property name is %s", pPropName);
    }
}

void CCBAnimationManager::sequenceCompleted()
{
    // The delegate may drop the last outside reference to this manager.
    retain();
    if (m_pRunningSequence) {
        if (m_pDelegate) {
            // Copied, so that the text stays valid during the call whatever the delegate does with
            // the sequences.
            std::string name = m_pRunningSequence->getName();
            m_pDelegate->onCCBSequenceFinished(name.c_str());
        }
    }
    int nNextSeqId = m_pRunningSequence ? m_pRunningSequence->getChainedSequenceId() : -1;
    m_pRunningSequence = NULL;
    // An id of -1 ends the chain. Otherwise the next sequence starts at once without a tween; one
    // chained to its own id loops and reports to the delegate after each round.
    if (nNextSeqId != -1) {
        runAnimations(nNextSeqId, 0);
    }
    release();
}

// ---- CCBRotateTo

CCBRotateTo* CCBRotateTo::create(float fDuration, float fAngle)
{
    CCBRotateTo* pRet = new CCBRotateTo();
    if (pRet->initWithDuration(fDuration, fAngle)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

bool CCBRotateTo::initWithDuration(float fDuration, float fAngle)
{
    if (!CCActionInterval::initWithDuration(fDuration)) {
        return false;
    }
    m_fDstAngle = fAngle;
    return true;
}

CCObject* CCBRotateTo::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCBRotateTo* pCopy = ccActionCopyTarget<CCBRotateTo>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    // Only the duration and the target angle are carried over; the other two angles belong to a
    // run and are set in startWithTarget.
    pCopy->initWithDuration(m_fDuration, m_fDstAngle);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCBRotateTo::startWithTarget(CCNode* pNode)
{
    CCActionInterval::startWithTarget(pNode);
    // Read when the action starts, not when it is created: in a chain of keyframes each step goes
    // on from where the one before left the node. From 350 to 10 the difference is -340, so the
    // node turns back the long way and stands at 180 halfway.
    m_fStartAngle = pNode->getRotation();
    m_fDiffAngle = m_fDstAngle - m_fStartAngle;
}

void CCBRotateTo::update(float t)
{
    // A stopped action has no target.
    if (m_pTarget) {
        m_pTarget->setRotation(m_fStartAngle + m_fDiffAngle * t);
    }
}

// ---- CCBSetSpriteFrame

CCBSetSpriteFrame::~CCBSetSpriteFrame()
{
    CC_SAFE_RELEASE(m_pSpriteFrame);
}

CCBSetSpriteFrame* CCBSetSpriteFrame::create(CCSpriteFrame* pSpriteFrame)
{
    CCBSetSpriteFrame* pRet = new CCBSetSpriteFrame();
    // The result needs no check, as this init cannot return false.
    pRet->initWithSpriteFrame(pSpriteFrame);
    pRet->autorelease();
    return pRet;
}

bool CCBSetSpriteFrame::initWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    ccSetRetained(m_pSpriteFrame, pSpriteFrame);
    return true;
}

CCObject* CCBSetSpriteFrame::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCBSetSpriteFrame* pCopy = ccActionCopyTarget<CCBSetSpriteFrame>(pZone, pNewZone);
    CCActionInstant::copyWithZone(pZone);
    // The copy shares the frame and holds its own reference to it, so either action may outlive
    // the other.
    pCopy->initWithSpriteFrame(m_pSpriteFrame);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCBSetSpriteFrame::update(float)
{
    // The cast gives NULL for a missing target as well as for a node that is no sprite, and in
    // both cases nothing happens. The progress value is ignored because the change is made in one
    // go.
    CCSprite* pSprite = dynamic_cast<CCSprite*>(m_pTarget);
    if (pSprite && m_pSpriteFrame) {
        pSprite->setDisplayFrame(m_pSpriteFrame);
    }
}

NS_CC_EXT_END
