#include "CCDictionary.h"

#include <cstring>

#include "CCArray.h"
#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CCInteger.h"
#include "CCString.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

// A key longer than MAX_KEY_LEN keeps its last MAX_KEY_LEN characters.
CCDictElement::CCDictElement(const char* pszKey, CCObject* pObject)
    : m_iKey(0)
    , m_pObject(pObject)
{
    size_t len = strlen(pszKey);
    if (len > MAX_KEY_LEN) {
        pszKey += len - MAX_KEY_LEN;
        len = MAX_KEY_LEN;
    }
    memcpy(m_szKey, pszKey, len);
    m_szKey[len] = '\0';
    memset(&hh, 0, sizeof(hh));
}

CCDictElement::CCDictElement(int iKey, CCObject* pObject)
    : m_iKey(iKey)
    , m_pObject(pObject)
{
    m_szKey[0] = '\0';
    memset(&hh, 0, sizeof(hh));
}

CCDictElement::~CCDictElement()
{
}

CCDictionary::CCDictionary()
    : m_pElements(NULL)
    , m_eDictType(kCCDictUnknown)
    , m_eOldDictType(kCCDictUnknown)
    , m_bNamesHolds(false)
{
}

void CCDictionary::nameHolds()
{
    if (m_bNamesHolds) {
        return;
    }
    m_bNamesHolds = true;
    CCDictElement* pElement = NULL;
    CCDictElement* pTmp = NULL;
    HASH_ITER(hh, m_pElements, pElement, pTmp) {
        ccTakeHold(this, pElement->m_pObject);
    }
}

CCDictionary::~CCDictionary()
{
    removeElements();
}

unsigned int CCDictionary::count()
{
    return HASH_COUNT(m_pElements);
}

CCArray* CCDictionary::allKeys()
{
    unsigned int iKeyCount = count();
    if (iKeyCount == 0) {
        return NULL;
    }
    CCArray* pArray = CCArray::createWithCapacity(iKeyCount);
    CCDictElement* pElement = NULL;
    CCDictElement* pTmp = NULL;
    if (m_eDictType == kCCDictStr) {
        HASH_ITER(hh, m_pElements, pElement, pTmp) {
            pArray->addObject(CCString::create(pElement->m_szKey));
        }
    } else if (m_eDictType == kCCDictInt) {
        HASH_ITER(hh, m_pElements, pElement, pTmp) {
            pArray->addObject(CCInteger::create(pElement->m_iKey));
        }
    }
    return pArray;
}

CCArray* CCDictionary::allKeysForObject(CCObject* object)
{
    if (count() == 0) {
        return NULL;
    }
    CCArray* pArray = CCArray::create();
    CCDictElement* pElement = NULL;
    CCDictElement* pTmp = NULL;
    HASH_ITER(hh, m_pElements, pElement, pTmp) {
        if (pElement->m_pObject != object) {
            continue;
        }
        if (m_eDictType == kCCDictStr) {
            pArray->addObject(CCString::create(pElement->m_szKey));
        } else if (m_eDictType == kCCDictInt) {
            pArray->addObject(CCInteger::create(pElement->m_iKey));
        }
    }
    return pArray;
}

CCObject* CCDictionary::objectForKey(const std::string& key)
{
    // Nothing was ever set: any key is simply absent.
    if (m_eDictType == kCCDictUnknown) {
        return NULL;
    }
    CCAssert(m_eDictType == kCCDictStr, "this dictionary does not use string as key.");

    CCDictElement* pElement = NULL;
    HASH_FIND_STR(m_pElements, key.c_str(), pElement);
    return pElement ? pElement->m_pObject : NULL;
}

CCObject* CCDictionary::objectForKey(int key)
{
    if (m_eDictType == kCCDictUnknown) {
        return NULL;
    }
    CCAssert(m_eDictType == kCCDictInt, "this dictionary does not use integer as key.");

    CCDictElement* pElement = NULL;
    HASH_FIND_INT(m_pElements, &key, pElement);
    return pElement ? pElement->m_pObject : NULL;
}

