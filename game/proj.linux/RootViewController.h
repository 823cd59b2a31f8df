#ifndef TARVEX_ROOT_VIEW_CONTROLLER_H
#define TARVEX_ROOT_VIEW_CONTROLLER_H

// Holds the GL view (a fixed landscape window here) and hands the store kit's
// login and logout notifications to the scripts: a successful login goes to
// the application's login handler with the Base64 text of the token, a
// logout to "__G__SDK_ON_USER_LOGOUT".
class RootViewController
{
public:
    // Observes the kit's two notifications.
    RootViewController();
    // Stops observing them.
    ~RootViewController();
    RootViewController(const RootViewController&) = delete;
    RootViewController& operator=(const RootViewController&) = delete;

    void registerNotifications();
    void removeNotifications();

    // The login notification's object: unpacked by the kit (an object it
    // cannot unpack counts as an all-zero reply). A non-zero result is
    // ignored; otherwise tarvexLoginRet("1", "", Base64(token), "").
    void channelLoginCallBack(const void* object);
    // onSDKLogout on the shared application.
    void channelLogoutCallBack();

    // Landscape left and right only.
    bool shouldAutorotateToLandscape() const { return true; }
};

#endif
