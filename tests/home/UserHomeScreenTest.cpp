// The home screen's tabs, web requests, bars, profile, invite, chat and sign-out, on the real home
// screen of a launched application.

#include <gtest/gtest.h>

#include <regex>

#include "HomeFixture.h"
#include "core/Constants.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UserInput.h"
#include "platform/webkit/WKWebsiteDataStore.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/WelcomeViewController.h"
#include "identity/UserHomeServiceImpl.h"

namespace hometest {
namespace {

// Each test starts on a home screen that has already been through its launch, with the feed
// requested and start-up events logged. The tests therefore note the counts first and compare only
// what their own step adds.
class UserHomeScreenTest : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        arriveHome();
    }
    // The index is the position in the bar, 0 for home and 1 for referrals, and not the item's
    // tag.
    std::shared_ptr<uikit::UITabBarItem> item(std::size_t index) const {
        return (*home()->mainTabBar()->items())[index];
    }
};

TEST_F(UserHomeScreenTest, PageRequestIsTheWebApplicationPageWithTheRawTokenOnly) {
    const auto before = requestCount();
    // The home tab is already selected after the launch. Choosing it again still makes a request,
    // which gives the test exactly one new request to examine.
    home()->displayTab(Constants::TAB_HOME);
    ASSERT_EQ(requestCount(), before + 1);
    const auto& request = home()->webView()->loadedRequests().back();
    EXPECT_EQ(request.url.absoluteString(), Config::webviewURL() + "feed");
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_FALSE(request.httpBody);
    // The policy and the 60 seconds are the platform's defaults for a URL request, so the screen
    // is expected to leave both alone.
    EXPECT_EQ(request.cachePolicy, foundation::URLRequest::CachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(request.timeoutInterval, 60.0);
    // The size is checked before the pair: a single header leaves no room for another one, and its
    // value has to equal the token with no scheme word in front.
    ASSERT_EQ(request.allHTTPHeaderFields().size(), 1u);
    EXPECT_EQ(request.allHTTPHeaderFields()[0], (std::pair<std::string, std::string>{"Authorization", token}));
}

// A page that cannot be loaded shows the screen's own page in its place, never the engine's: Try
// again loads it again, and so does the screen by itself until the page's server answers.
TEST_F(UserHomeScreenTest, AnUnreachablePageShowsTheAppsOwnPageUntilItLoads) {
    auto web = home()->webView();
    auto page = home()->unreachableView();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isHidden());
    // A page other than the feed, so that a retry falling back to the default page would be
    // noticed.
    home()->loadWebViewContent("profile");
    const auto refused = foundation::makeError("WebKitNetworkError", 300, "Could not connect: Connection refused");

    // The test plays the engine here and reports the failure itself; no real connection is tried.
    web->didFailProvisionalNavigation(refused);
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(home()->tryAgainButton()->title(uikit::UIControl::normal), UserHomeViewController::kTryAgainTitle);

    // Asked, and then by itself while the page stays unreachable; always the page it was loading.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The half second on top of the retry interval gives the timer room to fire once. A retry left
    // over from the earlier failure would put a second entry in the list of pages and fail the
    // check.
    const Step steps[] = {
        {"try again", [&] { ASSERT_TRUE(uikit::UserInput::tap(home()->tryAgainButton())); }},
        {"by itself", [&] { idle(UserHomeViewController::kPageRetrySeconds + 0.5); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = requestCount();
        step.act();
        ASSERT_EQ(pages(before), std::vector<std::string>{"profile"});
        // The reload fails again, so the next step also starts from an unreachable page.
        web->didFailProvisionalNavigation(refused);
        EXPECT_FALSE(page->isHidden());
    }

    // The Invite tab shows over it; back home, it shows again.
    home()->displayTab(Constants::TAB_REFERRAL);
    EXPECT_TRUE(page->isHidden());
    // Called directly because displayTab with the home tab would request the feed and so replace
    // the failed page that has to reappear.
    home()->showWebView();
    EXPECT_FALSE(page->isHidden());

    // The server answers: the page shows, and nothing is loaded again by itself.
    web->didCommitNavigation(*foundation::URL::parse(Config::webviewURL() + "profile"));
    EXPECT_TRUE(page->isHidden());
    const auto loaded = requestCount();
    // Three intervals without a request show that the successful load stopped the retries and did
    // not merely delay one.
    idle(UserHomeViewController::kPageRetrySeconds * 3);
    EXPECT_EQ(requestCount(), loaded);
}

// The rows run in order on one screen, so each starts from the tab the row before it left. The
// repeated rows show that choosing the current tab still logs its event, and for home also
// requests the feed again.
TEST_F(UserHomeScreenTest, DisplayTabTable) {
    struct Case {
        std::int64_t tab;
        std::vector<std::string> events;
        // Only the pages requested by the row's own call; chat and budget list the feed because
        // they open over the home tab.
        std::vector<std::string> pages;
        bool webViewHidden;
        // Each row has to give a value, since the check dereferences it.
        std::optional<std::size_t> selected;
    };
    const std::vector<Case> cases{
        {Constants::TAB_REFERRAL, {"invite_tab_click"}, {}, true, 1},
        {Constants::TAB_REFERRAL, {"invite_tab_click"}, {}, true, 1},
        {Constants::TAB_HOME, {"home_tab_click"}, {"feed"}, false, 0},
        {Constants::TAB_HOME, {"home_tab_click"}, {"feed"}, false, 0},  // the page shown is asked for again
        {Constants::SHOW_CHAT, {"show_chat"}, {"feed"}, false, 0},
        {Constants::SHOW_BUDGET, {"show_budget"}, {"feed"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        // Both counts are taken anew for each row, so events and requests from earlier rows do not
        // leak into the comparison.
        const auto events0 = eventCount();
        const auto pages0 = requestCount();
        home()->displayTab(c.tab);
        EXPECT_EQ(events(events0), c.events);
        EXPECT_EQ(pages(pages0), c.pages);
        EXPECT_EQ(home()->webView()->isHidden(), c.webViewHidden);
        EXPECT_EQ(home()->mainTabBar()->selectedItem(), item(*c.selected));
        // Back to the home screen after the budget segue.
        stack()->popToRootViewController(false);
        idle(0.1);
    }
}

TEST_F(UserHomeScreenTest, OtherTabCodesChangeNothing) {
    home()->displayTab(Constants::TAB_REFERRAL);
    // An odd frame used as a marker. Showing a real tab lays this view out from the bars, so the
    // marker survives only if the unknown codes cause no layout.
    home()->innerView()->setFrame({1, 2, 3, 4});
    const auto events0 = eventCount();
    const auto pages0 = requestCount();
    // None of these values belongs to a tab, and a negative one must be ignored just like one that
    // is too large.
    for (std::int64_t tab : {4, -1, 99}) home()->displayTab(tab);
    // A tapped item with the tag 0 gives -1.
    home()->tabBarDidSelect(*home()->mainTabBar(), uikit::UITabBarItem::make("x", std::nullopt, 0));
    EXPECT_EQ(eventCount(), events0);
    EXPECT_EQ(requestCount(), pages0);
    EXPECT_EQ(home()->innerView()->frame(), (uikit::CGRect{1, 2, 3, 4}));
    // The referrals chosen at the start are still selected, so an unknown code does not fall back
    // to home either.
    EXPECT_EQ(home()->mainTabBar()->selectedItem(), item(1));
}

TEST_F(UserHomeScreenTest, TappingTabItemsSwitchesByTag) {
    // Goes through the user's input and the bar's delegate, unlike the tests that call displayTab.
    // Referrals come first because the feed is already showing, and each tap then makes a visible
    // change.
    ASSERT_TRUE(uikit::UserInput::selectTab(home()->mainTabBar(), item(1)));
    EXPECT_TRUE(home()->webView()->isHidden());
    const auto pages0 = requestCount();
    ASSERT_TRUE(uikit::UserInput::selectTab(home()->mainTabBar(), item(0)));
    EXPECT_FALSE(home()->webView()->isHidden());
    EXPECT_EQ(pages(pages0), std::vector<std::string>{"feed"});
}

TEST_F(UserHomeScreenTest, BudgetTabLoadsTheFeedThenPerformsTheSegue) {
    const auto events0 = eventCount();
    home()->displayTab(Constants::SHOW_BUDGET);
    // The feed is loaded under the home tab, yet only the budget event is logged and no home tab
    // click.
    EXPECT_EQ(events(events0), std::vector<std::string>{"show_budget"});
    EXPECT_EQ(pages().back(), "feed");
    // Two controllers: the home screen stays at the root with the budget introduction above it, so
    // going back needs no new home screen.
    ASSERT_EQ(stack()->viewControllers().size(), 2u);
    EXPECT_EQ(stack()->topViewController()->sceneIdentifier(), HomeStoryboard::kBudgetIntroScene);
}

TEST_F(UserHomeScreenTest, BarsShownLayoutFramesInnerViewUnderTheNavigationBar) {
    // The launch has already laid this view out, so a small frame is set first to prove that the
    // numbers below come from this call.
    home()->innerView()->setFrame({0, 0, 10, 10});
    home()->displayTab(Constants::TAB_HOME);
    // y = status bar 20 + bar 44; height = 667 - 44 - 49 (the status bar is not taken off).
    EXPECT_EQ(home()->innerView()->frame(), (uikit::CGRect{0, 64, 375, 574}));
    // The web view follows innerView.
    EXPECT_EQ(home()->webView()->frame(), (uikit::CGRect{0, 0, 375, 574}));
}

TEST_F(UserHomeScreenTest, RefreshCardsSwitchesHomeThenEvaluatesTheScript) {
    // Starting from the referrals makes the switch to home visible; from the feed it could not be
    // told from doing nothing.
    home()->displayTab(Constants::TAB_REFERRAL);
    const auto events0 = eventCount();
    const auto pages0 = requestCount();
    std::vector<std::string> order;
    // Counts could not show which came first, so the observer writes down the web view's two
    // properties as they change. Changes to other objects are filtered out by address.
    auto observer = uikit::ModelObject::addChangeObserver([&](const uikit::ModelObject& object, std::string_view property) {
        if (&object == home()->webView().get() && (property == "request" || property == "evaluations"))
            order.emplace_back(property);
    });
    home()->handleNotification("refresh-cards");
    // The observer holds references to this test's locals, so it must be gone before they are.
    uikit::ModelObject::removeChangeObserver(observer);
    // The page is asked for before the script is handed over.
    EXPECT_EQ(order, (std::vector<std::string>{"request", "evaluations"}));
    EXPECT_EQ(events(events0), std::vector<std::string>{"home_tab_click"});
    EXPECT_EQ(pages(pages0), std::vector<std::string>{"feed"});
    EXPECT_FALSE(home()->webView()->isHidden());
    // Written out in full and not taken from the screen's constant, so that a change to the
    // constant is caught here. The length adds up as 29 for the object path, 15 for the call with
    // its bracket, 15 for the quoted code and 1 for the closing bracket, 60 in all.
    const std::string script = R"(window.app.injector.instance.publishMessage("refresh-cards"))";
    EXPECT_EQ(script.size(), 60u);
    EXPECT_EQ(home()->webView()->pendingScripts(), std::vector<std::string>{script});
    // A failed evaluation is only written to the console.
    EXPECT_TRUE(home()->webView()->completeEvaluation(std::nullopt, foundation::makeError("WKErrorDomain", 4, "no app")));
    // Completing the evaluation takes the script off the list even when it failed, and the screen
    // does not queue it again.
    EXPECT_TRUE(home()->webView()->pendingScripts().empty());

    home()->handleNotification("show-referral-screen");
    EXPECT_TRUE(home()->webView()->isHidden());
    const auto events1 = eventCount();
    // Codes are matched exactly: a different case or an empty string logs nothing, and neither
    // does the survey code, which has no tab here.
    for (const char* code : {"show-survey-checkin", "REFRESH-CARDS", ""}) home()->handleNotification(code);
    EXPECT_EQ(eventCount(), events1);
}

TEST_F(UserHomeScreenTest, ChatButtonSitsCentredAboveTheTabBar) {
    auto button = home()->chatButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->superview(), home()->mainTabBar());
    // Centred across the bar's 375 points: (375 - 52) / 2 = 161.5. The negative y lifts the
    // button's top 5.5 points above the bar's edge.
    EXPECT_EQ(button->frame(), (uikit::CGRect{161.5, -5.5, 52, 52}));
    EXPECT_EQ(button->image(), "chatbubble");
    EXPECT_EQ(button->layer()->cornerRadius(), 27.5);
    EXPECT_TRUE(button->layer()->masksToBounds());
    EXPECT_EQ(button->layer()->backgroundColor(), uikit::UIColor(0, 0.37, 1, 1));
    // The titles are pushed 15 points apart to each side, which keeps them clear of the button in
    // the middle.
    EXPECT_EQ((*home()->mainTabBar()->items())[0]->titlePositionAdjustment(), (uikit::UIOffset{-15, 0}));
    EXPECT_EQ((*home()->mainTabBar()->items())[1]->titlePositionAdjustment(), (uikit::UIOffset{15, 0}));
}

TEST_F(UserHomeScreenTest, ShowChatShowsTheFeedBehindTheMessenger) {
    home()->displayTab(Constants::TAB_REFERRAL);
    // Hidden beforehand so that the check inside the loop proves that opening the chat brings the
    // bar back.
    stack()->setNavigationBarHidden(true, false);
    auto messenger = chat::Messenger::shared();
    // The second round starts with the messenger already presented and the feed selected, and must
    // give the same events, request and call as the first.
    for (int round = 1; round <= 2; ++round) {
        const auto events0 = eventCount();
        const auto pages0 = requestCount();
        const auto calls0 = messenger->calls().size();
        ASSERT_TRUE(uikit::UserInput::tap(home()->chatButton()));
        EXPECT_EQ(events(events0), std::vector<std::string>{"show_chat"});
        EXPECT_EQ(pages(pages0), std::vector<std::string>{"feed"});
        EXPECT_EQ(home()->mainTabBar()->selectedItem(), item(0));
        // This key is what makes later appearances of the home screen present the messenger again.
        EXPECT_TRUE(defaults->boolValue("chat"));
        EXPECT_FALSE(stack()->isNavigationBarHidden());
        EXPECT_EQ(home()->innerView()->frame().origin.y, 64);
        const auto calls = messenger->calls();
        // Only the calls added by this tap are compared, so a messenger presented twice would
        // fail.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + calls0, calls.end()),
                  std::vector<std::string>{"presentMessenger"});
    }
}

TEST_F(UserHomeScreenTest, ProfileHidesTheBarAndLoadsTheProfilePage) {
    for (int round = 1; round <= 2; ++round) {
        const auto events0 = eventCount();
        const auto pages0 = requestCount();
        // The button goes with the bar it sits in; the second request comes from code.
        testing::internal::CaptureStdout();
        if (round == 1)
            ASSERT_TRUE(uikit::UserInput::tap(home()->profileButton()));
        else
            home()->showProfile(nullptr);
        // The frame sizes of the layout are no news for the console.
        const std::regex sizesLine(R"(^[0-9. ]+$)", std::regex::multiline);
        EXPECT_FALSE(std::regex_search(testing::internal::GetCapturedStdout(), sizesLine));
        EXPECT_TRUE(stack()->isNavigationBarHidden());
        // With the navigation bar hidden only the status bar lies above, so y is 20, and the
        // height is 667 - 0 - 49 = 618, since the tab bar still counts.
        EXPECT_EQ(home()->innerView()->frame(), (uikit::CGRect{0, 20, 375, 618}));
        EXPECT_EQ(events(events0), std::vector<std::string>{"profile_button_click"});
        EXPECT_EQ(pages(pages0), std::vector<std::string>{"profile"});
        // The profile belongs to neither tab, so the selection is cleared and does not stay on the
        // tab the user came from.
        EXPECT_EQ(home()->mainTabBar()->selectedItem(), nullptr);
        EXPECT_EQ(home()->webviewName(), "profile");
    }
}

TEST_F(UserHomeScreenTest, InviteSharesTheTextWithTheLinkOnceOneExists) {
    // The link has to exist before the tap; without one the screen shows a message in place of the
    // sharing sheet.
    auto link = PushNotificationServiceImpl::sharedInstance()->getDynamicLink();
    ASSERT_TRUE(link) << "the start-up asked for the referral link";
    home()->displayTab(Constants::TAB_REFERRAL);
    const auto events0 = eventCount();
    ASSERT_TRUE(uikit::UserInput::tap(home()->inviteButton()));
    EXPECT_EQ(events(events0), std::vector<std::string>{"invite_clicked"});
    // The cast gives null for any other controller, so the assertion checks both that something
    // was presented and that it is the sharing sheet.
    auto sheet = std::dynamic_pointer_cast<uikit::UIActivityViewController>(home()->presentedViewController());
    ASSERT_TRUE(sheet);
    // The whole text is one item with the link inside it, not text and link as two. The name
    // appears capitalised, although the chat registration gets it in lower case.
    EXPECT_EQ(sheet->activityItems(),
              std::vector<std::string>{
                  "Hi! Ada Lovelace is inviting you to Quillmoret that can help you with paying off debt, managing "
                  "student loans, and building credit! Download Quillmoret " +
                  link->absoluteString() + " to connect with your Quillmoret Financial Assistant!"});
}

TEST_F(UserHomeScreenTest, InviteWithoutALinkSaysWhyInsteadOfSharing) {
    auto links = PushNotificationServiceImpl::sharedInstance();
    struct Case {
        const char* company;
        const char* message;
    };
    // The order matters: the company that does get a link comes last, because the check after the
    // loop looks for that link.
    const Case cases[] = {
        // A company named as people see it cannot be a link's host label: no link will come.
        {"Harbor Freight Lines", UserHomeViewController::kInviteUnavailableMessage},
        // A good company whose link is still being made (the shortening answers on the main queue).
        {"acme", UserHomeViewController::kInviteNotReadyMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company);
        links->createDynamicLink("guid-1", c.company);
        // Asking for a new link drops the one from the launch at once, so an old link cannot be
        // shared for a new company.
        ASSERT_FALSE(links->getDynamicLink());
        const auto events0 = eventCount();
        // No idling between the request for the link and the invite: the main queue has not run
        // yet, so the second company's link is still on its way.
        home()->sendInvite(nullptr);
        std::vector<std::string> shown;
        // The message is a subview of the screen's own view, so the subviews are searched for it,
        // and a toast that is no longer showing does not count.
        for (const auto& view : home()->view()->subviews()) {
            auto toast = std::dynamic_pointer_cast<uikit::Toast>(view);
            if (toast && toast->isShowing()) shown.push_back(toast->text().value_or(""));
        }
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
        EXPECT_EQ(home()->presentedViewController(), nullptr);
        EXPECT_EQ(eventCount(), events0) << "no invite was made";
        // Waits until the message has gone, or the next case would find two. The same wait lets
        // the main queue deliver the second company's link.
        idle(UserHomeViewController::kInviteMessageDuration + 0.5);
    }
    ASSERT_TRUE(links->getDynamicLink()) << "the good company's link arrived";
}

TEST_F(UserHomeScreenTest, SignOutLeavesForWelcomeAndDropsWhatBelongedToTheUser) {
    // Everything the sign-out has to clear is given a value first, since a check for absence would
    // pass on a key that was never set.
    defaults->set("chat", true);
    defaults->set("RegisteredForNotification", true);
    UserHomeServiceImpl::sharedInstance()->setTab(Constants::TAB_REFERRAL);
    foundation::HTTPCookieStorage::shared()->setCookie({"session", "s1", "127.0.0.1"});
    auto store = home()->webView()->configuration().websiteDataStore;
    store->recordData("127.0.0.1", webkit::WKWebsiteDataStore::kLocalStorage);
    auto messenger = chat::Messenger::shared();
    const auto calls0 = messenger->calls().size();
    // What the defaults hold when the chat logout comes: nothing removed yet.
    bool keysWhenLoggedOut = false;
    // Once signOut has returned the keys are gone, so the order can only be seen from inside. The
    // observer reads the defaults at the moment the logout is the messenger's latest call.
    messenger->setObserver([&](const chat::Messenger::State&) {
        if (messenger->calls().back() == "logout") keysWhenLoggedOut = defaults->object("chat").has_value();
    });
    // Both are held so that they can still be examined after the screen has left the stack.
    auto web = home()->webView();
    auto screen = home();

    // Nothing idles between this call and the checks up to the wait, so the clearing has to be
    // complete when signOut returns; only the change to the welcome screen may take longer.
    screen->signOut();
    // The observer refers to locals of this test, and the messenger is shared and outlives them.
    messenger->setObserver({});

    EXPECT_TRUE(keysWhenLoggedOut) << "the chat logout comes before any key is touched";
    EXPECT_EQ(messenger->calls().at(calls0), "logout");
    EXPECT_FALSE(defaults->object("chat"));
    // The launch set this key when it registered the chat user, which is why the test does not
    // seed it.
    EXPECT_FALSE(defaults->object("RegisteredForIntercom"));
    EXPECT_FALSE(defaults->object("RegisteredForNotification"));
    EXPECT_EQ(screen->title(), std::nullopt);
    // The web data and the page.
    EXPECT_TRUE(store->dataRecords().empty());
    EXPECT_TRUE(foundation::HTTPCookieStorage::shared()->cookies().empty());
    EXPECT_EQ(web->loadedRequests().back().url.absoluteString(), "about:blank");
    // What belonged to the user.
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::TAB_HOME);
    EXPECT_FALSE(PushNotificationServiceImpl::sharedInstance()->getDynamicLink());

    ASSERT_TRUE(settle([&] { return shownStack() == "WelcomeNavController" && !root()->isTransitioning(); }));
    // The welcome screen found the explicit sign-out mark and took it.
    EXPECT_EQ(defaults->string("signout"), "0");
    // The welcome screen is alone in its stack, so there is no way back to the signed-in screens.
    EXPECT_EQ(stack()->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace hometest
