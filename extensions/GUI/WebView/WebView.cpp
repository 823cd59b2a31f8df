#include "WebView.h"

#include "WebView_iOS.h"

NS_CC_EXT_BEGIN

namespace {

// Made by the first showWebView and kept for the life of the process: a
// holder dropped while its page is on screen would leave a page that no later
// call could take away.
WebView_iOS* s_pHolder = NULL;

} // namespace

WebView::WebView()
{
}

WebView::~WebView()
{
}

WebView* WebView::create()
{
    WebView* view = new WebView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    view->release();
    return NULL;
}

bool WebView::init()
{
    return true;
}

void WebView::showWebView(const char* url, float x, float y, float width, float height)
{
    if (s_pHolder == NULL) {
        s_pHolder = new WebView_iOS();
    }
    s_pHolder->showWebView_x(x, y, width, height);
    s_pHolder->updateURL(url);
}

void WebView::updateURL(const char* url)
{
    if (s_pHolder != NULL) {
        s_pHolder->updateURL(url);
    }
}

void WebView::removeWebView()
{
    if (s_pHolder != NULL) {
        s_pHolder->removeWebView();
    }
}

WebView_iOS* WebView::sharedHolder()
{
    return s_pHolder;
}

NS_CC_EXT_END
