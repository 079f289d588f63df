// The headless web-view model: loads under a navigation policy, the page's messages, evaluations,
// and the website data store.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/LimitedLine.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebView.h"
#include "platform/webkit/WKWebsiteDataStore.h"
#include "support/TestEnvironment.h"

namespace {

using nlohmann::json;
using webkit::WKNavigationActionPolicy;

// The text must be a valid URL, because the parse result is dereferenced without a check.
foundation::URL url(const std::string& text) {
    return *foundation::URL::parse(text);
}

// Keeps a copy of each message, so that bodies and frames can be compared after the call that
// delivered them has returned.
class Recorder : public webkit::WKScriptMessageHandler {
  public:
    void userContentController(webkit::WKUserContentController&, const webkit::WKScriptMessage& message) override {
        received.push_back(message);
    }
    std::vector<webkit::WKScriptMessage> received;
};

// Allows http(s) only, and remembers what it was asked.
class Policy : public webkit::WKNavigationDelegate {
  public:
    // The address is noted before the decision, so refused loads show up in `asked` too. The
    // answer is given within the call, which lets a test look at the outcome as soon as load()
    // returns.
    void decidePolicyFor(webkit::WKWebView&, const webkit::WKNavigationAction& action,
                         std::function<void(WKNavigationActionPolicy)> decide) override {
        asked.push_back(action.request.url.absoluteString());
        const auto& scheme = action.request.url.scheme();
        decide(scheme == "https" || scheme == "http" ? WKNavigationActionPolicy::allow : WKNavigationActionPolicy::cancel);
    }
    std::vector<std::string> asked;
};

// Holds one web view and the names of the properties it announces as changed. A test that needs
// its own configuration replaces `web`, and the observer follows the new view because it compares
// against the current pointer.
class WKWebViewTest : public testsupport::MainQueueTest {
  protected:
    std::vector<std::string> changes;
    uikit::ModelObject::ObserverToken observer = 0;
    std::shared_ptr<webkit::WKWebView> web = webkit::WKWebView::make({0, 0, 375, 600});

    void SetUp() override {
        MainQueueTest::SetUp();
        // The observer hears about every model object, hence the comparison with the view. It is
        // added after `web` was made, so nothing announced while the view was being built is
        // recorded.
        observer = uikit::ModelObject::addChangeObserver([this](const uikit::ModelObject& object, std::string_view property) {
            if (&object == web.get()) changes.emplace_back(property);
        });
    }
    void TearDown() override {
        // The observer captures this fixture and is registered globally, so it must be removed
        // before the fixture is destroyed.
        uikit::ModelObject::removeChangeObserver(observer);
        MainQueueTest::TearDown();
    }
};

TEST_F(WKWebViewTest, LoadsGoThroughThePolicyAndAreAnnounced) {
    // The view does not keep its delegate alive, so the test has to hold on to it; the reset near
    // the end relies on that.
    auto policy = std::make_shared<Policy>();
    web->setNavigationDelegate(policy);
    foundation::URLRequest request(url("https://app.example/feed"));
    request.setValue("token", "Authorization");
    web->load(request);
    web->load(foundation::URLRequest(url("file:///etc/passwd")));
    // Both addresses reached the policy, but only the allowed one became a loaded request, with
    // its header intact.
    EXPECT_EQ(policy->asked, (std::vector<std::string>{"https://app.example/feed", "file:///etc/passwd"}));
    ASSERT_EQ(web->loadedRequests().size(), 1u);
    EXPECT_EQ(web->loadedRequests()[0].value("Authorization"), "token");
    EXPECT_EQ(web->url(), url("https://app.example/feed"));

    web->reload();
    EXPECT_EQ(web->reloadCount(), 1);
    // The page goes on by itself: a link (allowed), a script address (refused). Neither moves the
    // page address, which a frame's navigation would otherwise take over: only what the engine
    // reports committed in the main frame does.
    EXPECT_TRUE(web->pageRequestsNavigation({foundation::URLRequest(url("https://app.example/profile")), {}, {}}));
    EXPECT_TRUE(web->pageRequestsNavigation(
        {foundation::URLRequest(url("https://ads.example/frame")), {false, url("https://app.example/feed")}, {}}));
    EXPECT_FALSE(web->pageRequestsNavigation({foundation::URLRequest(url("javascript:void(0)")), {}, {}}));
    EXPECT_EQ(web->url(), url("https://app.example/feed"));
    web->didCommitNavigation(url("https://login.example/"));
    EXPECT_EQ(web->url(), url("https://login.example/"));
    // The first three entries come from setting the delegate and from the allowed load, then one
    // from the reload and one from the commit. The refused load and the three navigations started
    // by the page add nothing.
    EXPECT_EQ(changes, (std::vector<std::string>{"navigationDelegate", "request", "url", "reload", "url"}));

    // Without a delegate everything goes.
    policy.reset();
    // The policy would have refused a data: address, so the count going from 1 to 2 shows that it
    // is no longer asked. The reload in between did not count as a load.
    web->load(foundation::URLRequest(url("data:text/html,hi")));
    EXPECT_EQ(web->loadedRequests().size(), 2u);
}

TEST_F(WKWebViewTest, PageMessagesReachTheLiveHandlerWithTheirBodyAndFrame) {
    auto configuration = webkit::WKWebViewConfiguration{};
    auto handler = std::make_shared<Recorder>();
    // The view made next gets its handlers through this controller, which the configuration holds
    // by pointer.
    configuration.userContentController->add(handler, "bridge");
    web = webkit::WKWebView::make({}, configuration);
    web->load(foundation::URLRequest(url("https://app.example/feed")));

    // One body of each JSON kind, null included, since a null body is still a message and must be
    // delivered.
    const std::vector<json> bodies{json{{"event", "AUTH"}}, "text", 42, json::array({1, "a"}), nullptr, true};
    // No frame is given here, so the message is taken to come from the main frame at the address
    // loaded above.
    for (const auto& body : bodies) EXPECT_TRUE(web->postMessage("bridge", body));
    EXPECT_TRUE(web->postMessage("bridge", 1, webkit::WKFrameInfo{false, url("https://ads.example/")}));
    EXPECT_FALSE(web->postMessage("other", 1)) << "no handler under that name";

    // The extra one is the message from the ad frame; the one sent to "other" reached nobody.
    ASSERT_EQ(handler->received.size(), bodies.size() + 1);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(handler->received[i].name, "bridge");
        EXPECT_EQ(handler->received[i].body, bodies[i]);
        EXPECT_TRUE(handler->received[i].frameInfo.isMainFrame);
        EXPECT_EQ(handler->received[i].frameInfo.url, url("https://app.example/feed"));
    }
    EXPECT_FALSE(handler->received.back().frameInfo.isMainFrame);
    EXPECT_EQ(handler->received.back().frameInfo.url, url("https://ads.example/"));

