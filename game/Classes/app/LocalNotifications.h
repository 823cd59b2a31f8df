#ifndef TARVEX_LOCAL_NOTIFICATIONS_H
#define TARVEX_LOCAL_NOTIFICATIONS_H

// The platform's local notifications and icon badge. A desktop has neither:
// this stand-in logs each change and keeps the pending notifications and the
// badge number where a test (or a curious player reading the log) can see
// them. Main thread only.

#include <string>
#include <vector>

struct LocalNotification
{
    // Whole seconds since 1 January 1970 00:00 UTC (an absolute time).
    long long fireDate;
    std::string alertBody;
    int badgeNumber;
    bool defaultSound;
};

class LocalNotifications
{
public:
    static LocalNotifications* shared();
    // Forgets everything (tests).
    static void reset();

    void schedule(const LocalNotification& notification);
    void cancelAll();
    const std::vector<LocalNotification>& pending() const { return m_pending; }

    void setBadgeNumber(int badge);
    int badgeNumber() const { return m_nBadge; }

private:
    LocalNotifications() : m_nBadge(0) {}
    std::vector<LocalNotification> m_pending;
    int m_nBadge;
};

#endif