// Property lists are outside data: a container or number under a key that a
// reader takes as text must not be treated as a string.
const CCString* CCDictionary::asString(CCObject* pObject)
{
    if (pObject == NULL) {
        return CCString::create("");
    }
    CCString* pStr = dynamic_cast<CCString*>(pObject);
    if (pStr == NULL) {
        CCLog("CCDictionary::valueForKey: the value is not a string, using an empty one");
        return CCString::create("");
    }
    return pStr;
}

const CCString* CCDictionary::valueForKey(const std::string& key)
{
    return asString(objectForKey(key));
}

const CCString* CCDictionary::valueForKey(int key)
{
    return asString(objectForKey(key));
}

void CCDictionary::setObject(CCObject* pObject, const std::string& key)
{
    CCAssert(key.length() > 0 && pObject != NULL, "Invalid Argument!");
    // (Checked before anything changes, under the condition's usual name.)
    if (m_eOldDictType == kCCDictInt) {
        ccAssertFailed("m_eDictType == m_eOldDictType", "this dictionary does not use string as key.", __func__,
                       __FILE__, __LINE__);
    }

    // Look the key up in its stored form, so that setting a long key again
    // replaces its entry instead of adding a second one.
    const std::string storedKey = ccStoredDictKey(key);
    CCDictElement* pElement = NULL;
    HASH_FIND_STR(m_pElements, storedKey.c_str(), pElement);
    if (pElement == NULL) {
        addElement(new CCDictElement(storedKey.c_str(), pObject), false);
    } else if (pElement->m_pObject != pObject) {
        replaceObject(pElement, pObject);
    }
    m_eDictType = m_eOldDictType = kCCDictStr;
}

void CCDictionary::setObject(CCObject* pObject, int key)
{
    CCAssert(pObject != NULL, "Invalid Argument!");
    if (m_eOldDictType == kCCDictStr) {
        ccAssertFailed("m_eDictType == m_eOldDictType", "this dictionary does not use integer as key.", __func__,
                       __FILE__, __LINE__);
    }

    CCDictElement* pElement = NULL;
    HASH_FIND_INT(m_pElements, &key, pElement);
    if (pElement == NULL) {
        addElement(new CCDictElement(key, pObject), true);
    } else if (pElement->m_pObject != pObject) {
        replaceObject(pElement, pObject);
    }
    m_eDictType = m_eOldDictType = kCCDictInt;
}

void CCDictionary::removeObjectForKey(const std::string& key)
{
    if (m_eOldDictType == kCCDictUnknown) {
        return;
    }
    CCAssert(m_eDictType == kCCDictStr, "this dictionary does not use string as its key");
    CCAssert(key.length() > 0, "Invalid Argument!");

    CCDictElement* pElement = NULL;
    HASH_FIND_STR(m_pElements, key.c_str(), pElement);
    if (pElement) {
        removeElement(pElement);
    }
}

void CCDictionary::removeObjectForKey(int key)
{
    if (m_eOldDictType == kCCDictUnknown) {
        return;
    }
    CCAssert(m_eDictType == kCCDictInt, "this dictionary does not use integer as its key");

    CCDictElement* pElement = NULL;
    HASH_FIND_INT(m_pElements, &key, pElement);
    if (pElement) {
        removeElement(pElement);
    }
}

void CCDictionary::removeObjectsForKeys(CCArray* pKeyArray)
{
    // The dictionary (or the key array) may be held by one of its own
    // values: it must outlive the loop.
    retain();
    CC_SAFE_RETAIN(pKeyArray);
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(pKeyArray, pObj) {
        CCString* pStr = dynamic_cast<CCString*>(pObj);
        if (pStr) {
            removeObjectForKey(pStr->getCString());
        }
    }
    CC_SAFE_RELEASE(pKeyArray);
    release();
}

void CCDictionary::removeAllObjects()
{
    // A dictionary held only by one of its values (itself, or a container
    // that holds it) would be freed inside the loop.
    retain();
    removeElements();
    release();
}

void CCDictionary::removeElements()
{
    while (m_pElements != NULL) {
        removeElement(m_pElements);
    }
}