    // A handler that has gone is never called, and its name goes with it.
    handler.reset();
    EXPECT_FALSE(web->postMessage("bridge", 1));
    EXPECT_TRUE(web->configuration().userContentController->handlerNames().empty());
}

TEST_F(WKWebViewTest, PageMessagesAsTextAreBoundedAndReadBeforeTheyAreDelivered) {
    auto configuration = webkit::WKWebViewConfiguration{};
    auto handler = std::make_shared<Recorder>();
    configuration.userContentController->add(handler, "bridge");
    web = webkit::WKWebView::make({}, configuration);
    // This view loads nothing, so the frame's address is passed in explicitly.
    const webkit::WKFrameInfo top{true, url("https://app.example/feed")};
    // A text of exactly `size` bytes: {"a":"xx…x"}.
    const auto ofSize = [](std::size_t size) { return R"({"a":")" + std::string(size - 8, 'x') + R"("})"; };
    struct Case {
        const char* name;
        std::string text;
        bool delivered;
    };
    // The sizes straddle the bound of 65536 bytes: exactly that is taken, 65537 is not. The nested
    // text is valid JSON of only 600 bytes, so it is its depth of 300 that gets it refused, not
    // its length.
    const std::vector<Case> cases{
        {"at the bound", ofSize(webkit::WKWebView::kMaxMessageBytes), true},
        {"one byte over", ofSize(webkit::WKWebView::kMaxMessageBytes + 1), false},
        {"far over", ofSize(8 * webkit::WKWebView::kMaxMessageBytes), false},
        {"a bare value", "null", true},
        {"not JSON", "{event: 1}", false},
        {"two values", "{} {}", false},
        {"nested deeper than the model copies", std::string(300, '[') + std::string(300, ']'), false},
    };
    // The reasons for refusal are printed to standard output, so it is captured around the whole
    // loop and read once afterwards.
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = handler->received.size();
        EXPECT_EQ(web->postMessageJSON("bridge", c.text, top), c.delivered);
        // Asserted, not just expected, because back() below needs a message to be there.
        ASSERT_EQ(handler->received.size(), before + (c.delivered ? 1 : 0));
        if (c.delivered) {
            EXPECT_EQ(handler->received.back().body, json::parse(c.text));
            EXPECT_EQ(handler->received.back().frameInfo.url, top.url);
        }
    }
    const auto console = testing::internal::GetCapturedStdout();
    // 65537 is the length of the "one byte over" text, so the line names the real size of what was
    // refused.
    EXPECT_NE(console.find("of 65537 bytes"), std::string::npos) << console;
    EXPECT_NE(console.find("not readable JSON"), std::string::npos) << console;
}

