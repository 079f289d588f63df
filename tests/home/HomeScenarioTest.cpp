// Whole roads through the home screen from the real launch: the test plays the user, the system
// (pushes, links) and the web page through the model's input interface and the web view's engine
// side.

#include <gtest/gtest.h>

#include "HomeFixture.h"
#include "home/ExternalLinkViewController.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/webkit/WKWebsiteDataStore.h"
#include "shell/WelcomeViewController.h"

namespace hometest {
namespace {

// The helpers bring a push or a link in through the shared system objects and not by calling the
// home screen, so the routing in between is under test too. Each one idles for half a second
// before returning, which lets the screen settle before a check reads it.
class HomeScenarioTest : public HomeTest {
  protected:
    // The push arrives with the application active, so these tests cover codes received while the
    // user is looking at the screen.
    void push(const std::string& code) {
        notifications::RemoteNotifications::shared()->receive({{"code", code}},
                                                              notifications::ApplicationState::active);
        idle(0.5);
    }
    // The answer is what the application said about taking the link. The parsed URL is
    // dereferenced at once, so the link given has to be well formed.
    bool open(const std::string& link) {
        const bool taken = uikit::UIApplication::shared()->receiveURL(*foundation::URL::parse(link));
        idle(0.5);
        return taken;
    }
    // Both signs are needed: the web view gives way to the invite content, and the second tab item
    // is the selected one. Items are compared by identity, not by title.
    bool referralsShown() const {
        return home()->webView()->isHidden() &&
               home()->mainTabBar()->selectedItem() == (*home()->mainTabBar()->items())[1];
    }
    // The page name is checked as well, because a visible web view alone would also fit the
    // profile page.
    bool feedShown() const {
        return !home()->webView()->isHidden() &&
               home()->mainTabBar()->selectedItem() == (*home()->mainTabBar()->items())[0] &&
               home()->webviewName() == "feed";
    }
};

TEST_F(HomeScenarioTest, AReturningUserLandsOnTheFeedRequestedWithTheirIdentityToken) {
    arriveHome();
    EXPECT_EQ(home()->restorationIdentifier(), "UserHomeViewController");
    const auto& requests = home()->webView()->loadedRequests();
    // Exactly one request: the start-up must not ask for the feed twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url.absoluteString(), Config::webviewURL() + "feed");
    EXPECT_EQ(requests[0].value("Authorization"), token);
    EXPECT_TRUE(home()->webView()->isOnScreen());
    EXPECT_EQ(home()->webView()->configuration().userContentController->handlerNames(),
              std::vector<std::string>{"buttonClicked"});
    EXPECT_EQ(home()->profileButton()->superview(), stack()->navigationBar());
}

TEST_F(HomeScenarioTest, PushCodesAndLinkWordsReachTheirTabs) {
    arriveHome();
    push("show-referral-screen");
    EXPECT_TRUE(referralsShown());

    // Counted after the referrals push, so that only what the refresh requests is compared.
    const auto pages0 = requestCount();
    push("refresh-cards");
    EXPECT_TRUE(feedShown());
    EXPECT_EQ(pages(pages0), std::vector<std::string>{"feed"});
    // The script stays pending because the test, which plays the engine, never completes its
    // evaluation.
    EXPECT_EQ(home()->webView()->pendingScripts(),
              std::vector<std::string>{UserHomeViewController::kRefreshCardsScript});

    // The feed is already showing, so this proves only that the code does not move the user
    // elsewhere.
    push("show-survey-checkin");
    EXPECT_TRUE(feedShown());

    EXPECT_TRUE(open("goquillmoret://referrals"));
    EXPECT_TRUE(referralsShown());
    EXPECT_TRUE(open("goquillmoret://home"));
    EXPECT_TRUE(feedShown());
    EXPECT_TRUE(open("goquillmoret://chat"));
    EXPECT_TRUE(chat::Messenger::shared()->state().messengerVisible);
    // The budget screen goes on top of the home screen in the same navigation stack, which is why
    // the next link has something to come back from.
    EXPECT_TRUE(open("goquillmoret://budget"));
    EXPECT_EQ(stack()->topViewController()->sceneIdentifier(), HomeStoryboard::kBudgetIntroScene);

    // From the Financial Snapshot, a link to the referrals brings the home screen back on that tab.
    EXPECT_TRUE(open("goquillmoret://referrals"));
    EXPECT_EQ(stack()->topViewController(), home());
    EXPECT_TRUE(referralsShown());
}

TEST_F(HomeScenarioTest, ThePageOpensChatAndTheBrowserAndHidesAndShowsTheBars) {
    arriveHome();
    post({{"event", "CHAT"}, {"data", {{"email", "ada@example.com"}}}});
    auto messenger = chat::Messenger::shared();
    EXPECT_TRUE(messenger->state().messengerVisible);
    EXPECT_EQ(messenger->state().attributes.email, "ada@example.com");

    post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", "https://news.example.org/story"}}}});
    idle(0.5);
    auto browser = std::dynamic_pointer_cast<ExternalLinkViewController>(home()->presentedViewController());
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->webView()->isOnScreen());
    EXPECT_EQ(browser->webView()->url()->absoluteString(), "https://news.example.org/story");
    ASSERT_TRUE(uikit::UserInput::tap(browser->closeButton()));
    idle(0.5);
    EXPECT_EQ(home()->presentedViewController(), nullptr);
    // The home screen presents the messenger at each appearance while this key is set, and closing
    // the browser is such an appearance. The key must therefore be gone by now.
    EXPECT_FALSE(defaults->object("chat")) << "the messenger stays closed after the browser";

