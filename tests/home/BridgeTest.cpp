// The page-to-app bridge "buttonClicked" of the real home screen: every event, the messages it
// refuses, who may send, and the navigation policy that keeps the web view on the web application.

#include <gtest/gtest.h>

#include <algorithm>

#include "HomeFixture.h"
#include "core/Constants.h"
#include "home/ExternalLinkServiceImpl.h"
#include "home/ExternalLinkViewController.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/LimitedLine.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UserInput.h"

namespace hometest {
namespace {

// Drives the real home screen from outside, by posting page messages and asking for navigations,
// and checks the traces each step leaves. The fixture brings the home screen up first and then
// installs a URL handler that accepts everything. The logs of events, opened URLs and page
// requests are cumulative, so a test takes a count before a step and compares only what came after
// it. The stored defaults, the messenger and the external link service carry state from one step
// to the next, so the order of steps within a test matters.
class BridgeTest : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        arriveHome();
        uikit::UIApplication::shared()->setOpenURLHandler([](const foundation::URL&) { return true; });
    }
    // `from` is a size taken earlier with openedCount(), so the result holds just the addresses
    // opened since then, oldest first, and is empty when nothing was opened. They are turned into
    // text so that a table can list plain strings.
    std::vector<std::string> opened(std::size_t from) const {
        std::vector<std::string> urls;
        const auto& all = uikit::UIApplication::shared()->openedURLs();
        for (std::size_t i = from; i < all.size(); ++i) urls.push_back(all[i].absoluteString());
        return urls;
    }
    static std::size_t openedCount() { return uikit::UIApplication::shared()->openedURLs().size(); }
    // The path is appended as it stands, with no separator added, which is why callers pass "feed"
    // and not "/feed".
    static std::string webPage(const std::string& path) { return Config::webviewURL() + path; }
};

// What a message did: the events it logged, the addresses it opened, the pages it requested.
struct Outcome {
    std::vector<std::string> events;
    std::vector<std::string> opened;
    std::vector<std::string> pages;
};

// The body may be any JSON value, not only an object, because the table also posts bare text, a
// number, an array and null. An outcome written as {} means the message was refused without a
// trace: no event, no opened address, no page request.
struct MessageCase {
    const char* name;
    json body;
    Outcome outcome;
};

