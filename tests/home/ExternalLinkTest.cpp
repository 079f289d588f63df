// The pending-link holder and the in-app browser.

#include <gtest/gtest.h>

#include "core/Config.h"
#include "home/ExternalLinkServiceImpl.h"
#include "home/ExternalLinkViewController.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"
#include "support/TestEnvironment.h"

namespace {

// These tests drive the shared link holder and the browser controller that reads from it. The
// first test checks the holder alone, and the fixture further down puts a browser on a presenter
// inside a real window. Its show() stores a link, presents the browser and moves the manual clock
// past the transition, after which the tests inspect the web view's requests, URL and frame. The
// holder and the analytics log are process-wide, so state left by one step is visible to the next.
TEST(ExternalLinkServiceTest, HoldsTheLastLinkAndClearsToEmpty) {
    auto service = ExternalLinkServiceImpl::sharedInstance();
    EXPECT_EQ(service, ExternalLinkServiceImpl::sharedInstance());
    // Needs an instance on which no link has been set yet: clear() leaves an empty string, so
    // nullopt does not come back that way.
    EXPECT_EQ(service->getLink(), std::nullopt);
    service->setLink("https://a.example/");
    EXPECT_EQ(service->getLink(), "https://a.example/");
    service->setLink("https://b.example/");
    EXPECT_EQ(service->getLink(), "https://b.example/");
    service->clear();
    EXPECT_EQ(service->getLink(), "");
    service->setLink("");
    EXPECT_EQ(service->getLink(), "");
}

// The images the screens name are resources of the bundle.
TEST(HomeResourcesTest, EveryNamedImageIsInTheBundle) {
    for (const char* name : {"chatbubble", "hometab", "invitetab", "profile", "filledcheckbox", "emptycheckbox"}) {
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every absent image by
        // name.
        EXPECT_TRUE(foundation::Bundle::main()->path(name, "png")) << name;
    }
}

// The window, presenter and browser are new for each test, while the link holder and the analytics
// log are shared instances that outlive them.
class ExternalLinkViewControllerTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        // Drains the work queued by showing the window, so that present() starts from a settled
        // presenter.
        queue().runUntilIdle();
    }
    void show(const std::string& link) {
        // The link has to be stored before presenting, because the browser takes no link as an
        // argument and reads the shared holder.
        ExternalLinkServiceImpl::sharedInstance()->setLink(link);
        presenter->present(browser, true);
        queue().advance(uikit::UIViewController::kTransitionDuration);
    }
    // Copies the events logged after a size noted earlier. `from` must not exceed the current
    // count, or the range would be invalid; with 5 noted and 7 logged, the last two come back.
    static std::vector<appplatform::Analytics::Event> eventsSince(std::size_t from) {
        const auto all = appplatform::Analytics::shared()->events();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make();
    std::shared_ptr<uikit::UIViewController> presenter = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<ExternalLinkViewController> browser = std::make_shared<ExternalLinkViewController>();
};

TEST_F(ExternalLinkViewControllerTest, OpensEachLinkFreshAndClosesToABlankPage) {
    show("https://news.example.org/a?b=1");
    auto web = browser->webView();
    ASSERT_TRUE(web);
    const auto& first = web->loadedRequests().back();
    EXPECT_EQ(first.url.absoluteString(), "https://news.example.org/a?b=1");
    EXPECT_EQ(static_cast<int>(first.cachePolicy), 4);
    EXPECT_EQ(first.timeoutInterval, 60.0);
    EXPECT_TRUE(first.allHTTPHeaderFields().empty()) << "no identity token for the outside site";

    // Noted after the page has loaded, so closing[0] is the first event the tap itself causes.
    const auto events0 = appplatform::Analytics::shared()->events().size();
    ASSERT_TRUE(uikit::UserInput::tap(browser->closeButton()));
    auto closing = eventsSince(events0);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing[0].name, Config::EnvironmentPrefix() + "external_link_close");
    EXPECT_EQ(closing[0].parameters, std::nullopt);
    // The clock has not moved since the tap, so the link and the page are cleared at once and not
    // when the dismissal ends.
    EXPECT_EQ(ExternalLinkServiceImpl::sharedInstance()->getLink(), "");
    EXPECT_EQ(web->url()->absoluteString(), "about:blank");
    queue().advance(uikit::UIViewController::kTransitionDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);

    // Taken once the dismissal is over, which keeps the closing events out of the exact count of
    // one below.
    const auto events1 = appplatform::Analytics::shared()->events().size();
    show("https://news.example.org/second");
    EXPECT_EQ(browser->webView(), web) << "built once";
    EXPECT_EQ(web->loadedRequests().back().url.absoluteString(), "https://news.example.org/second");
    const auto loaded = eventsSince(events1);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, Config::EnvironmentPrefix() + "external_link_loaded");
    EXPECT_EQ(loaded[0].parameters, (nlohmann::json{{"url", "https://news.example.org/second"}}));
}

