#include "WebView_iOS.h"

#include <memory>

#include "CCCommon.h"

NS_CC_EXT_BEGIN

namespace {

// The page laid over the GL view. The view, not the holder, keeps it, as a
// platform view keeps its subviews.
std::unique_ptr<WebPageRecord> s_page;
float s_fScreenScale = 1.0f;

} // namespace

WebView_iOS::WebView_iOS()
: m_webview(NULL)
{
}

WebView_iOS::~WebView_iOS()
{
}

void WebView_iOS::showWebView_x(float x, float y, float width, float height)
{
    if (m_webview != NULL) {
        return;
    }
    const float scale = s_fScreenScale;
    s_page.reset(new WebPageRecord());
    m_webview = s_page.get();
    m_webview->frame = CCRect(x / scale, y / scale, width / scale, height / scale);
    // A page over the game shows no background, no edge shadows and no
    // horizontal scroll indicator.
    m_webview->clearBackground = true;
    m_webview->opaque = false;
    m_webview->horizontalScrollIndicator = false;
    CCLog("WebView: show at (%g, %g) size %g x %g points", m_webview->frame.origin.x,
          m_webview->frame.origin.y, m_webview->frame.size.width, m_webview->frame.size.height);
}

void WebView_iOS::updateURL(const char* url)
{
    if (m_webview == NULL) {
        return;
    }
    m_webview->url = url ? url : "";
    m_webview->loads++;
    m_webview->cachePolicy = 1;
    m_webview->timeoutSeconds = 60;
    CCLog("WebView: load %s", m_webview->url.c_str());
}

void WebView_iOS::removeWebView()
{
    if (m_webview == NULL) {
        return;
    }
    CCLog("WebView: remove");
    if (s_page.get() == m_webview) {
        s_page.reset();
    }
    m_webview = NULL;
}

const WebPageRecord* WebView_iOS::currentPage()
{
    return s_page.get();
}

void WebView_iOS::setScreenScale(float scale)
{
    s_fScreenScale = scale > 0 ? scale : 1.0f;
}

float WebView_iOS::getScreenScale()
{
    return s_fScreenScale;
}

NS_CC_EXT_END