TEST_F(BridgeTest, MessagesTable) {
    // Each case runs on the screen the earlier ones left; no case here changes the bars or signs out.
    home()->loadWebViewContent("profile");
    // The AUTH rows expect "profile" because that page was loaded just above and AUTH requests the
    // current one again. In the CALL rows separators are dropped and a leading plus is kept, so
    // "+1 (555) 123-4567" becomes tel:+15551234567. A number with any other character is refused
    // whole: "5551234;phone-context=x" is not cut down to its leading digits.
    const std::vector<MessageCase> cases{
        {"auth requests the current page again", {{"event", "AUTH"}}, {{"authorization_failure"}, {}, {"profile"}}},
        {"auth ignores data", {{"event", "AUTH"}, {"data", 7}}, {{"authorization_failure"}, {}, {"profile"}}},
        {"call with digits", {{"event", "CALL"}, {"data", {{"number", "5551234567"}}}},
         {{"call_button_click"}, {"tel:5551234567"}, {}}},
        {"call with a formatted international number",
         {{"event", "CALL"}, {"data", {{"number", "+1 (555) 123-4567"}}}},
         {{"call_button_click"}, {"tel:+15551234567"}, {}}},
        {"call with something else", {{"event", "CALL"}, {"data", {{"number", "5551234;phone-context=x"}}}}, {}},
        {"call with a script", {{"event", "CALL"}, {"data", {{"number", "javascript:alert(1)"}}}}, {}},
        {"call with an empty number", {{"event", "CALL"}, {"data", {{"number", ""}}}}, {}},
        {"call with a JSON number", {{"event", "CALL"}, {"data", {{"number", 5551234567}}}}, {}},
        {"call without data", {{"event", "CALL"}}, {}},
        {"firebase with parameters",
         {{"event", "FIREBASE"}, {"data", {{"event_name", "card_opened"}, {"parameters", {{"card", "budget"}}}}}},
         {{"card_opened"}, {}, {}}},
        {"firebase with text parameters",
         {{"event", "FIREBASE"}, {"data", {{"event_name", "card_closed"}, {"parameters", "x"}}}},
         {{"card_closed"}, {}, {}}},
        {"firebase without a name", {{"event", "FIREBASE"}, {"data", {{"parameters", json::object()}}}}, {}},
        {"firebase with a name past the analytics bound",
         {{"event", "FIREBASE"}, {"data", {{"event_name", std::string(60, 'n')}}}},
         {}},
        {"firebase with data a list", {{"event", "FIREBASE"}, {"data", json::array({1})}}, {}},
        {"a name in small letters", {{"event", "auth"}}, {}},
        {"an unknown name", {{"event", "DANCE"}}, {}},
        {"no event", {{"data", {{"number", "5551234567"}}}}, {}},
        {"an event that is not text", {{"event", 1}}, {}},
        {"a text body", "AUTH", {}},
        {"a number body", 42, {}},
        {"an array body", json::array({"AUTH"}), {}},
        {"a null body", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three counts are taken again for each row, so that what earlier rows logged, opened
        // or requested is not charged to this one.
        const auto events0 = eventCount();
        const auto opened0 = openedCount();
        const auto pages0 = requestCount();
        // True even for the rows that are refused: it tells that a handler took the message, not
        // that the message was obeyed. A refusal shows only in the three comparisons below.
        EXPECT_TRUE(post(c.body));
        EXPECT_EQ(events(events0), c.outcome.events);
        EXPECT_EQ(opened(opened0), c.outcome.opened);
        EXPECT_EQ(pages(pages0), c.outcome.pages);
    }
}

// A page decides how often the bridge speaks: each kind of line it can provoke is said the first
// few times, then once that further ones are not, whatever the page sends.
TEST_F(BridgeTest, RepeatedLinesOfOneKindAreLimited) {
    // `line` is what the bridge prints for one refused message of this kind, and `further` is part
    // of the notice that ends the printing. The kinds are counted apart: each row must still get
    // its full number of lines after the rows before it have used up theirs.
    struct Case {
        json body;
        const char* line;
        const char* further;
    };
    const std::vector<Case> cases{
        {{{"event", "DANCE"}}, "Catch All\n", "further unknown events"},
        {{{"data", 1}}, "ignored a message without an event name", "further messages without an event name"},
        {{{"event", "CALL"}, {"data", {{"number", "x"}}}}, "CALL without a phone number", "further CALLs"},
        {{{"event", "EXTERNAL_LINK"}, {"data", {{"url", "javascript:1"}}}},
         "EXTERNAL_LINK is not a web address",
         "further EXTERNAL_LINKs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row captures its own output, so the counts below are not mixed with lines of
        // another kind. The capture is ended before anything is checked.
        testing::internal::CaptureStdout();
        for (int i = 0; i < 100; ++i) post(c.body);
        const auto console = testing::internal::GetCapturedStdout();
        std::size_t said = 0;
        // Counts the occurrences of the line, each search starting one character after the last
        // match. The loop ends when find answers npos.
        for (auto at = console.find(c.line); at != std::string::npos; at = console.find(c.line, at + 1))
            ++said;
        EXPECT_EQ(said, foundation::LimitedLine::kShownLines) << console;
        // Counting line ends catches output the search above would miss. The total must be the
        // shown lines plus the one closing notice, so a hundred messages may print nothing else.
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), foundation::LimitedLine::kShownLines + 1)
            << console;
        EXPECT_NE(console.find(c.further), std::string::npos) << console;
    }
}

