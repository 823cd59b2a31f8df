#ifndef TARVEX_TARVEX_APP_DELEGATE_H
#define TARVEX_TARVEX_APP_DELEGATE_H

#include "AppDelegate.h"

// The application instance: the store channel's screens (through the kit),
// local notifications and free memory behind the hooks the scripts call.
class TarvexAppDelegate : public AppDelegate
{
public:
    // The kit's login view, sliding in from the right.
    void tarvexLogin() override;
    // The kit's account centre, sliding in from the right.
    void tarvexAccountCenter() override;
    // The kit's recharge page: order "1", title s5, amount = price truncated
    // toward zero ("%d"), role "s1 s4", zone 1. s2 and s3 are not used; a
    // NULL string counts as "". No result is awaited.
    void tarvexPay(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                   float price) override;
    const char* getSDKInfo() override;
    // One notification at the absolute time `seconds` (since 1970), badge 1,
    // the default sound when asked, text as its alert (NULL: nothing).
    void setLocalNotification(int seconds, const char* text, bool sound) override;
    void userCoinCenter() override;
    void setAccessToken(const char* s1, const char* s2, const char* s3) override;
    void onDealClose(const char* text) override;
    void onUserRegister() override;
    void gameLogout() override;
    void switchLoginView() override;
    // Free memory in whole megabytes; 2147483647 when the system cannot say.
    double getAvailMemory() override;

    // The amount text of tarvexPay: the price truncated toward zero, prices
    // beyond the int range at its ends, NaN as 0.
    static std::string payAmount(float price);
};

#endif