CCObject* CCDictionary::copyWithZone(CCZone* pZone)
{
    CCAssert(pZone == NULL, "CCDictionary should not be inherited.");
    CCDictionary* pNewDict = new CCDictionary();

    // A copy that runs out of memory goes whole (std::bad_alloc).
    CCDictElement* pElement = NULL;
    CCDictElement* pTmp = NULL;
    CCObject* pCopy = NULL;
    try {
        HASH_ITER(hh, m_pElements, pElement, pTmp) {
            pCopy = pElement->m_pObject->copy();
            if (m_eDictType == kCCDictInt) {
                pNewDict->setObject(pCopy, pElement->m_iKey);
            } else {
                pNewDict->setObject(pCopy, pElement->m_szKey);
            }
            pCopy->release();
            pCopy = NULL;
        }
    } catch (...) {
        CC_SAFE_RELEASE(pCopy);
        pNewDict->release();
        throw;
    }
    return pNewDict;
}

CCDictionary* CCDictionary::create()
{
    CCDictionary* pRet = new CCDictionary();
    pRet->autorelease();
    return pRet;
}

CCDictionary* CCDictionary::createWithDictionary(CCDictionary* srcDict)
{
    CCDictionary* pNewDict = (CCDictionary*)srcDict->copy();
    pNewDict->autorelease();
    return pNewDict;
}

CCDictionary* CCDictionary::createWithContentsOfFile(const char* pFileName)
{
    CCDictionary* pRet = createWithContentsOfFileThreadSafe(pFileName);
    if (pRet) {
        pRet->autorelease();
    }
    return pRet;
}

CCDictionary* CCDictionary::createWithContentsOfFileThreadSafe(const char* pFileName)
{
    return ccFileUtils_dictionaryWithContentsOfFileThreadSafe(pFileName);
}

// Unlinks the element before releasing its object, so a destructor that
// reaches this dictionary finds a consistent table.
void CCDictionary::removeElement(CCDictElement* pElement)
{
    HASH_DEL(m_pElements, pElement);
    CCObject* pObject = pElement->m_pObject;
    delete pElement;
    if (m_bNamesHolds) {
        ccDropHold(this, pObject);
    }
    pObject->release();
}

// Puts a new element (made for its object, not yet retained) in the table,
// or nothing when memory runs out (std::bad_alloc): the object is retained
// and held, the element added, or all of it taken back.
void CCDictionary::addElement(CCDictElement* pElement, bool intKey)
{
    CCObject* pObject = pElement->m_pObject;
    pObject->retain();
    if (m_bNamesHolds) {
        try {
            ccTakeHold(this, pObject);
        } catch (...) {
            delete pElement;
            pObject->release();
            throw;
        }
    }
    if (intKey) {
        HASH_ADD_INT(m_pElements, m_iKey, pElement);
    } else {
        HASH_ADD_STR(m_pElements, m_szKey, pElement);
    }
    ccHashAdded(pElement, [&] {
        delete pElement;
        if (m_bNamesHolds) {
            ccDropHold(this, pObject);
        }
        pObject->release();
    });
}

// Gives a key another object. The key goes to the end of the order, as a
// removal and a new entry would put it, without a new entry: nothing can
// fail once the new object is held.
void CCDictionary::replaceObject(CCDictElement* pElement, CCObject* pObject)
{
    // The old object may own the new one: the new one is retained first.
    pObject->retain();
    if (m_bNamesHolds) {
        try {
            ccTakeHold(this, pObject);
        } catch (...) {
            pObject->release();
            throw;
        }
    }
    CCObject* pOld = pElement->m_pObject;
    pElement->m_pObject = pObject;
    moveToEnd(pElement);
    if (m_bNamesHolds) {
        ccDropHold(this, pOld);
    }
    pOld->release();
}

void CCDictionary::moveToEnd(CCDictElement* pElement)
{
    UT_hash_table* tbl = pElement->hh.tbl;
    if (tbl->tail == &pElement->hh) {
        return;
    }
    CCDictElement* pPrev = (CCDictElement*)pElement->hh.prev;
    CCDictElement* pNext = (CCDictElement*)pElement->hh.next;
    if (pPrev) {
        pPrev->hh.next = pNext;
    } else {
        m_pElements = pNext;
    }
    pNext->hh.prev = pPrev;
    CCDictElement* pLast = (CCDictElement*)ELMT_FROM_HH(tbl, tbl->tail);
    pLast->hh.next = pElement;
    pElement->hh.prev = pLast;
    pElement->hh.next = NULL;
    tbl->tail = &pElement->hh;
}

NS_CC_END
