#ifndef ENGINE2D_EXT_WEBVIEW_H
#define ENGINE2D_EXT_WEBVIEW_H

// Shows one web page in a rectangle over the game (notices, help pages).
// Every WebView object drives the same process-wide platform holder, so the
// page shown last is the one that updateURL and removeWebView act on,
// whichever object showed it.

#include "CCObject.h"
#include "CCPlatformMacros.h"

NS_CC_EXT_BEGIN

class WebView_iOS;

class WebView : public CCObject
{
public:
    WebView();
    virtual ~WebView();

    static WebView* create();
    bool init();

    // Frame in pixels of the platform view, origin at the top left. While a
    // page is shown only the URL changes: the page keeps its frame.
    void showWebView(const char* url, float x, float y, float width, float height);
    void updateURL(const char* url);
    void removeWebView();

    // The shared holder, or NULL before the first showWebView.
    static WebView_iOS* sharedHolder();
};

NS_CC_EXT_END

#endif