// Whatever the page's process lets through, the program takes in at most kMessagesPerSecond
// messages, or kMessageBytesPerSecond bytes, a second: the rest of that second's are dropped unread,
// with one line; the next second takes messages again. What the page's own process kept back counts
// as a message and says so, a limited number of times.
TEST_F(WKWebViewTest, AFloodOfPageMessagesIsDroppedPastTheSecondsBudget) {
    using Model = webkit::WKWebView;
    auto configuration = webkit::WKWebViewConfiguration{};
    auto handler = std::make_shared<Recorder>();
    configuration.userContentController->add(handler, "bridge");
    const webkit::WKFrameInfo top{true, url("https://app.example/feed")};
    // The 8 bytes around the filler are {"a":" with six and "} with two, so the text is exactly
    // kMaxMessageBytes long.
    const std::string largest = R"({"a":")" + std::string(Model::kMaxMessageBytes - 8, 'x') + R"("})";
    struct Case {
        const char* name;
        std::string body;
        std::size_t taken;  // of a flood, in one second
    };
    // The first body is so short that the message count runs out first. The second is as long as a
    // message may be, so the bytes run out first, and the division gives how many whole messages
    // fit into a second.
    const std::vector<Case> cases{
        {"small messages, past the count", "{}", Model::kMessagesPerSecond},
        {"the largest messages, past the bytes", largest, Model::kMessageBytesPerSecond / largest.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view starts with an unused budget and no lines printed, while the handler carries
        // over through the shared configuration.
        web = Model::make({}, configuration);
        handler->received.clear();
        testing::internal::CaptureStdout();
        // Each second sends a little over twice what fits. If `taken` were 100, 210 messages would
        // be posted and the handler would hold 100 after the first second and 200 after the next,
        // since it is not cleared in between.
        for (int second = 0; second < 2; ++second) {
            for (std::size_t i = 0; i < 2 * c.taken + 10; ++i) web->postMessageJSON("bridge", c.body, top);
            EXPECT_EQ(handler->received.size(), (second + 1) * c.taken);
            // Moves the test's clock into the next second, which opens a new budget; without it
            // the second round would deliver nothing.
            queue().advance(1.0);
        }
        const auto console = testing::internal::GetCapturedStdout();
        // One line for each of the two seconds, however many messages were dropped in it.
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 2) << console;
        EXPECT_NE(console.find("the rest of that second's are dropped"), std::string::npos) << console;
    }

    // The page's own refusals: each crossing counts against the budget, and the lines are limited.
    web = Model::make({}, configuration);
    testing::internal::CaptureStdout();
    // Alternates the two kinds of refusal and sends exactly as many as a second allows. The budget
    // is then used up without a single message having been delivered, so the "{}" that follows is
    // one too many.
    for (std::size_t i = 0; i < Model::kMessagesPerSecond; ++i)
        web->pageRefusedMessage("bridge",
                                i % 2 ? Model::PageRefusal::tooLong : Model::PageRefusal::overBudget);
    handler->received.clear();
    EXPECT_FALSE(web->postMessageJSON("bridge", "{}", top));
    const auto console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(handler->received.empty());
    // Counts how often a text occurs in the output by searching again from one character past each
    // hit.
    const auto said = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++n;
        return n;
    };
    // Each kind of refusal has its own limit: kShownLines lines, then one closing line saying that
    // further ones are not reported. Neither kind uses up the other's share.
    EXPECT_EQ(said("was refused in the page"), foundation::LimitedLine::kShownLines) << console;
    EXPECT_EQ(said("further page messages refused in the page are not reported"), 1u) << console;
    EXPECT_EQ(said("were dropped in the page"), foundation::LimitedLine::kShownLines) << console;
    EXPECT_EQ(said("further page messages dropped in the page are not reported"), 1u) << console;
    // This one comes from the "{}" posted after the refusals had filled the budget.
    EXPECT_EQ(said("the rest of that second's are dropped"), 1u) << console;
}

// Answers the page's new windows by remembering them.
class Windows : public webkit::WKUIDelegate {
  public:
    // Only notes the address and opens nothing, so any load seen in the test would have to come
    // from the view itself.
    void webViewRequestsNewWindow(webkit::WKWebView&, const webkit::WKNavigationAction& action) override {
        asked.push_back(action.request.url.absoluteString());
    }
    std::vector<std::string> asked;
};

