/*
 * Keeps scheduled notifications in the order they came, with one badge number, in a single object
 * built on first use.
 */
#include "LocalNotifications.h"

#include "CCCommon.h"

using engine2d::CCLog;

LocalNotifications* LocalNotifications::shared()
{
    static LocalNotifications s_notifications;
    return &s_notifications;
}

void LocalNotifications::reset()
{
    shared()->m_pending.clear();
    shared()->m_nBadge = 0;
}

void LocalNotifications::schedule(const LocalNotification& notification)
{
    CCLog("LocalNotifications: at %lld \"%s\" (badge %d%s)", notification.fireDate, notification.alertBody.c_str(),
          notification.badgeNumber, notification.defaultSound ? ", sound" : "");
    m_pending.push_back(notification);
}

// The badge number stays as it is; reset() clears both.
void LocalNotifications::cancelAll()
{
    m_pending.clear();
}

void LocalNotifications::setBadgeNumber(int badge)
{
    m_nBadge = badge;
}
