#ifndef ENGINE2D_DICTIONARY_H
#define ENGINE2D_DICTIONARY_H

// The keyed container of retained objects. A dictionary is keyed either by
// strings or by integers, fixed by its first setObject; entries keep their
// insertion order for iteration, key lists, copies and removal of all.

#include <string>

#include "ccUthash.h"

#include "CCObject.h"

NS_CC_BEGIN

class CCArray;
class CCString;
class CCDictionary;

// Longest string key kept; a longer key is stored as its last this-many
// characters (lookups do not cut the key they are given).
#define MAX_KEY_LEN 256

// The form a string key takes in a dictionary. A cache keyed by paths looks
// up with this form: a longer path given whole is never found again.
inline std::string ccStoredDictKey(const std::string& key)
{
    return key.length() > MAX_KEY_LEN ? key.substr(key.length() - MAX_KEY_LEN) : key;
}

// One entry: the key (text or int, by the dictionary's kind) and the object,
// which the dictionary retains.
class CC_DLL CCDictElement
{
private:
    CCDictElement(const char* pszKey, CCObject* pObject);
    CCDictElement(int iKey, CCObject* pObject);

public:
    ~CCDictElement();

    const char* getStrKey() const { return m_szKey; }
    int getIntKey() const { return m_iKey; }
    CCObject* getObject() const { return m_pObject; }

private:
    char m_szKey[MAX_KEY_LEN + 1];
    int m_iKey;
    CCObject* m_pObject;

public:
    UT_hash_handle hh;

    friend class CCDictionary;
};

// Walks the elements in insertion order. The element being visited may be
// removed inside the loop; no other element may.
#define CCDICT_FOREACH(__dict__, __el__) \
    for (engine2d::CCDictElement *__dict_next__ = NULL, **__dict_once__ = &__dict_next__; \
         __dict_once__; __dict_once__ = NULL) \
    if (__dict__) \
    HASH_ITER(hh, (__dict__)->m_pElements, __el__, __dict_next__)

typedef enum {
    kCCDictUnknown = 0,
    kCCDictStr,
    kCCDictInt
} CCDictType;

class CC_DLL CCDictionary : public CCObject
{
public:
    CCDictionary();
    ~CCDictionary();

    unsigned int count();

    // NULL when empty; otherwise an autoreleased array of the keys in
    // insertion order, as CCStrings or CCIntegers.
    CCArray* allKeys();
    // NULL when empty; otherwise the keys whose object is pObject (by pointer).
    CCArray* allKeysForObject(CCObject* object);

    // NULL when nothing was ever set or the key is absent. Not retained.
    CCObject* objectForKey(const std::string& key);
    CCObject* objectForKey(int key);

    // The object under the key as text; an empty autoreleased string when the
    // key is absent or holds something that is not a CCString.
    const CCString* valueForKey(const std::string& key);
    const CCString* valueForKey(int key);

    // Retains the object. Replacing moves the key to the end of the order.
    // When memory runs out (a new entry, or the table's growth) it throws
    // std::bad_alloc, the dictionary as it was.
    void setObject(CCObject* pObject, const std::string& key);
    void setObject(CCObject* pObject, int key);

    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(int key);
    // Removes the key of every CCString in the array, in order.
    void removeObjectsForKeys(CCArray* pKeyArray);
    void removeAllObjects();

    // A deep copy: every object is copied.
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCDictionary* create();
    static CCDictionary* createWithDictionary(CCDictionary* srcDict);
    // The property list whose root is a dictionary (see CCFileUtils); an
    // empty dictionary when the file is missing or malformed. Autoreleased.
    static CCDictionary* createWithContentsOfFile(const char* pFileName);
    // The same, owned by the caller (not autoreleased).
    static CCDictionary* createWithContentsOfFileThreadSafe(const char* pFileName);

    // The kind of key fixed by the first setObject (kCCDictUnknown before).
    CCDictType getDictType() const { return m_eDictType; }

    // A dictionary that a container keeps as part of its structure (a
    // button's labels by state) names the reference it keeps to each value
    // as a hold of the dictionary (CCStructuralHold.h), from now on: the
    // values it holds already too. The container names its own hold on it.
    void nameHolds();

private:
    void addElement(CCDictElement* pElement, bool intKey);
    void replaceObject(CCDictElement* pElement, CCObject* pObject);
    void moveToEnd(CCDictElement* pElement);
    void removeElement(CCDictElement* pElement);
    void removeElements();
    const CCString* asString(CCObject* pObject);

public:
    CCDictElement* m_pElements;

private:
    CCDictType m_eDictType;
    CCDictType m_eOldDictType;
    bool m_bNamesHolds;
};

NS_CC_END

#endif