// Where nothing can place the call, the number shows in an alert with Copy, to be called from a
// phone; where the call is placed, nothing shows.
TEST_F(BridgeTest, ACallNothingCanPlaceShowsTheNumberToCopy) {
    // The placed round comes first and must leave nothing presented, so the alert found in the
    // second round can only come from the call that failed.
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed ? "placed" : "no handler");
        uikit::UIApplication::shared()->setOpenURLHandler([placed](const foundation::URL&) { return placed; });
        post({{"event", "CALL"}, {"data", {{"number", "800-555-0123"}}}});
        idle(1);
        // The cast gives null both when nothing is presented and when what is presented is not an
        // alert. The first round therefore rules out an alert only, while the second needs one.
        auto alert = std::dynamic_pointer_cast<uikit::UIAlertController>(home()->presentedViewController());
        if (placed) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr) << "nothing showed the number";
        // The title is the number as the page wrote it, hyphens included, and the pasteboard check
        // below expects the same text.
        EXPECT_EQ(alert->title(), "800-555-0123");
        EXPECT_EQ(alert->message(), UserHomeViewController::kCannotCallMessage);
        ASSERT_TRUE(uikit::UserInput::tapAlertAction(alert, UserHomeViewController::kCopyNumberTitle));
        // The action runs once the alert is down.
        EXPECT_TRUE(settle([&] { return home()->presentedViewController() == nullptr; }));
        EXPECT_TRUE(settle([] { return uikit::UIPasteboard::general()->string() == "800-555-0123"; }));
    }
}

// The logged parameters keep the page's own spelling. "+1 555.123.4567" is logged with its space
// and dots, although separators are dropped from the address that is dialled.
TEST_F(BridgeTest, AnalyticsParametersAreThePagesOwn) {
    post({{"event", "CALL"}, {"data", {{"number", "+1 555.123.4567"}}}});
    EXPECT_EQ(lastParameters(), (json{{"number", "+1 555.123.4567"}}));
    post({{"event", "FIREBASE"}, {"data", {{"event_name", "card_opened"}, {"parameters", {{"card", "budget"}}}}}});
    EXPECT_EQ(lastParameters(), (json{{"card", "budget"}}));
    // Reads the raw log, where the name carries the environment prefix. The tables compare bare
    // names such as "card_opened" through events().
    EXPECT_EQ(appplatform::Analytics::shared()->events().back().name, Config::EnvironmentPrefix() + "card_opened");
    post({{"event", "FIREBASE"}, {"data", {{"event_name", "card_closed"}}}});
    // An event sent without parameters is logged with none at all, which is not the same as an
    // empty object.
    EXPECT_EQ(lastParameters(), std::nullopt);
}

// Null and absent leave the messenger's user alone, while a text always updates it. Text that is
// empty or is no address, such as "ada at example", still sends the update but leaves the email
// unset. The messenger is presented in all five cases.
TEST_F(BridgeTest, ChatUpdatesTheUserOnlyWithAValidEmail) {
    struct Case {
        const char* name;
        json data;
        bool updates;
        std::optional<std::string> email;
    };
    const std::vector<Case> cases{
        {"null", {{"email", nullptr}}, false, std::nullopt},
        {"absent", json::object(), false, std::nullopt},
        {"empty", {{"email", ""}}, true, std::nullopt},
        {"valid", {{"email", "ada@example.com"}}, true, "ada@example.com"},
        {"not an address", {{"email", "ada at example"}}, true, std::nullopt},
    };
    auto messenger = chat::Messenger::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Logging out and registering again clears the attributes the previous case set, and
        // removing "chat" makes each case prove that it sets the flag itself. Both come before
        // calls0 is taken, so these calls are not counted as the message's doing.
        messenger->logout();
        messenger->registerUser(kUser);
        defaults->removeObject("chat");
        const auto calls0 = messenger->calls().size();
        const auto events0 = eventCount();
        post({{"event", "CHAT"}, {"data", c.data}});
        EXPECT_EQ(events(events0), std::vector<std::string>{"chat_button_click"});
        // Copied once, so that the begin and end used below belong to the same vector.
        const auto calls = messenger->calls();
        std::vector<std::string> expected{"presentMessenger"};
        // The order is part of what is checked: the user is updated first and the messenger
        // presented after.
        if (c.updates) expected.insert(expected.begin(), "updateUser");
        EXPECT_EQ(std::vector<std::string>(calls.begin() + calls0, calls.end()), expected);
        EXPECT_EQ(messenger->state().attributes.email, c.email);
        // Registering alone leaves the userId attribute unset; it appears only with an update.
        // This tells a skipped update from one that merely carried no email.
        EXPECT_EQ(messenger->state().attributes.userId, c.updates ? std::optional<std::string>(kUser) : std::nullopt);
        EXPECT_TRUE(defaults->boolValue("chat"));
        EXPECT_TRUE(messenger->state().messengerVisible);
    }
    // "email" neither text nor null: not a message the page sends.
    const auto events0 = eventCount();
    // A number as the email refuses the whole message, so not even chat_button_click is logged,
    // unlike the null email in the table.
    post({{"event", "CHAT"}, {"data", {{"email", 5}}}});
    EXPECT_EQ(eventCount(), events0);
}