    post({{"event", "HIDE_NAV"}});
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    // The button is a subview of the tab bar, so a hidden bar takes it out of reach and the tap
    // reports false.
    EXPECT_FALSE(uikit::UserInput::tap(home()->chatButton())) << "the chat button hides with the tab bar";
    post({{"event", "SHOW_NAV"}});
    EXPECT_FALSE(stack()->isNavigationBarHidden());
    EXPECT_TRUE(uikit::UserInput::tap(home()->chatButton()));
}

TEST_F(HomeScenarioTest, SigningOutFromThePageEndsOnTheWelcomeScreenWithTheWebDataCleared) {
    arriveHome();
    // The web view and its store are held here because home() can no longer be asked for them once
    // the welcome stack has replaced the home stack.
    auto web = home()->webView();
    auto store = web->configuration().websiteDataStore;
    // Seeded so that the empty store checked after the sign-out has had something to lose.
    store->recordData("127.0.0.1", webkit::WKWebsiteDataStore::kLocalStorage);
    foundation::HTTPCookieStorage::shared()->setCookie({"session", "s1", "127.0.0.1"});

    post({{"event", "LOGOUT"}});
    // The stack's name alone could match while the change of root is still running, so the wait
    // also asks for the transition to be over.
    ASSERT_TRUE(settle([&] { return shownStack() == "WelcomeNavController" && !root()->isTransitioning(); }));
    EXPECT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(stack()->topViewController()));
    EXPECT_TRUE(store->dataRecords().empty());
    EXPECT_EQ(web->url()->absoluteString(), "about:blank");
    EXPECT_FALSE(chat::Messenger::shared()->state().userId);
    EXPECT_FALSE(delegate->welcomeService()->isUserSignedIn());

    // Pushes no longer reach anybody.
    const auto events0 = eventCount();
    // A home screen still listening would switch to the referrals and log that tab's event, so an
    // unchanged event count shows that none reacted.
    push("show-referral-screen");
    EXPECT_EQ(eventCount(), events0);
    EXPECT_EQ(shownStack(), "WelcomeNavController");
}

}  // namespace
}  // namespace hometest
