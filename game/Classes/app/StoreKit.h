#ifndef TARVEX_STORE_KIT_H
#define TARVEX_STORE_KIT_H

// The store channel's account and payment kit. The real kit is an outside
// component with its own screens; this stand-in logs every call, keeps the
// calls and its configuration where a test can read them, and lets a test
// post the kit's two notifications (client login with a reply record, client
// logout) to whoever observes them. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the kit unpacks from its login notification.
struct StoreLoginReply
{
    int32_t length;
    int32_t command;
    int32_t result;
    unsigned char token[16];
};

// The application's id and key at the store channel.
struct StoreKitConfig
{
    long appId;
    std::string appKey;

    // The built-in values, used when no setting overrides them.
    static const long kDefaultAppId;
    static const char* const kDefaultAppKey;

    // The settings TARVEX_STORE_APP_ID (a positive decimal number) and
    // TARVEX_STORE_APP_KEY (32 lower-case hexadecimal characters); an unset
    // or malformed one keeps its built-in value, with a log line.
    static StoreKitConfig fromEnvironment();
    // Whether the text is 32 lower-case hexadecimal characters.
    static bool isValidKey(const char* key);
};

class StoreKit
{
public:
    static const char* const kClientLoginNotification;
    static const char* const kClientLogoutNotification;

    // Receives the notification's object (the login reply for a login,
    // NULL for a logout).
    typedef std::function<void(const void* object)> Observer;

    static StoreKit* sharedKit();
    // Forgets the kit (tests); the next sharedKit starts empty.
    static void purgeSharedKit();

    // Launch configuration.
    void setAppId(long appId);
    void setAppKey(const std::string& appKey);
    void setFetchBillNumbers(bool fetch);
    void setOpenRecharge(bool open);
    // The kit's user-interface singleton.
    void createUserInterface();

    // Screens; nothing is returned to the caller.
    void showLoginView(bool fromRight);
    void showAccountCenter(bool fromRight);
    void openRechargePage(const std::string& orderNumber, const std::string& title, const std::string& amount,
                          const std::string& roleId, int zoneId);

    // Notifications.
    void addObserver(const void* owner, const char* name, const Observer& observer);
    void removeObserver(const void* owner);
    // Calls the observers of name (on a snapshot: an observer may remove
    // itself).
    void postNotification(const char* name, const void* object);
    // The test side: a login notification carrying the reply (NULL stands for
    // an object that the kit cannot unpack), and a logout.
    void postClientLogin(const StoreLoginReply* reply);
    void postClientLogout();
    int observerCount() const { return (int)m_observers.size(); }

    // The kit's unpacking of a login notification's object; false when the
    // object holds no reply.
    static bool unpackLoginReply(const void* object, StoreLoginReply& reply);

    // What happened so far, one line per call ("login view", "recharge ...").
    const std::vector<std::string>& calls() const { return m_calls; }
    long appId() const { return m_nAppId; }
    const std::string& appKey() const { return m_strAppKey; }
    bool fetchesBillNumbers() const { return m_bFetchBillNumbers; }
    bool opensRecharge() const { return m_bOpenRecharge; }
    bool hasUserInterface() const { return m_bUserInterface; }

private:
    StoreKit();
    void record(const std::string& call);

    struct Entry
    {
        const void* owner;
        std::string name;
        Observer observer;
    };
    std::vector<Entry> m_observers;
    std::vector<std::string> m_calls;
    long m_nAppId;
    std::string m_strAppKey;
    bool m_bFetchBillNumbers;
    bool m_bOpenRecharge;
    bool m_bUserInterface;
};

#endif