TEST_F(BridgeTest, HideAndShowNav) {
    home()->displayTab(Constants::TAB_REFERRAL);
    // Taken after the tab is chosen, so a page requested for the tab is not counted against the
    // two bar messages.
    const auto pages0 = requestCount();
    const auto events0 = eventCount();
    post({{"event", "HIDE_NAV"}});
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    EXPECT_TRUE(home()->mainTabBar()->isHidden());
    EXPECT_TRUE(home()->chatButton()->isOnScreen() && home()->mainTabBar()->isHidden());
    EXPECT_EQ(home()->innerView()->frame(), home()->view()->frame());
    EXPECT_EQ(home()->webView()->frame().size, home()->view()->frame().size) << "the web view follows";
    EXPECT_TRUE(defaults->boolValue("hidenav"));

    // A new appearance leaves the bar hidden.
    home()->beginAppearanceTransition(false, false);
    home()->endAppearanceTransition();
    home()->beginAppearanceTransition(true, false);
    home()->endAppearanceTransition();
    EXPECT_TRUE(stack()->isNavigationBarHidden());

    post({{"event", "SHOW_NAV"}});
    EXPECT_FALSE(stack()->isNavigationBarHidden());
    EXPECT_FALSE(home()->mainTabBar()->isHidden());
    // The inner view no longer fills the home view: it starts at 64 and ends at 64 + 574 = 638.
    EXPECT_EQ(home()->innerView()->frame(), (uikit::CGRect{0, 64, 375, 574}));
    // Showing the bars selects the first tab item, whichever tab was chosen before, and the last
    // check of this test makes sure that no page is requested for it.
    EXPECT_EQ(home()->mainTabBar()->selectedItem(), (*home()->mainTabBar()->items())[0]);
    // The key is removed, not set to false, which boolValue alone could not tell apart.
    EXPECT_FALSE(defaults->object("hidenav"));
    EXPECT_EQ(events(events0), (std::vector<std::string>{"hide_nav_tab_bars", "show_nav_and_tab_bars"}));
    EXPECT_EQ(requestCount(), pages0) << "showing the bars loads no page";
}

