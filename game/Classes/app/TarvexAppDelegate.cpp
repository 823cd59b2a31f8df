/*
 * Turns the game's platform hooks into calls on the shared StoreKit and LocalNotifications
 * objects. Login, account centre and payment go to the kit, with payment arguments first converted
 * to text, and a notification request becomes a filled-in record. Several other hooks are
 * deliberately without effect here.
 */
#include "TarvexAppDelegate.h"

#include <cmath>
#include <cstdio>

#include "LocalNotifications.h"
#include "StoreKit.h"

namespace {

std::string text(const char* s)
{
    // Building a std::string from NULL is undefined, hence the test.
    return s ? std::string(s) : std::string();
}

} // namespace

void TarvexAppDelegate::tarvexLogin()
{
    StoreKit::sharedKit()->showLoginView(true);
}

void TarvexAppDelegate::tarvexAccountCenter()
{
    StoreKit::sharedKit()->showAccountCenter(true);
}

std::string TarvexAppDelegate::payAmount(float price)
{
    // A float outside the int range has no defined conversion: keep to it.
    int amount = 0;
    if (std::isnan(price)) {
        // NaN fails both range comparisons below, so it would otherwise reach the cast.
        amount = 0;
    } else if (price >= 2147483647.0f) {
        // As a float this bound rounds to 2147483648; the next float below it is 2147483520, which
        // fits an int.
        amount = 2147483647;
    } else if (price <= -2147483648.0f) {
        amount = -2147483647 - 1;
    } else {
        // The cast drops the fraction: 6.99 becomes "6" and -0.5 becomes "0".
        amount = (int)price;
    }
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char buffer[16];
    snprintf(buffer, sizeof(buffer), "%d", amount);
    return buffer;
}

void TarvexAppDelegate::tarvexPay(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                                  float price)
{
    CC_UNUSED_PARAM(s2);
    CC_UNUSED_PARAM(s3);
    // With s1 "7" and s4 "Ann" the role is "7 Ann"; the space stays even when both are NULL.
    StoreKit::sharedKit()->openRechargePage("1", text(s5), payAmount(price), text(s1) + " " + text(s4), 1);
}

const char* TarvexAppDelegate::getSDKInfo()
{
    return "";
}

void TarvexAppDelegate::setLocalNotification(int seconds, const char* text, bool sound)
{
    if (!text) {
        return;
    }
    LocalNotification notification;
    // Taken as it is, with no current time added, so a caller wanting a delay must add the present
    // time itself.
    notification.fireDate = seconds;
    notification.alertBody = text;
    notification.badgeNumber = 1;
    notification.defaultSound = sound;
    LocalNotifications::shared()->schedule(notification);
}

void TarvexAppDelegate::userCoinCenter() {}

void TarvexAppDelegate::setAccessToken(const char* s1, const char* s2, const char* s3)
{
    CC_UNUSED_PARAM(s1);
    CC_UNUSED_PARAM(s2);
    CC_UNUSED_PARAM(s3);
}

void TarvexAppDelegate::onDealClose(const char* text)
{
    CC_UNUSED_PARAM(text);
}

void TarvexAppDelegate::onUserRegister() {}
void TarvexAppDelegate::gameLogout() {}
void TarvexAppDelegate::switchLoginView() {}

double TarvexAppDelegate::getAvailMemory()
{
    // Whole megabytes in 64-bit arithmetic (see CCDevice::wholeMegabytes).
    return CCApplication::getFreeMemoryMB();
}
