#include <gtest/gtest.h>

#include <cstdlib>

#include "CCAutoreleasePool.h"
#include "LogCapture.h"
#include "WebView.h"
#include "WebView_iOS.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class WebViewTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        WebView::create()->removeWebView();
        WebView_iOS::setScreenScale(1.0f);
        CCPoolManager::purgePoolManager();
    }
    static const WebPageRecord* page() { return WebView_iOS::currentPage(); }
};

TEST_F(WebViewTest, PixelsBecomePointsOfTheScreen)
{
    WebView_iOS::setScreenScale(2.0f);
    WebView* view = WebView::create();
    ASSERT_NE(nullptr, view);
    view->showWebView("https://example.org/notice", 100, 200, 600, 400);
    ASSERT_NE(nullptr, page());
    EXPECT_TRUE(CCRect(50, 100, 300, 200).equals(page()->frame));
    EXPECT_EQ("https://example.org/notice", page()->url);
    // The request ignores local caches and waits at most a minute; the page
    // shows no background of its own.
    EXPECT_EQ(1, page()->cachePolicy);
    EXPECT_EQ(60, page()->timeoutSeconds);
    EXPECT_FALSE(page()->opaque);
    EXPECT_TRUE(page()->clearBackground);
    EXPECT_FALSE(page()->horizontalScrollIndicator);
}

TEST_F(WebViewTest, ASecondShowKeepsThePageAndLoadsTheNewURL)
{
    WebView* view = WebView::create();
    view->showWebView("http://a/", 0, 0, 100, 100);
    const WebPageRecord* first = page();
    view->showWebView("http://b/", 10, 10, 50, 50);
    EXPECT_EQ(first, page());
    EXPECT_TRUE(CCRect(0, 0, 100, 100).equals(page()->frame));
    EXPECT_EQ("http://b/", page()->url);
    EXPECT_EQ(2, page()->loads);

    view->removeWebView();
    EXPECT_EQ(nullptr, page());
    view->showWebView("http://c/", 10, 20, 30, 40);
    ASSERT_NE(nullptr, page());
    EXPECT_TRUE(CCRect(10, 20, 30, 40).equals(page()->frame));
    EXPECT_EQ("http://c/", page()->url);
    EXPECT_EQ(1, page()->loads);
}

TEST_F(WebViewTest, CallsBeforeAnyShowDoNothing)
{
    // The page holder lives from the first show to the end of the process:
    // "before any show" is a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LogCapture log;
            WebView* view = WebView::create();
            view->updateURL("http://nowhere/");
            view->removeWebView();
            const bool ok = page() == nullptr && WebView::sharedHolder() == nullptr && log.count() == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WebViewTest, DestroyingAFacadeLeavesThePageReachable)
{
    // Facades come and go with script collections; the page shown by one
    // must stay removable through another.
    WebView* a = new WebView();
    a->showWebView("http://a/", 0, 0, 10, 10);
    a->release();
    ASSERT_NE(nullptr, page());
    WebView* b = WebView::create();
    b->updateURL("http://b/");
    EXPECT_EQ("http://b/", page()->url);
    b->removeWebView();
    EXPECT_EQ(nullptr, page());
}

TEST_F(WebViewTest, EachCallIsLogged)
{
    LogCapture log;
    WebView* view = WebView::create();
    view->showWebView("http://a/", 0, 0, 10, 10);
    view->removeWebView();
    EXPECT_TRUE(log.contains("WebView: load http://a/"));
    EXPECT_TRUE(log.contains("WebView: remove"));
}

} // namespace