TEST_F(BridgeTest, ExternalLinkOpensTheBrowserOnceAndOnlyForWebAddresses) {
    // Set beforehand so that the check below can see the first link remove it. The same flag is
    // set again later to show that a second link, with the browser already up, leaves it in place.
    defaults->set("chat", true);
    post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", "https://news.example.org/a"}}}});
    auto browser = std::dynamic_pointer_cast<ExternalLinkViewController>(home()->presentedViewController());
    ASSERT_TRUE(browser);
    // The home screen keeps hold of the browser it presents. The end of this test relies on that:
    // the link after the close must bring back the very same object.
    EXPECT_EQ(home()->externalURLViewController(), browser);
    EXPECT_EQ(lastParameters().value_or(json()).value("url", ""), "https://news.example.org/a")
        << "the browser logged its load last";
    EXPECT_FALSE(defaults->object("chat"));
    idle(0.5);

    // While the browser is up: the link is replaced, nothing is presented again, "chat" untouched.
    defaults->set("chat", true);
    const auto events0 = eventCount();
    post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", "https://news.example.org/b"}}}});
    // Exactly one event: replacing the link under an open browser logs the click but no new load
    // by the browser.
    EXPECT_EQ(events(events0), std::vector<std::string>{"external_link_click"});
    EXPECT_EQ(ExternalLinkServiceImpl::sharedInstance()->getLink(), "https://news.example.org/b");
    EXPECT_TRUE(defaults->boolValue("chat"));

    ASSERT_TRUE(uikit::UserInput::tap(browser->closeButton()));
    idle(0.5);
    EXPECT_EQ(home()->presentedViewController(), nullptr);

    // Not web addresses: neither kept nor opened.
    for (const char* link : {"javascript:alert(document.cookie)", "data:text/html,<b>x</b>", "file:///etc/passwd",
                             "goquillmoret://home", "news.example.org/relative", ""}) {
        SCOPED_TRACE(link);
        const auto before = eventCount();
        post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", link}}}});
        // The address is checked before the click is logged, so a refused link leaves no event
        // either.
        EXPECT_EQ(eventCount(), before);
        EXPECT_EQ(home()->presentedViewController(), nullptr);
    }
    EXPECT_EQ(ExternalLinkServiceImpl::sharedInstance()->getLink(), "");

    // After the close the same browser comes back for the next link.
    post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", "https://news.example.org/c"}}}});
    EXPECT_EQ(home()->presentedViewController(), browser);
}

// Both the page shown in the main frame and the frame that sends are varied. In three rows the
// shown page is the web application and the frame alone causes the refusal. A subframe of the
// application's own origin is refused too, so a matching origin is not enough: the sender must
// also be the main frame.
TEST_F(BridgeTest, MessagesFromAnywhereButTheWebApplicationAreIgnored) {
    const auto base = *foundation::URL::parse(Config::webviewURL());
    struct Sender {
        const char* name;
        std::string shownPage;  // what the main frame shows
        webkit::WKFrameInfo frame;
    };
    const auto at = [](const std::string& text) { return foundation::URL::parse(text); };
    // Keeps the scheme and host of the web application and changes the port to 1, so a comparison
    // by host name alone would wrongly accept it.
    const std::string otherPort = base.scheme() + "://" + base.host() + ":1" + "/mobile/feed";
    const std::vector<Sender> senders{
        {"a foreign page", "https://evil.example/feed", {true, at("https://evil.example/feed")}},
        {"a foreign subframe of the web application", webPage("feed"), {false, at("https://ads.example/frame")}},
        {"the same host on another port", otherPort, {true, at(otherPort)}},
        {"a page of another scheme", "data:text/html,hi", {true, at("data:text/html,hi")}},
        {"a subframe of the web application's own origin", webPage("feed"), {false, at(webPage("widgets/card"))}},
        {"a top document of an opaque origin", webPage("feed"), {true, std::nullopt}},
    };
    testing::internal::CaptureStdout();
    for (const auto& sender : senders) {
        SCOPED_TRACE(sender.name);
        // Commits the page first, so that the web view already shows it when the message arrives.
        home()->webView()->didCommitNavigation(*foundation::URL::parse(sender.shownPage));
        const auto events0 = eventCount();
        // Posted straight to the web view because the sending frame has to be chosen here. The
        // body is a valid CALL, so a logged event could only mean that the sender was accepted.
        home()->webView()->postMessage(UserHomeViewController::kHandlerName,
                                       {{"event", "CALL"}, {"data", {{"number", "5551234567"}}}}, sender.frame);
        EXPECT_EQ(eventCount(), events0);
    }
    const auto console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("did not come from the web application"), std::string::npos);

    // The web application's own top-level document speaks.
    home()->webView()->didCommitNavigation(*foundation::URL::parse(webPage("feed")));
    // Counted after the foreign pages have come and gone on the same web view. The message must
    // work again once the application's page is committed, so an earlier refusal has no lasting
    // effect.
    const auto events0 = eventCount();
    home()->webView()->postMessage(UserHomeViewController::kHandlerName, {{"event", "HIDE_NAV"}},
                                   webkit::WKFrameInfo{true, at(webPage("feed"))});
    EXPECT_EQ(events(events0), std::vector<std::string>{"hide_nav_tab_bars"});
}