TEST_F(WKWebViewTest, NewWindowsGoToTheUIDelegateAndOpenNothingByThemselves) {
    auto policy = std::make_shared<Policy>();
    web->setNavigationDelegate(policy);
    web->load(foundation::URLRequest(url("https://app.example/feed")));
    const auto loads = web->loadedRequests().size();
    // No UI delegate is set yet, so this request is lost. It is not kept for the delegate set
    // below, which hears only of the second address.
    web->pageRequestsNewWindow({foundation::URLRequest(url("https://news.example/a")), {}, {}});
    auto windows = std::make_shared<Windows>();
    web->setUIDelegate(windows);
    web->pageRequestsNewWindow({foundation::URLRequest(url("https://news.example/b")), {}, {}});
    EXPECT_EQ(windows->asked, std::vector<std::string>{"https://news.example/b"});
    EXPECT_EQ(policy->asked, std::vector<std::string>{"https://app.example/feed"}) << "not a navigation of this view";
    EXPECT_EQ(web->loadedRequests().size(), loads);
    EXPECT_EQ(web->url(), url("https://app.example/feed"));
}

TEST_F(WKWebViewTest, EvaluationsCompleteInOrderWithTheirValueOrError) {
    std::vector<std::string> heard;
    // The callback writes "none" for a missing result and adds ":error" for an error, so one
    // string shows both what came back and which script it belonged to.
    web->evaluateJavaScript("a()", [&](const std::optional<json>& result, const std::optional<foundation::Error>& error) {
        heard.push_back("a:" + (result ? result->dump() : "none") + (error ? ":error" : ""));
    });
    web->evaluateJavaScript("b()", [&](const std::optional<json>& result, const std::optional<foundation::Error>& error) {
        heard.push_back("b:" + (result ? result->dump() : "none") + (error ? ":error" : ""));
    });
    EXPECT_EQ(web->pendingScripts(), (std::vector<std::string>{"a()", "b()"}));
    // Each call answers the oldest script still waiting: 3 goes to a(), the error to b(), and a
    // third call finds none left and returns false.
    EXPECT_TRUE(web->completeEvaluation(json(3)));
    EXPECT_TRUE(web->completeEvaluation(std::nullopt, foundation::makeError("WKErrorDomain", 4, "no such function")));
    EXPECT_FALSE(web->completeEvaluation(json(1)));
    EXPECT_EQ(heard, (std::vector<std::string>{"a:3", "b:none:error"}));
    // The scripts stay in this list after they have been answered.
    EXPECT_EQ(web->evaluatedScripts(), (std::vector<std::string>{"a()", "b()"}));
}

TEST_F(WKWebViewTest, RemovingWebsiteDataClearsCookiesAndTheEnginesRecords) {
    auto store = webkit::WKWebsiteDataStore::defaultDataStore();
    // The cookie's domain has a leading dot, yet it is listed under app.example, together with the
    // local storage recorded for that host.
    foundation::HTTPCookieStorage::shared()->setCookie({"sid", "1", ".app.example"});
    store->recordData("app.example", webkit::WKWebsiteDataStore::kLocalStorage);
    store->recordData("cdn.example", webkit::WKWebsiteDataStore::kDiskCache);
    EXPECT_EQ(store->dataRecords()["app.example"],
              (std::set<std::string>{webkit::WKWebsiteDataStore::kCookies, webkit::WKWebsiteDataStore::kLocalStorage}));

    bool done = false;
    store->removeData({webkit::WKWebsiteDataStore::kCookies, webkit::WKWebsiteDataStore::kLocalStorage}, [&] { done = true; });
    // The completion is put on the main queue, so it cannot run inside removeData(); it needs the
    // queue to be run below.
    EXPECT_FALSE(done) << "the completion comes on the next turn";
    queue().runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(foundation::HTTPCookieStorage::shared()->cookies().empty());
    // With both of its kinds removed, app.example disappears from the records altogether.
    // cdn.example stays because its disk cache was not among the kinds asked for.
    EXPECT_EQ(store->dataRecords(),
              (std::map<std::string, std::set<std::string>>{{"cdn.example", {webkit::WKWebsiteDataStore::kDiskCache}}}));
    // The completion is optional, and the records are already gone when the call returns.
    store->removeData(webkit::WKWebsiteDataStore::allWebsiteDataTypes());
    EXPECT_TRUE(store->dataRecords().empty());
    EXPECT_EQ(store->removalCount(), 2);

    // A private store keeps its own records and leaves the shared cookies alone.
    foundation::HTTPCookieStorage::shared()->setCookie({"sid", "2", "app.example"});
    auto privateStore = webkit::WKWebsiteDataStore::nonPersistentDataStore();
    privateStore->removeData(webkit::WKWebsiteDataStore::allWebsiteDataTypes());
    // The private store was told to remove every kind of data, cookies included, and the shared
    // cookie is still there.
    EXPECT_EQ(foundation::HTTPCookieStorage::shared()->cookies().size(), 1u);
}

}  // namespace