TEST_F(ExternalLinkViewControllerTest, WebViewSitsUnderTheBandAndFollowsTheInnerView) {
    show("https://news.example.org/");
    auto web = browser->webView();
    const auto inner = browser->innerView()->bounds();
    // The band takes the top 64 points, so the web view starts there and loses the same amount of
    // height.
    EXPECT_EQ(web->frame(), (uikit::CGRect{0, 64, inner.width(), inner.height() - 64}));
    EXPECT_EQ(web->scrollView()->contentInset(), (uikit::UIEdgeInsets{0, 0, 0, 0}));
    // The new frame must reach the web view without another presentation or a clock step: 480 - 64
    // = 416.
    browser->innerView()->setFrame({0, 0, 320, 480});
    EXPECT_EQ(web->frame(), (uikit::CGRect{0, 64, 320, 416}));
}

TEST_F(ExternalLinkViewControllerTest, NavigatesOnlyToWebAddresses) {
    show("https://news.example.org/");
    auto web = browser->webView();
    // Returns the browser's decision for a tapped link. The text must parse as a URL, since the
    // result is dereferenced unchecked.
    const auto navigate = [&](const std::string& text, bool mainFrame = true) {
        return web->pageRequestsNavigation(
            {foundation::URLRequest(*foundation::URL::parse(text)), {mainFrame, web->url()},
             webkit::WKNavigationAction::NavigationType::linkActivated});
    };
    EXPECT_TRUE(navigate("https://elsewhere.example/page"));
    EXPECT_TRUE(navigate("http://plain.example/"));
    for (const char* text : {"javascript:alert(1)", "data:text/html,hi", "file:///etc/passwd", "goquillmoret://chat"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(navigate(text));
        EXPECT_TRUE(navigate(text, false)) << "a frame inside the page loads under the page's own rules";
    }
    // Asking for a decision loads nothing, so even the allowed addresses leave the page where it
    // was.
    EXPECT_EQ(web->url()->absoluteString(), "https://news.example.org/");

    // A new window the page asks for opens in this same browser, under the same rule.
    const auto newWindow = [&](const std::string& text) {
        web->pageRequestsNewWindow({foundation::URLRequest(*foundation::URL::parse(text)), {true, std::nullopt},
                                    webkit::WKNavigationAction::NavigationType::linkActivated});
    };
    newWindow("https://elsewhere.example/new");
    EXPECT_EQ(web->loadedRequests().back().url.absoluteString(), "https://elsewhere.example/new");
    EXPECT_EQ(web->url()->absoluteString(), "https://elsewhere.example/new");
    // A count is compared because the last URL alone would not reveal an extra request.
    const auto shown = web->loadedRequests().size();
    newWindow("javascript:alert(1)");
    EXPECT_EQ(web->loadedRequests().size(), shown);

    // A held link that is not a web address is not loaded at all.
    const auto loads = web->loadedRequests().size();
    ExternalLinkServiceImpl::sharedInstance()->setLink("javascript:alert(1)");
    browser->loadWebViewContent();
    // After clear() the holder gives an empty string, so the second call covers the empty link;
    // both calls must leave the count unchanged.
    ExternalLinkServiceImpl::sharedInstance()->clear();
    browser->loadWebViewContent();
    EXPECT_EQ(web->loadedRequests().size(), loads);
}

// The engine refuses every download; the person browsing learns that the file did not come, and
// the page stays where it was.
TEST_F(ExternalLinkViewControllerTest, ARefusedDownloadIsToldToThePerson) {
    show("https://news.example.org/");
    auto web = browser->webView();
    // Looks again at the browser view's direct subviews on each call and keeps only toasts still
    // showing, so a dismissed toast drops out even if its view remains.
    const auto toasts = [&] {
        std::vector<std::shared_ptr<uikit::Toast>> found;
        for (const auto& view : browser->view()->subviews())
            if (auto toast = std::dynamic_pointer_cast<uikit::Toast>(view); toast && toast->isShowing())
                found.push_back(toast);
        return found;
    };
    ASSERT_TRUE(toasts().empty());
    web->pageDownloadRefused();
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), ExternalLinkViewController::kNotDownloadedMessage);
    EXPECT_EQ(web->url()->absoluteString(), "https://news.example.org/");
    // Steps beyond the toast's duration, so that the check does not fall on the very moment it
    // expires.
    queue().advance(uikit::Toast::kDefaultDuration + 1);
    EXPECT_TRUE(toasts().empty());
}

}  // namespace