TEST_F(BridgeTest, NavigationPolicyKeepsTheWebViewOnTheWebApplication) {
    auto web = home()->webView();
    // Asks the policy only and answers whether the load may go ahead. Nothing is committed, so
    // web->url() must stay the same throughout the test, even after a yes.
    const auto navigate = [&](const std::string& text, bool mainFrame = true) {
        webkit::WKNavigationAction action{foundation::URLRequest(*foundation::URL::parse(text)),
                                          {mainFrame, web->url()},
                                          webkit::WKNavigationAction::NavigationType::linkActivated};
        return web->pageRequestsNavigation(action);
    };
    const auto shown = web->url();
    EXPECT_TRUE(navigate(webPage("profile")));
    // The same kinds of address that are refused or sent elsewhere for the main frame are allowed
    // when mainFrame is false.
    for (const char* text : {"https://ads.example/frame", "data:text/html,ad", "about:srcdoc", "javascript:void(0)"})
        EXPECT_TRUE(navigate(text, false)) << text << ": the page's own frames load in place";
    EXPECT_EQ(home()->presentedViewController(), nullptr);
    EXPECT_EQ(web->url(), shown) << "only the engine's commit moves the page address";

    // The answer is no for the web view itself, yet the address is not lost: it is stored as the
    // link and shown in the browser.
    EXPECT_FALSE(navigate("https://news.example.org/story"));
    EXPECT_EQ(web->url(), shown);
    auto browser = std::dynamic_pointer_cast<ExternalLinkViewController>(home()->presentedViewController());
    ASSERT_TRUE(browser) << "a web address elsewhere opens in the in-app browser";
    EXPECT_EQ(ExternalLinkServiceImpl::sharedInstance()->getLink(), "https://news.example.org/story");
    idle(0.5);  // Close is tapped once the browser has come up
    ASSERT_TRUE(uikit::UserInput::tap(browser->closeButton()));
    idle(0.5);

    for (const char* text : {"javascript:alert(1)", "file:///etc/passwd", "goquillmoret://home"}) {
        SCOPED_TRACE(text);
        // Refused like the web address above, but with nothing opened in its place, because these
        // schemes are not for the browser either.
        EXPECT_FALSE(navigate(text));
        EXPECT_EQ(home()->presentedViewController(), nullptr);
    }
}

