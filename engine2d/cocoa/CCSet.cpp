/*
 * Keeps unique object pointers in a std::set and pairs each membership with one retain. Adding
 * retains only on a real insertion and removing releases only on a real erasure, so repeated calls
 * leave reference counts balanced. Iteration and anyObject follow address order, not the order of
 * adding.
 */
#include "CCSet.h"

NS_CC_BEGIN

CCSet::CCSet(void)
    : CCObject()
{
    m_pSet = new std::set<CCObject*>;
}

CCSet::CCSet(const CCSet& rSetObject)
    : CCObject()
{
    // Copies the pointers, not the objects, so each member needs a further reference for this set
    // to release later.
    m_pSet = new std::set<CCObject*>(*rSetObject.m_pSet);
    for (CCSetIterator it = m_pSet->begin(); it != m_pSet->end(); ++it) {
        (*it)->retain();
    }
}

CCSet::~CCSet(void)
{
    removeAllObjects();
    CC_SAFE_DELETE(m_pSet);
}

CCSet* CCSet::create()
{
    CCSet* pRet = new CCSet();
    pRet->autorelease();
    return pRet;
}

CCSet* CCSet::copy(void)
{
    return new CCSet(*this);
}

CCSet* CCSet::mutableCopy(void)
{
    return copy();
}

int CCSet::count(void)
{
    return (int)m_pSet->size();
}

void CCSet::addObject(CCObject* pObject)
{
    if (pObject && m_pSet->insert(pObject).second) {
        pObject->retain();
    }
}

void CCSet::removeObject(CCObject* pObject)
{
    // The pointer is erased before the release, so a destructor run by that release no longer
    // finds it here.
    if (pObject && m_pSet->erase(pObject) > 0) {
        pObject->release();
    }
}

void CCSet::removeAllObjects()
{
    // Detach the members first: a member's destructor may look at this set.
    std::set<CCObject*> members;
    members.swap(*m_pSet);
    for (CCSetIterator it = members.begin(); it != members.end(); ++it) {
        (*it)->release();
    }
}

bool CCSet::containsObject(CCObject* pObject)
{
    return m_pSet->find(pObject) != m_pSet->end();
}

CCSetIterator CCSet::begin(void)
{
    return m_pSet->begin();
}

CCSetIterator CCSet::end(void)
{
    return m_pSet->end();
}

CCObject* CCSet::anyObject()
{
    if (m_pSet->empty()) {
        return NULL;
    }
    return *m_pSet->begin();
}

NS_CC_END
