#ifndef TARVEX_AUDIO_CD_NOTIFICATION_CENTER_H
#define TARVEX_AUDIO_CD_NOTIFICATION_CENTER_H

// The audio engine's own notices (a failed play without an OpenAL context,
// the manager's start, the end of an asynchronous load) and the
// application's lifecycle notices. Kept apart from the engine's script-facing
// notification centre: scripts never hear these. Any thread may post; an
// observer runs on the posting thread.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDNotificationCenter
{
public:
    static CDNotificationCenter* defaultCenter();

    // owner identifies the observer for removal; one owner may observe
    // several names.
    void addObserver(const void* owner, const char* name, std::function<void()> callback);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const char* name);
    void postNotification(const char* name);
    // Number of observers of the name.
    int observerCount(const char* name);

private:
    struct Entry
    {
        const void* owner;
        std::string name;
        std::function<void()> callback;
        unsigned long serial;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    unsigned long m_serial = 0;
};

NS_AUDIO_END

#endif
