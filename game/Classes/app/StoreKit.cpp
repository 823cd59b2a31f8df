/*
 * Records what the game asks of the store kit and passes notifications to observers. The setters
 * and screen calls go through record(), which writes a log line and appends the same text to
 * m_calls; no screen is opened. Observers are kept in one list with their owner and a notification
 * name, and postNotification() calls those whose name matches. The shared kit is built on first
 * use and again after a purge.
 */
#include "StoreKit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CCCommon.h"

using engine2d::CCLog;

const long StoreKitConfig::kDefaultAppId = 100001;
const char* const StoreKitConfig::kDefaultAppKey = "0fabf4db4fc9e28984e52b5d08b5f9df";

const char* const StoreKit::kClientLoginNotification = "StoreKitClientLoginNotification";
const char* const StoreKit::kClientLogoutNotification = "StoreKitClientLogoutNotification";

bool StoreKitConfig::isValidKey(const char* key)
{
    if (!key || strlen(key) != 32) {
        return false;
    }
    // The length is already known to be 32, so only the characters remain to be checked. Capitals
    // fail: a key with "A" in it is refused.
    for (const char* p = key; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) {
            return false;
        }
    }
    return true;
}

StoreKitConfig StoreKitConfig::fromEnvironment()
{
    StoreKitConfig config;
    config.appId = kDefaultAppId;
    config.appKey = kDefaultAppKey;

    const char* id = getenv("TARVEX_STORE_APP_ID");
    if (id && *id) {
        char* end = NULL;
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // make a good number look bad.
        errno = 0;
        long value = strtol(id, &end, 10);
        // The end pointer must reach the terminator: "12ab" stops at "a" and is refused, as are
        // "0", "-5" and a number too large for long.
        if (errno == 0 && end && *end == '\0' && value > 0) {
            config.appId = value;
        } else {
            CCLog("StoreKit: TARVEX_STORE_APP_ID \"%s\" is not a positive number; using %ld", id, kDefaultAppId);
        }
    }
    const char* key = getenv("TARVEX_STORE_APP_KEY");
    if (key && *key) {
        if (isValidKey(key)) {
            config.appKey = key;
        } else {
            CCLog("StoreKit: TARVEX_STORE_APP_KEY is not 32 lower-case hexadecimal characters; using the built-in key");
        }
    }
    return config;
}

namespace {
StoreKit* s_kit = NULL;
}

StoreKit* StoreKit::sharedKit()
{
    if (!s_kit) {
        s_kit = new StoreKit();
    }
    return s_kit;
}

// Observers and recorded calls go with the object, and pointers from an earlier sharedKit() are no
// longer valid.
void StoreKit::purgeSharedKit()
{
    delete s_kit;
    s_kit = NULL;
}

StoreKit::StoreKit()
    : m_nAppId(0)
    , m_bFetchBillNumbers(true)
    , m_bOpenRecharge(false)
    , m_bUserInterface(false)
{
}

void StoreKit::record(const std::string& call)
{
    CCLog("StoreKit: %s", call.c_str());
    m_calls.push_back(call);
}

void StoreKit::setAppId(long appId)
{
    m_nAppId = appId;
    record("app id " + std::to_string(appId));
}

void StoreKit::setAppKey(const std::string& appKey)
{
    m_strAppKey = appKey;
    // The key itself stays out of the log.
    record("app key set");
}

void StoreKit::setFetchBillNumbers(bool fetch)
{
    m_bFetchBillNumbers = fetch;
    record(std::string("fetch bill numbers ") + (fetch ? "on" : "off"));
}

void StoreKit::setOpenRecharge(bool open)
{
    m_bOpenRecharge = open;
    record(std::string("open recharge ") + (open ? "on" : "off"));
}

void StoreKit::createUserInterface()
{
    m_bUserInterface = true;
    record("user interface");
}

void StoreKit::showLoginView(bool fromRight)
{
    record(std::string("login view") + (fromRight ? " from the right" : ""));
}

void StoreKit::showAccountCenter(bool fromRight)
{
    record(std::string("account centre") + (fromRight ? " from the right" : ""));
}

void StoreKit::openRechargePage(const std::string& orderNumber, const std::string& title, const std::string& amount,
                                const std::string& roleId, int zoneId)
{
    record("recharge order=" + orderNumber + " title=" + title + " amount=" + amount + " role=" + roleId +
           " zone=" + std::to_string(zoneId));
}

// Nothing is checked for duplicates: an owner that registers twice for a name is called twice. A
// NULL name is stored as "".
void StoreKit::addObserver(const void* owner, const char* name, const Observer& observer)
{
    m_observers.push_back(Entry{owner, name ? name : "", observer});
}

void StoreKit::removeObserver(const void* owner)
{
    for (size_t i = 0; i < m_observers.size();) {
        if (m_observers[i].owner == owner) {
            // Erasing moves the next entry into position i, so i advances only when nothing was
            // removed; otherwise two neighbouring entries of one owner would leave the second
            // behind.
            m_observers.erase(m_observers.begin() + (long)i);
        } else {
            ++i;
        }
    }
}

void StoreKit::postNotification(const char* name, const void* object)
{
    // The copy keeps the loop's iterators valid when an observer changes m_observers. An observer
    // added during the round is first called at the next post.
    const std::vector<Entry> snapshot = m_observers;
    for (const Entry& e : snapshot) {
        // An empty std::function throws when called, so such entries are passed over.
        if (name && e.name == name && e.observer) {
            e.observer(object);
        }
    }
}

void StoreKit::postClientLogin(const StoreLoginReply* reply)
{
    postNotification(kClientLoginNotification, reply);
}

void StoreKit::postClientLogout()
{
    postNotification(kClientLogoutNotification, NULL);
}

bool StoreKit::unpackLoginReply(const void* object, StoreLoginReply& reply)
{
    if (!object) {
        return false;
    }
    // A raw copy of the whole struct: the object must point to a full StoreLoginReply. On a false
    // return the caller's reply is left untouched.
    memcpy(&reply, object, sizeof(reply));
    return true;
}
