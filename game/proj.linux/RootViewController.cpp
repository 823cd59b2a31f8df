/*
 * Forwards the store kit's login and logout notifications to the shared application. The kit's
 * callbacks capture this object's raw pointer, so the destructor ends the subscription that the
 * constructor began. No state is kept between notifications, and one that arrives when there is no
 * application object is dropped.
 */
#include "RootViewController.h"

#include <cstring>
#include <string>

#include "Base64Encode.h"
#include "CCApplication.h"
#include "StoreKit.h"

using namespace engine2d;

RootViewController::RootViewController()
{
    registerNotifications();
}

RootViewController::~RootViewController()
{
    removeNotifications();
}

void RootViewController::registerNotifications()
{
    StoreKit* kit = StoreKit::sharedKit();
    kit->addObserver(this, StoreKit::kClientLoginNotification,
                     [this](const void* object) { channelLoginCallBack(object); });
    kit->addObserver(this, StoreKit::kClientLogoutNotification,
                     [this](const void*) { channelLogoutCallBack(); });
}

void RootViewController::removeNotifications()
{
    StoreKit::sharedKit()->removeObserver(this);
}

void RootViewController::channelLoginCallBack(const void* object)
{
    StoreLoginReply reply;
    memset(&reply, 0, sizeof(reply));
    if (!StoreKit::unpackLoginReply(object, reply)) {
        // A failed unpack may have filled part of the reply; clearing it again drops those fields.
        memset(&reply, 0, sizeof(reply));
    }
    if (reply.result != 0) {
        return;
    }
    // Encodes the field's full size, zero bytes included, rather than stopping at the first zero.
    const std::string token = base64_encode(reply.token, (unsigned int)sizeof(reply.token));
    CCApplication* app = CCApplication::peekSharedApplication();
    if (app) {
        app->tarvexLoginRet("1", "", token.c_str(), "");
    }
}

void RootViewController::channelLogoutCallBack()
{
    CCApplication* app = CCApplication::peekSharedApplication();
    if (app) {
        app->onSDKLogout();
    }
}
