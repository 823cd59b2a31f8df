#ifndef ENGINE2D_SET_H
#define ENGINE2D_SET_H

#include <set>

#include "CCObject.h"

NS_CC_BEGIN

typedef std::set<CCObject*>::iterator CCSetIterator;

// An ordered set of retained objects (ordered by address), used for touches.
class CC_DLL CCSet : public CCObject
{
public:
    CCSet(void);
    CCSet(const CCSet& rSetObject);
    ~CCSet(void);

    static CCSet* create();

    // A new set (count 1, not autoreleased) with the same members.
    CCSet* copy();
    CCSet* mutableCopy();

    int count();
    // Retains the object when it was not a member; NULL is ignored.
    void addObject(CCObject* pObject);
    // Releases the object when it was a member.
    void removeObject(CCObject* pObject);
    void removeAllObjects();
    bool containsObject(CCObject* pObject);
    CCSetIterator begin();
    CCSetIterator end();
    // Some member, or NULL when empty.
    CCObject* anyObject();

private:
    CCSet& operator=(const CCSet&);
    std::set<CCObject*>* m_pSet;
};

NS_CC_END

#endif
