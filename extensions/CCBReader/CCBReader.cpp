/*
 * Decodes a ccbi byte buffer into a tree of nodes and the timelines that animate it. Each read
 * resets the cursor in initWithData, then takes header, string cache, sequences and node records
 * strictly in that order, since nothing is found by offset and later parts name strings by index.
 * The cursor and m_bFailed are shared by all steps and by the node loaders, which are handed this
 * reader to parse properties. Damage in the data sets m_bFailed, on which the loops stop and the
 * partial tree is released, so callers get a whole tree or NULL.
 */
#include "CCBReader.h"

#include <cstring>

#include "CCApplication.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCNodeLoader.h"
#include "CCNodeLoaderLibrary.h"
#include "CCSpriteFrameCache.h"
#include "CCTextureCache.h"
#include "CCObjectHold.h"

NS_CC_EXT_BEGIN

// ---- CCBFile

CCBFile::~CCBFile()
{
    CC_SAFE_RELEASE(m_pCCBFileNode);
}

// Two-step creation: the object is autoreleased only once init succeeds, so a failed init deletes
// it directly and yields NULL.
CCBFile* CCBFile::create()
{
    CCBFile* pRet = new CCBFile();
    if (pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

// Setting the node already held changes nothing. Passing NULL drops the held node, which
// readNodeGraph does once it has taken its own reference.
void CCBFile::setCCBFileNode(CCNode* pNode)
{
    if (pNode == m_pCCBFileNode) {
        return;
    }
    ccSetRetained(m_pCCBFileNode, pNode);
}

// ---- construction

CCBReader::CCBReader(CCNodeLoaderLibrary* pCCNodeLoaderLibrary, CCBMemberVariableAssigner* pCCBMemberVariableAssigner,
                     CCBSelectorResolver* pCCBSelectorResolver, CCNodeLoaderListener* pCCNodeLoaderListener)
    : m_pData(NULL)
    , m_pBytes(NULL)
    , m_nSize(0)
    , m_nCurrentByte(-1)
    , m_nCurrentBit(-1)
    , m_pOwner(NULL)
    , m_pAnimationManager(NULL)
    , m_pAnimatedProps(NULL)
    , m_pCCNodeLoaderLibrary(pCCNodeLoaderLibrary)
    , m_pCCNodeLoaderListener(pCCNodeLoaderListener)
    , m_pCCBMemberVariableAssigner(pCCBMemberVariableAssigner)
    , m_pCCBSelectorResolver(pCCBSelectorResolver)
    , m_pEmptyString(new CCString(""))
    , m_bFailed(false)
    , m_nNodeDepth(0)
    , m_nFileDepth(0)
{
    // Of the four collaborators only the library is retained. The assigner, resolver and listener
    // are plain pointers and must outlive this reader and those nested from it.
    CC_SAFE_RETAIN(m_pCCNodeLoaderLibrary);
}

// Makes the reader for a nested file: it shares the parent's collaborators and copies its set of
// loaded sheets, but starts with its own cursor, string cache and failure flag, so its position in
// the data is independent. The owner stays NULL until initWithData sets it.
CCBReader::CCBReader(CCBReader* pCCBReader)
    : m_pData(NULL)
    , m_pBytes(NULL)
    , m_nSize(0)
    , m_nCurrentByte(-1)
    , m_nCurrentBit(-1)
    , m_loadedSpriteSheets(pCCBReader->m_loadedSpriteSheets)
    , m_pOwner(NULL)
    , m_pAnimationManager(NULL)
    , m_pAnimatedProps(NULL)
    , m_pCCNodeLoaderLibrary(pCCBReader->m_pCCNodeLoaderLibrary)
    , m_pCCNodeLoaderListener(pCCBReader->m_pCCNodeLoaderListener)
    , m_pCCBMemberVariableAssigner(pCCBReader->m_pCCBMemberVariableAssigner)
    , m_pCCBSelectorResolver(pCCBReader->m_pCCBSelectorResolver)
    , m_pEmptyString(new CCString(""))
    , m_bFailed(false)
    , m_nNodeDepth(0)
    , m_nFileDepth(pCCBReader->m_nFileDepth + 1)
{
    CC_SAFE_RETAIN(m_pCCNodeLoaderLibrary);
}

CCBReader::~CCBReader()
{
    CC_SAFE_RELEASE(m_pOwner);
    CC_SAFE_RELEASE(m_pData);
    CC_SAFE_RELEASE(m_pCCNodeLoaderLibrary);
    // The cache owns the creation reference of each string, so pointers handed out by
    // readCachedString are borrowed and end with the reader.
    for (size_t i = 0; i < m_stringCache.size(); ++i) {
        m_stringCache[i]->release();
    }
    m_stringCache.clear();
    setAnimationManager(NULL);
    delete m_pAnimatedProps;
    m_pEmptyString->release();
}

void CCBReader::setAnimationManager(CCBAnimationManager* pAnimationManager)
{
    if (pAnimationManager == m_pAnimationManager) {
        return;
    }
    ccSetRetained(m_pAnimationManager, pAnimationManager);
}

// ---- reading

CCNode* CCBReader::readNodeGraphFromFile(const char* pCCBFileName)
{
    return readNodeGraphFromFile(pCCBFileName, NULL);
}

CCNode* CCBReader::readNodeGraphFromFile(const char* pCCBFileName, CCObject* pOwner)
{
    // Without a given size, the window size stands in for the parent's, so a root laid out
    // relative to its container fits the screen.
    return readNodeGraphFromFile(pCCBFileName, pOwner, CCDirector::sharedDirector()->getWinSize());
}

CCNode* CCBReader::readNodeGraphFromFile(const char* pCCBFileName, CCObject* pOwner, const CCSize& parentSize,
                                         CCBAnimationManager** ppAnimationManager)
{
    if (!pCCBFileName) {
        return NULL;
    }
    CCFileUtils* pUtils = CCFileUtils::sharedFileUtils();
    const char* pPath = pUtils->fullPathFromRelativePath(pCCBFileName);
    // Named files may lie in this file's folder while it is read.
    setCCBFilePath(pPath);
    // The file is opened by the stored copy of the path, which does not depend on how long the
    // buffer behind pPath lives.
    unsigned long nSize = 0;
    unsigned char* pBytes = pUtils->getFileData(m_strCCBFilePath.c_str(), "rb", &nSize);
    CCData* pData = new CCData(pBytes, nSize);
    CCNode* pRet = readNodeGraphFromData(pData, pOwner, parentSize, ppAnimationManager);
    // The reader took its own reference in initWithData, so this drops only the creation reference
    // and the bytes stay valid.
    pData->release();
    // Cleared so that a later read from plain data does not inherit this file's folder as an
    // allowed one.
    setCCBFilePath(NULL);
    return pRet;
}

// The size must be set after initWithData, which makes a fresh animation manager and gives it the
// window size.
CCNode* CCBReader::readNodeGraphFromData(CCData* pData, CCObject* pOwner, const CCSize& parentSize,
                                         CCBAnimationManager** ppAnimationManager)
{
    initWithData(pData, pOwner);
    m_pAnimationManager->setRootContainerSize(parentSize);
    CCNode* pNode = readFileWithCleanUp(true);
    // An autoplay id of -1 means that no sequence starts by itself.
    if (pNode && m_pAnimationManager->getAutoPlaySequenceId() != -1) {
        m_pAnimationManager->runAnimations(m_pAnimationManager->getAutoPlaySequenceId(), 0);
    }
    // The pointer is borrowed and is filled in even when the read failed. A caller that keeps it
    // past the reader's life or its next read must retain it.
    if (ppAnimationManager) {
        *ppAnimationManager = m_pAnimationManager;
    }
    return pNode;
}

bool CCBReader::initWithData(CCData* pData, CCObject* pOwner)
{
    // What it held may hold this reader's last reference.
    CCObjectHold hold(this);
    CCBAnimationManager* pManager = new CCBAnimationManager();
    setAnimationManager(pManager);
    // The setter holds its own reference, so the one from new is given up here.
    pManager->release();

    // m_pBytes points into this data object, so the reference must last as long as the cursor is
    // used. NULL data gives no bytes and size 0, which readHeader turns down.
    ccSetRetained(m_pData, pData);
    m_pBytes = pData ? pData->getBytes() : NULL;
    m_nSize = pData ? pData->getSize() : 0;
    m_nCurrentByte = 0;
    m_nCurrentBit = 0;
    m_bFailed = false;

    ccSetRetained(m_pOwner, pOwner);

    m_pAnimationManager->setRootContainerSize(CCDirector::sharedDirector()->getWinSize());
    return true;
}

// Needs initWithData first. With bCleanUp false the user objects set on the nodes while reading
// stay in place for the caller.
CCNode* CCBReader::readFileWithCleanUp(bool bCleanUp)
{
    if (!readHeader()) {
        return NULL;
    }
    if (!readStringCache() || !readSequences()) {
        return NULL;
    }
    CCNode* pNode = readNodeGraph(NULL);
    if (!pNode || m_bFailed) {
        return NULL;
    }
    if (bCleanUp) {
        cleanUpNodeGraph(pNode);
    }
    return pNode;
}

// Only the first reason is logged: later calls are mostly consequences of it, and callers may
// therefore report failure without checking whether it was already reported.
void CCBReader::fail(const char* pReason)
{
    if (!m_bFailed) {
        CCLog("CCBReader: unreadable layout file (%s at byte %d)", pReason, m_nCurrentByte);
        m_bFailed = true;
    }
}

bool CCBReader::bytesLeft(unsigned long n) const
{
    // The position is compared with the size first so that the subtraction cannot wrap, and n is
    // never added to the position, which could overflow. With size 10 and position 8, n = 2 passes
    // and n = 3 does not. The initial position of -1 makes every check fail until initWithData has
    // run.
    return m_nCurrentByte >= 0 && (unsigned long)m_nCurrentByte <= m_nSize && n <= m_nSize - m_nCurrentByte;
}

// A wrong signature or version returns false without setting m_bFailed, so the read yields NULL
// while hasFailed() stays false.
bool CCBReader::readHeader()
{
    if (!m_pBytes || !bytesLeft(4)) {
        return false;
    }
    if (memcmp(m_pBytes + m_nCurrentByte, "ibcc", 4) != 0) {
        return false;
    }
    m_nCurrentByte += 4;
    int nVersion = readInt(false);
    if (m_bFailed) {
        return false;
    }
    if (nVersion != kCCBVersion) {
        CCLog("WARNING! Incompatible ccbi file version (file: %d reader: %d)", nVersion, kCCBVersion);
        return false;
    }
    return true;
}

bool CCBReader::readStringCache()
{
    // The count is checked before reserve, so a damaged one cannot ask for more entries than the
    // remaining bytes could hold. With 100 bytes left, a count of 51 is refused.
    int nCount = readInt(false);
    // Every entry takes at least its two length bytes.
    if (m_bFailed || nCount < 0 || !bytesLeft((unsigned long)nCount * 2)) {
        fail("string cache past the end");
        return false;
    }
    m_stringCache.reserve(nCount);
    for (int i = 0; i < nCount; ++i) {
        if (!readStringCacheEntry()) {
            return false;
        }
    }
    return true;
}

bool CCBReader::readStringCacheEntry()
{
    if (!bytesLeft(2)) {
        fail("string length past the end");
        return false;
    }
    // The length is big-endian, unlike the floats: bytes 0x01 0x02 give 258. It counts bytes, and
    // no terminator is stored.
    unsigned int nLength = ((unsigned int)m_pBytes[m_nCurrentByte] << 8) | m_pBytes[m_nCurrentByte + 1];
    m_nCurrentByte += 2;
    if (!bytesLeft(nLength)) {
        fail("string past the end");
        return false;
    }
    CCString* pString = new CCString(std::string((const char*)m_pBytes + m_nCurrentByte, nLength));
    m_stringCache.push_back(pString);
    m_nCurrentByte += nLength;
    return true;
}

bool CCBReader::readSequences()
{
    CCArray* pSequences = m_pAnimationManager->getSequences();
    int nCount = readInt(false);
    // A negative count runs no pass, and the failure test keeps a huge count from looping on after
    // the data has ended.
    for (int i = 0; i < nCount && !m_bFailed; ++i) {
        CCBSequence* pSeq = new CCBSequence();
        pSeq->autorelease();
        pSeq->setDuration(readFloat());
        // Chaining is possible because readCachedString returns an empty string, not NULL, on
        // failure.
        pSeq->setName(readCachedString()->getCString());
        pSeq->setSequenceId(readInt(false));
        // Read as signed, like the autoplay id below, so that -1 can be stored; the unsigned form
        // has no code for it.
        pSeq->setChainedSequenceId(readInt(true));
        if (!m_bFailed) {
            pSequences->addObject(pSeq);
        }
    }
    m_pAnimationManager->setAutoPlaySequenceId(readInt(true));
    return !m_bFailed;
}

// ---- primitives

bool CCBReader::getBit()
{
    if (!bytesLeft(1)) {
        fail("bit past the end");
        return false;
    }
    // Bits are taken from the least significant end: the byte 0x05 gives 1, 0, 1 and then five
    // zeros.
    bool bit = (m_pBytes[m_nCurrentByte] & (1 << m_nCurrentBit)) != 0;
    ++m_nCurrentBit;
    if (m_nCurrentBit >= 8) {
        m_nCurrentBit = 0;
        ++m_nCurrentByte;
    }
    return bit;
}

// Skips the unused bits of a partly read byte. After 5 bits the cursor moves to the next byte;
// after exactly 8, getBit has already moved it and nothing is skipped.
void CCBReader::alignToByte()
{
    if (m_nCurrentBit != 0) {
        m_nCurrentBit = 0;
        ++m_nCurrentByte;
    }
}

// The byte 0x14 gives the bits 0, 0, 1, 0, 1: two zeros, the one, then 01, so current is 4 + 1 =
// 5. Unsigned that is 5 - 1 = 4. Signed, the lowest bit is the sign, odd for positive: 5 gives 2,
// 4 gives -2 and 1 gives 0. The cursor ends on a byte boundary, which the byte reads rely on.
int CCBReader::readInt(bool bSigned)
{
    // Elias gamma: n zero bits, a one bit, then n bits, most significant
    // first. No value of the format needs 32 or more leading zeros, and a run
    // that long would not fit the result: such data is refused.
    int nBits = 0;
    while (!getBit()) {
        // getBit also returns false when the data has ended, so without this test the end would be
        // counted as more zero bits.
        if (m_bFailed) {
            return 0;
        }
        if (++nBits >= 32) {
            fail("integer too long");
            return 0;
        }
    }
    unsigned long long current = 0;
    for (int a = nBits - 1; a >= 0; --a) {
        if (getBit()) {
            current |= 1ULL << a;
        }
    }
    if (m_bFailed) {
        return 0;
    }
    // The leading one bit was consumed by the loop that counted zeros, so it is put back as the
    // top bit.
    current |= 1ULL << nBits;

    long long num;
    if (bSigned) {
        long long s = (long long)(current % 2);
        num = s ? (long long)(current / 2) : -(long long)(current / 2);
    } else {
        num = (long long)current - 1;
    }
    alignToByte();
    // With 31 leading zeros an unsigned value can exceed the range of int and turn negative, which
    // is why users of counts and indices also test for n < 0.
    return (int)num;
}

unsigned char CCBReader::readByte()
{
    if (!bytesLeft(1)) {
        fail("byte past the end");
        return 0;
    }
    unsigned char byte = m_pBytes[m_nCurrentByte];
    ++m_nCurrentByte;
    return byte;
}

bool CCBReader::readBool()
{
    return readByte() != 0;
}

// A tag byte comes first, so common values take one byte and whole numbers use the integer coding.
// Any other tag is followed by four raw bytes.
float CCBReader::readFloat()
{
    unsigned char type = readByte();
    switch (type) {
    case kCCBFloat0: return 0;
    case kCCBFloat1: return 1;
    case kCCBFloatMinus1: return -1;
    case kCCBFloat05: return 0.5f;
    case kCCBFloatInteger: return (float)readInt(true);
    default:
        break;
    }
    if (!bytesLeft(4)) {
        fail("float past the end");
        return 0;
    }
    const unsigned char* p = m_pBytes + m_nCurrentByte;
    // Assembled byte by byte as little-endian, so the result does not depend on the host's byte
    // order: 00 00 C0 3F gives 0x3FC00000, which is 1.5. The memcpy reinterprets the bits without
    // breaking aliasing rules.
    uint32_t bits = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    float f;
    memcpy(&f, &bits, sizeof f);
    m_nCurrentByte += 4;
    return f;
}

// Never returns NULL. The string is borrowed from the reader, so it must not be released by the
// caller.
CCString* CCBReader::readCachedString()
{
    int n = readInt(false);
    if (m_bFailed) {
        return m_pEmptyString;
    }
    if (n < 0 || (size_t)n >= m_stringCache.size()) {
        fail("string index outside the cache");
        return m_pEmptyString;
    }
    return m_stringCache[n];
}

// ---- node records

CCNode* CCBReader::readNodeGraph(CCNode* pParent)
{
    // The root is read at depth 0, so 256 levels (0 to 255) are accepted and the next one stops
    // the read before the recursion can exhaust the stack.
    if (m_nNodeDepth >= kMaxNodeDepth) {
        fail("node records nested too deep");
        return NULL;
    }
    CCString* pClassName = readCachedString();
    int nMemberVarAssignmentType = readInt(false);
    CCString* pMemberVarAssignmentName = NULL;
    // The name is present only when there is a target, so reading it for type 0 would swallow the
    // next field.
    if (nMemberVarAssignmentType != kCCBTargetTypeNone) {
        pMemberVarAssignmentName = readCachedString();
    }
    if (m_bFailed) {
        return NULL;
    }

    CCNodeLoader* pLoader = m_pCCNodeLoaderLibrary ? m_pCCNodeLoaderLibrary->getCCNodeLoader(pClassName) : NULL;
    if (!pLoader) {
        CCLog("no corresponding node loader for %s", pClassName->getCString());
        // The rest of the record cannot be read without its loader, so the
        // rest of the file is out of step: the whole read is abandoned.
        m_bFailed = true;
        return NULL;
    }

    CCNode* pNode = pLoader->loadCCNode(pParent, this);
    if (!pNode) {
        fail("loader made no node");
        return NULL;
    }
    // Held for the rest of the record: the node is autoreleased and the
    // nested-file substitution below may replace it.
    pNode->retain();
    // Only the first node read becomes the root. It is set before any properties or children are
    // read, so variables aimed at the document root find their target.
    if (!m_pAnimationManager->getRootNode()) {
        m_pAnimationManager->setRootNode(pNode);
    }

    CCDictionary* pSeqs = CCDictionary::create();
    // There is one set per reader, so the previous record's is replaced. It is filled before
    // parseProperties so that the loader can ask through getAnimatedProperties which properties
    // have timelines.
    delete m_pAnimatedProps;
    m_pAnimatedProps = new std::set<std::string>();

    int nNumSequence = readInt(false);
    for (int i = 0; i < nNumSequence && !m_bFailed; ++i) {
        int nSeqId = readInt(false);
        // Two levels are built: pSeqs maps a sequence id to a dictionary, which maps a property
        // name to its keyframes.
        CCDictionary* pSeqNodeProps = CCDictionary::create();
        int nNumProps = readInt(false);
        for (int j = 0; j < nNumProps && !m_bFailed; ++j) {
            CCBSequenceProperty* pSeqProp = new CCBSequenceProperty();
            pSeqProp->autorelease();
            pSeqProp->setName(readCachedString()->getCString());
            pSeqProp->setType(readInt(false));
            m_pAnimatedProps->insert(pSeqProp->getName());
            int nNumKeyframes = readInt(false);
            for (int k = 0; k < nNumKeyframes && !m_bFailed; ++k) {
                CCBKeyframe* pKeyframe = readKeyframe(pSeqProp->getType());
                if (pKeyframe) {
                    pSeqProp->getKeyframes()->addObject(pKeyframe);
                }
            }
            // A dictionary takes no empty key; such a property animates nothing.
            if (!m_bFailed && pSeqProp->getName()[0] != '\0') {
                pSeqNodeProps->setObject(pSeqProp, pSeqProp->getName());
            }
        }
        pSeqs->setObject(pSeqNodeProps, nSeqId);
    }
    if (m_bFailed) {
        pNode->release();
        return NULL;
    }
    if (pSeqs->count() > 0) {
        m_pAnimationManager->addNode(pNode, pSeqs);
    }

    // The loader reads the properties through this reader and must leave the cursor exactly at the
    // child count.
    pLoader->parseProperties(pNode, pParent, this);
    if (m_bFailed) {
        pNode->release();
        return NULL;
    }

    // Swaps a placeholder for the root of the nested file. It has to come after parseProperties,
    // which supplies both the nested node and the placement values copied here. From here on pNode
    // is the embedded root, while pLoader is still the placeholder's loader.
    CCBFile* pCCBFile = dynamic_cast<CCBFile*>(pNode);
    if (pCCBFile && pCCBFile->getCCBFileNode()) {
        CCNode* pEmbedded = pCCBFile->getCCBFileNode();
        pEmbedded->setPosition(pCCBFile->getPosition());
        pEmbedded->setRotation(pCCBFile->getRotation());
        // Differing x and y scales are passed on as they are.
        pEmbedded->setScaleX(pCCBFile->getScaleX());
        pEmbedded->setScaleY(pCCBFile->getScaleY());
        pEmbedded->setTag(pCCBFile->getTag());
        pEmbedded->ignoreAnchorPointForPosition(pCCBFile->isIgnoreAnchorPointForPosition());
        pEmbedded->setVisible(true);
        // The placeholder's timelines and layout values belong to the node
        // that is in the tree.
        m_pAnimationManager->moveAnimationsFromNode(pCCBFile, pEmbedded);

        // Retained before the placeholder lets go, since that may have been the only lasting
        // reference. This one replaces the hold on the placeholder, so the later release or
        // autorelease still balances.
        pEmbedded->retain();
        pCCBFile->setCCBFileNode(NULL);
        pNode->release();
        pNode = pEmbedded;
    }

    // Done after the swap so that the variable receives the node that is in the tree. A target
    // that can assign for itself is asked first, and the reader's assigner is used only if it
    // declines. An unknown target type or a missing owner assigns nothing.
    if (nMemberVarAssignmentType != kCCBTargetTypeNone) {
        CCObject* pTarget = NULL;
        if (nMemberVarAssignmentType == kCCBTargetTypeDocumentRoot) {
            pTarget = m_pAnimationManager->getRootNode();
        } else if (nMemberVarAssignmentType == kCCBTargetTypeOwner) {
            pTarget = m_pOwner;
        }
        if (pTarget) {
            bool bAssigned = false;
            CCBMemberVariableAssigner* pAssigner = dynamic_cast<CCBMemberVariableAssigner*>(pTarget);
            if (pAssigner) {
                bAssigned = pAssigner->onAssignCCBMemberVariable(pTarget, pMemberVarAssignmentName, pNode);
            }
            if (!bAssigned && m_pCCBMemberVariableAssigner) {
                m_pCCBMemberVariableAssigner->onAssignCCBMemberVariable(pTarget, pMemberVarAssignmentName, pNode);
            }
        }
    }

    // Dropped before the children are read, because each child record builds its own set in the
    // same field.
    delete m_pAnimatedProps;
    m_pAnimatedProps = NULL;

    int nNumChildren = readInt(false);
    ++m_nNodeDepth;
    for (int i = 0; i < nNumChildren && !m_bFailed; ++i) {
        CCNode* pChild = readNodeGraph(pNode);
        // A NULL child has already set m_bFailed, so the test after the loop discards this node as
        // well.
        if (!pChild) {
            break;
        }
        pNode->addChild(pChild);
        // Refused by the tree (nested files that together pass its depth
        // limit): the layout is not read, rather than read without the
        // levels that did not fit.
        if (pChild->getParent() != pNode) {
            CCLog("CCBReader: the layout's node tree would pass its depth limit of %u nodes; not read",
                  kCCNodeMaxTreeDepth);
            m_bFailed = true;
        }
    }
    --m_nNodeDepth;
    if (m_bFailed) {
        pNode->release();
        return NULL;
    }

    // Runs after all children are attached, so listeners see a complete subtree and inner nodes
    // are reported before outer ones. A node that is a listener itself takes the place of the
    // reader's listener.
    CCNodeLoaderListener* pListener = dynamic_cast<CCNodeLoaderListener*>(pNode);
    if (pListener) {
        pListener->onCCBNodeComplete(pNode, pLoader);
    } else if (m_pCCNodeLoaderListener) {
        m_pCCNodeLoaderListener->onCCBNodeComplete(pNode, pLoader);
    }

    // Balances the hold taken above. The node lives on through the pool, so the caller must add it
    // to a parent or retain it.
    pNode->autorelease();
    return pNode;
}

// The property type decides how many bytes the value takes. A type without a branch here reads
// none and leaves the value NULL.
CCBKeyframe* CCBReader::readKeyframe(int nType)
{
    CCBKeyframe* pKeyframe = new CCBKeyframe();
    pKeyframe->autorelease();
    pKeyframe->setTime(readFloat());
    int nEasingType = readInt(false);
    float fEasingOpt = 0;
    // Only easing types 2 to 7 are followed by a parameter; reading one for the others would put
    // the cursor out of step.
    if (nEasingType >= 2 && nEasingType <= 7) {
        fEasingOpt = readFloat();
    }
    pKeyframe->setEasingType(nEasingType);
    pKeyframe->setEasingOpt(fEasingOpt);

    CCObject* pValue = NULL;
    if (nType == kCCBPropTypePosition || nType == kCCBPropTypeScaleLock) {
        // Read into locals first because C++ does not fix the order in which arguments are
        // evaluated, and x and y could be swapped.
        float a = readFloat();
        float b = readFloat();
        pValue = CCArray::create(CCBValue::create(a), CCBValue::create(b), NULL);
    } else if (nType == kCCBPropTypeDegrees) {
        pValue = CCBValue::create(readFloat());
    } else if (nType == kCCBPropTypeCheck) {
        pValue = CCBValue::create(readBool());
    } else if (nType == kCCBPropTypeByte) {
        pValue = CCBValue::create(readByte());
    } else if (nType == kCCBPropTypeColor3) {
        ccColor3B c;
        c.r = readByte();
        c.g = readByte();
        c.b = readByte();
        pValue = ccColor3BWapper::create(c);
    } else if (nType == kCCBPropTypeSpriteFrame) {
        // Both names are read before either is used, to keep the cursor in step. An empty sheet
        // name means that the second string is an image file, used whole as one frame; otherwise
        // it is a frame inside the sheet. A refused path or an unloadable image leaves the value
        // NULL, and the keyframe is still kept.
        CCString* pSheet = readCachedString();
        CCString* pFrameName = readCachedString();
        if (!m_bFailed) {
            CCSpriteFrame* pFrame = NULL;
            if (pSheet->length() == 0) {
                CCTexture2D* pTexture = isPathAllowed(pFrameName->getCString())
                                            ? CCTextureCache::sharedTextureCache()->addImage(pFrameName->getCString())
                                            : NULL;
                if (pTexture) {
                    CCRect bounds = CCRectMake(0, 0, pTexture->getContentSize().width,
                                               pTexture->getContentSize().height);
                    pFrame = CCSpriteFrame::createWithTexture(pTexture, bounds);
                }
            } else {
                loadSpriteSheet(pSheet->getCString());
                pFrame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pFrameName->getCString());
            }
            pValue = pFrame;
        }
    }
    if (m_bFailed) {
        return NULL;
    }
    pKeyframe->setValue(pValue);
    return pKeyframe;
}

bool CCBReader::isPathAllowed(const char* pName) const
{
    // An empty name points to no file, so it is let through without a lookup.
    if (!pName || !*pName) {
        return true;
    }
    std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(pName);
    // For a layout given as data the stored path is empty and NULL is passed, so no layout folder
    // is added to the allowed ones.
    return CCFileUtils::isInsideGameFolders(path, m_strCCBFilePath.empty() ? NULL : m_strCCBFilePath.c_str());
}

void CCBReader::loadSpriteSheet(const char* pSpriteSheet)
{
    if (!isPathAllowed(pSpriteSheet)) {
        return;
    }
    // Sheets are remembered by the name as written, so two spellings of one path count as two
    // sheets. The name is recorded whatever the load produced, so it is not tried again.
    if (m_loadedSpriteSheets.find(pSpriteSheet) == m_loadedSpriteSheets.end()) {
        CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(pSpriteSheet);
        m_loadedSpriteSheets.insert(pSpriteSheet);
    }
}

// Clears the user object of the node and of all its descendants, including nested layouts, so it
// must wait until nothing needs those objects any more.
void CCBReader::cleanUpNodeGraph(CCNode* pNode)
{
    pNode->setUserObject(NULL);
    CCObject* pChild = NULL;
    CCARRAY_FOREACH(pNode->getChildren(), pChild)
    {
        cleanUpNodeGraph(static_cast<CCNode*>(pChild));
    }
}

// ---- class helpers

float CCBReader::getResolutionScale()
{
    CCApplication* pApp = CCApplication::peekSharedApplication();
    // Gives 2 on an iPad and 1 elsewhere, and also 1 when no application object exists yet.
    return (pApp && pApp->getTargetPlatform() == kTargetIpad) ? 2.0f : 1.0f;
}

// "ui/menu/bg.png" gives "bg.png"; a path ending in a slash gives an empty string. The argument is
// not changed.
CCString* CCBReader::lastPathComponent(CCString* pString)
{
    std::string path(pString->getCString());
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        return CCString::create(path.substr(slash + 1));
    }
    return CCString::create(path);
}

// Cuts at the last dot only, so "bg.hd.png" becomes "bg.hd". Without a dot the result is a copy.
CCString* CCBReader::deletePathExtension(CCString* pString)
{
    std::string path(pString->getCString());
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) {
        return CCString::create(path.substr(0, dot));
    }
    return CCString::create(path);
}

CCString* CCBReader::concat(CCString* pStringA, CCString* pStringB)
{
    // The first operand is made a std::string so that + joins the texts; two plain C pointers
    // cannot be added.
    return CCString::create(std::string(pStringA->getCString()) + pStringB->getCString());
}

NS_CC_EXT_END
