#ifndef ENGINE2D_NOTIFICATION_CENTER_H
#define ENGINE2D_NOTIFICATION_CENTER_H

// The engine's publish-and-subscribe hub: observers register a member
// function for a notification name, optionally only for one sender; one
// script handler hears every posted name. Main thread only.

#include <list>
#include <string>
#include <unordered_map>

#include "CCObject.h"

NS_CC_BEGIN

class CCArray;

class CC_DLL CCNotificationObserver : public CCObject
{
public:
    // Neither the target nor the sender filter is retained: a target must
    // remove its observers before it goes away.
    CCNotificationObserver(CCObject* target, SEL_CallFuncO selector, const char* name,
                           CCObject* obj);
    ~CCNotificationObserver();

    // Calls the target with obj, or with the sender filter when obj is NULL.
    void performSelector(CCObject* obj);

    virtual CCObject* getTarget() const { return m_target; }
    virtual SEL_CallFuncO getSelector() const { return m_selector; }
    virtual const char* getName() const { return m_name.c_str(); }
    virtual CCObject* getObject() const { return m_object; }

private:
    friend class CCNotificationCenter;

    CCObject* m_target;
    SEL_CallFuncO m_selector;
    std::string m_name;
    CCObject* m_object;
    // Set when the centre drops the observer, so a post that is walking its
    // snapshot does not call a target that may be gone.
    bool m_bRemoved;
};

class CC_DLL CCNotificationCenter : public CCObject
{
public:
    CCNotificationCenter();
    ~CCNotificationCenter();

    static CCNotificationCenter* sharedNotificationCenter();
    static void purgeNotificationCenter();

    // Nothing when the target already observes the name. When memory runs
    // out it throws std::bad_alloc, the observers as they were; a removal
    // never fails.
    void addObserver(CCObject* target, SEL_CallFuncO selector, const char* name, CCObject* obj);
    void removeObserver(CCObject* target, const char* name);

    // The script handler hears every posted name. Registering releases the
    // handler held before.
    void registerScriptObserver(int handler);
    void unregisterScriptObserver();
    int getScriptHandler() const { return m_scriptHandler; }

    void postNotification(const char* name);
    // Calls every observer of the name whose sender filter is obj, or when the
    // filter or obj is NULL; then the script handler.
    void postNotification(const char* name, CCObject* object);

private:
    typedef std::list<CCNotificationObserver*> ObserverList;
    // The observers of one name (retained), in the order they were added, and
    // the same observers by target: adding, finding and removing one costs the
    // same however many observe the name.
    struct NameObservers
    {
        ObserverList order;
        std::unordered_map<CCObject*, ObserverList::iterator> byTarget;
    };

    void releaseScriptHandler();
    // A new array (the caller releases it) of the name's observers in the
    // order added; NULL when none observes it.
    CCArray* snapshotOf(const char* name);

    typedef std::unordered_map<std::string, NameObservers> NamedObservers;
    NamedObservers::iterator findNamed(const char* name);

    NamedObservers m_observersByName;
    int m_scriptHandler;
};

NS_CC_END

#endif