TEST_F(BridgeTest, NewWindowsOpenInTheInAppBrowser) {
    auto web = home()->webView();
    // The count of loads is compared at the end, which proves that the home page's own web view
    // was not used for any of the new windows.
    const auto loads = web->loadedRequests().size();
    const auto newWindow = [&](const std::string& text) {
        web->pageRequestsNewWindow({foundation::URLRequest(*foundation::URL::parse(text)), {true, std::nullopt},
                                    webkit::WKNavigationAction::NavigationType::linkActivated});
    };
    // The refused addresses go first, while nothing is presented, so the browser found afterwards
    // must come from the "help" page.
    for (const char* text : {"javascript:alert(1)", "data:text/html,hi", "tel:5551234567"}) {
        SCOPED_TRACE(text);
        newWindow(text);
        EXPECT_EQ(home()->presentedViewController(), nullptr);
    }
    // Even a page of the web application: a new window never takes the home page's place.
    newWindow(webPage("help"));
    auto browser = std::dynamic_pointer_cast<ExternalLinkViewController>(home()->presentedViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(ExternalLinkServiceImpl::sharedInstance()->getLink(), webPage("help"));
    EXPECT_EQ(web->loadedRequests().size(), loads);
}

TEST_F(BridgeTest, ACallNumberOfAnyLengthIsCheckedInOnePass) {
    // A recursive pattern match overflowed the stack at about 30,000 digits.
    const std::string digits(100000, '7');
    struct Case {
        const char* name;
        std::string number;
        std::optional<std::string> dialled;
    };
    // In the second case the brackets, space, hyphen and dot are dropped, which leaves the plus,
    // the 100,000 sevens and "123". A plus counts only at the front, so digits followed by "+1"
    // are refused, and a text with no digit in it gives nothing to dial.
    const std::vector<Case> cases{
        {"digits", digits, "tel:" + digits},
        {"international, with separators", "+(" + digits + ") 1-2.3", "tel:+" + digits + "123"},
        {"a letter at the end", digits + "x", std::nullopt},
        {"a plus in the middle", digits + "+1", std::nullopt},
        {"only separators and a plus", std::string(100000, '-') + "+", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened0 = openedCount();
        EXPECT_TRUE(post({{"event", "CALL"}, {"data", {{"number", c.number}}}}));
        // A case without a dialled number expects an empty list. The post above still answers
        // true, since the handler took the message and then refused it.
        EXPECT_EQ(opened(opened0), c.dialled ? std::vector<std::string>{*c.dialled} : std::vector<std::string>{});
    }
}

TEST_F(BridgeTest, OnlyTheNewestHomeScreenHandlesMessagesAndAGoneOneIsNeverCalled) {
    // Held weakly so that this test does not itself keep the first screen alive. Its web view is
    // held strongly on purpose, to post from it after the home screen has been replaced.
    std::weak_ptr<UserHomeViewController> first = home();
    auto firstWeb = home()->webView();
    routeHomeAgain();
    // Holds whether the first screen is gone, when lock() gives null, or is still kept by someone
    // else, when it must be a different object from the new one.
    ASSERT_NE(home(), first.lock());
    EXPECT_TRUE(firstWeb->configuration().userContentController->handlerNames().empty());
    EXPECT_EQ(home()->webView()->configuration().userContentController->handlerNames(),
              std::vector<std::string>{"buttonClicked"});

    // The first screen's page still posts: nobody is called.
    const auto events0 = eventCount();
    // False because the first web view has no handler left to take the message, unlike a refused
    // message, which answers true. LOGOUT is used because obeying it would leave clear marks: an
    // event, the "signout" key and a change of the shown stack.
    EXPECT_FALSE(firstWeb->postMessage(UserHomeViewController::kHandlerName, {{"event", "LOGOUT"}}));
    EXPECT_EQ(eventCount(), events0);
    EXPECT_FALSE(defaults->object("signout"));

    // A home screen that someone else still holds (the survey service keeps its delegate) but that
    // is not the newest one does nothing with a message that reaches it.
    auto controller = webkit::WKUserContentController::make();
    controller->add(UserHomeViewController::make(), UserHomeViewController::kHandlerName);
    const auto events1 = eventCount();
    // Delivered through the content controller directly, with no web view in between, so the
    // message does reach a handler and it is the screen that has to ignore it.
    controller->deliver({UserHomeViewController::kHandlerName, {{"event", "LOGOUT"}}, {}});
    EXPECT_EQ(eventCount(), events1);
    EXPECT_FALSE(defaults->object("signout"));
    EXPECT_EQ(shownStack(), HomeStoryboard::kUserHomeNavController);
}

}  // namespace
}  // namespace hometest
