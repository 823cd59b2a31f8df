/*
 * Keeps a list of observers under one mutex and calls those whose name matches a posted
 * notification, in the order they were added. Each entry gets its own serial, by which a post
 * finds it again after letting go of the lock. Callbacks run on the posting thread, one after
 * another, before postNotification returns.
 */
#include "CDNotificationCenter.h"

NS_AUDIO_BEGIN

const char* const kCDN_BadAlContext = "kCDN_BadAlContext";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";
const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
const char* const kCDN_ApplicationWillResignActive = "kCDN_ApplicationWillResignActive";
const char* const kCDN_ApplicationDidBecomeActive = "kCDN_ApplicationDidBecomeActive";
const char* const kCDN_ApplicationWillTerminate = "kCDN_ApplicationWillTerminate";

CDNotificationCenter* CDNotificationCenter::defaultCenter()
{
    static CDNotificationCenter s_center;
    return &s_center;
}

void CDNotificationCenter::addObserver(const void* owner, const char* name,
                                       std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Duplicates are not filtered: an owner that adds the same name twice is called twice per
    // post.
    m_entries.push_back(Entry{owner, name ? name : "", std::move(callback), ++m_serial});
}

void CDNotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Walking from the back keeps the index right, since an erase shifts only entries already
    // checked.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].owner == owner) {
            m_entries.erase(m_entries.begin() + i);
        }
    }
}

void CDNotificationCenter::removeObserver(const void* owner, const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].owner == owner && m_entries[i].name == (name ? name : "")) {
            m_entries.erase(m_entries.begin() + i);
        }
    }
}

void CDNotificationCenter::postNotification(const char* name)
{
    std::string key = name ? name : "";
    // Call outside the lock on a snapshot of serials, skipping observers that
    // an earlier callback removed, so a callback may add or remove observers.
    std::vector<unsigned long> serials;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries) {
            if (e.name == key) {
                serials.push_back(e.serial);
            }
        }
    }
    for (unsigned long serial : serials) {
        std::function<void()> callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Entry& e : m_entries) {
                if (e.serial == serial) {
                    // The callback is copied so that it stays alive while it runs, even if it
                    // removes its own entry. With serials 1, 2 and 3, if the first callback
                    // removes the second, the search for 2 finds nothing, the callback stays empty
                    // and 3 runs next.
                    callback = e.callback;
                    break;
                }
            }
        }
        if (callback) {
            callback();
        }
    }
}

int CDNotificationCenter::observerCount(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Entry& e : m_entries) {
        if (e.name == (name ? name : "")) {
            ++n;
        }
    }
    return n;
}

NS_AUDIO_END
