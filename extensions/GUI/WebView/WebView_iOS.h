#ifndef ENGINE2D_EXT_WEBVIEW_IOS_H
#define ENGINE2D_EXT_WEBVIEW_IOS_H

// The platform holder of the web view overlay. A desktop build has no web
// view to lay over the GL view, so this holder is a stand-in: it logs each
// call and keeps the page it would show (frame in points, URL, request
// settings) in a record that tests read through currentPage().

#include <string>

#include "CCGeometry.h"
#include "CCPlatformMacros.h"

NS_CC_EXT_BEGIN

// What a platform web view over the game would hold.
struct WebPageRecord
{
    CCRect frame;            // points, origin at the top left of the screen
    std::string url;         // last URL asked for ("" before the first load)
    int loads = 0;           // load requests so far
    int cachePolicy = 0;     // 1: ignore locally cached data
    double timeoutSeconds = 0;
    bool clearBackground = false;
    bool opaque = true;
    bool horizontalScrollIndicator = true;
};

class WebView_iOS
{
public:
    WebView_iOS();
    ~WebView_iOS();

    // Shows a page at the frame given in pixels of the platform view; does
    // nothing while a page is shown.
    void showWebView_x(float x, float y, float width, float height);
    // Loads the URL into the shown page (nothing without one).
    void updateURL(const char* url);
    // Takes the page off the screen and forgets it.
    void removeWebView();

    bool isShown() const { return m_webview != NULL; }

    // The page on screen, or NULL. Stays valid until it is removed.
    static const WebPageRecord* currentPage();
    // Points per pixel of the main screen is 1 / scale; 1 on a desktop.
    static void setScreenScale(float scale);
    static float getScreenScale();

private:
    WebView_iOS(const WebView_iOS&);
    WebView_iOS& operator=(const WebView_iOS&);

    WebPageRecord* m_webview; // the page on screen, or NULL
};

NS_CC_EXT_END

#endif
