/*
 * Drives one UIApplication by hand and checks which delegate callbacks come, in what order, and in
 * which state each step leaves the application. RecordingDelegate writes into the same log as the
 * fixture's probe view controllers, so a single comparison settles the order between application
 * and screen events. take() hands over what was logged since the last call and empties the log, so
 * tests call it after launch to start clean. Work put off to a later turn happens when the test
 * runs queue(), which separates what a call does at once from what follows it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

// Writes every callback it gets into the shared log.
class RecordingDelegate : public UIApplicationDelegate {
  public:
    // The log is shared with the fixture, which reads it through take() while the delegate goes on
    // writing.
    explicit RecordingDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    std::shared_ptr<UIWindow> window() const override { return window_; }
    // Logged as well as stored, because the launch test checks that the window is handed over
    // before didFinishLaunching.
    void setWindow(std::shared_ptr<UIWindow> window) override {
        log_->push_back("setWindow");
        window_ = std::move(window);
    }
    bool applicationDidFinishLaunching(UIApplication&, const nlohmann::json&) override {
        log_->push_back("didFinishLaunching");
        return true;
    }
    void applicationWillResignActive(UIApplication&) override { log_->push_back("willResignActive"); }
    void applicationDidBecomeActive(UIApplication&) override { log_->push_back("didBecomeActive"); }
    void applicationDidEnterBackground(UIApplication&) override { log_->push_back("didEnterBackground"); }
    void applicationWillEnterForeground(UIApplication&) override { log_->push_back("willEnterForeground"); }
    // Answers true for one scheme and false for the others, so a test can tell that receiveURL
    // passes on the delegate's own answer.
    bool applicationOpenURL(UIApplication&, const foundation::URL& url, const nlohmann::json&) override {
        log_->push_back("open:" + url.absoluteString());
        return url.scheme() == "goquillmoret";
    }
    bool applicationContinueUserActivity(UIApplication&, const NSUserActivity& activity,
                                         RestorationHandler) override {
        // An activity without a web page is logged as "continue:" with nothing after it, so the
        // missing URL is not dereferenced.
        log_->push_back("continue:" + (activity.webpageURL ? activity.webpageURL->absoluteString() : ""));
        return true;
    }
    void applicationDidRegisterForRemoteNotifications(UIApplication&,
                                                      const foundation::Data& token) override {
        // The token's bytes are logged as text: the bytes of "abc" become "token:abc".
        log_->push_back("token:" + foundation::stringFromData(token));
    }
    void applicationDidFailToRegisterForRemoteNotifications(UIApplication&,
                                                            const foundation::Error& error) override {
        log_->push_back("failed:" + std::to_string(error.code));
    }
    void applicationDidReceiveRemoteNotification(UIApplication&, const nlohmann::json& userInfo,
                                                 FetchCompletion completion) override {
        // A payload object without a "code" is logged as a bare "push:", since value() falls back
        // to the empty string given here.
        log_->push_back("push:" + userInfo.value("code", std::string()));
        // Completes before returning, so the caller has its result as soon as
        // receiveRemoteNotification is back, with no turn of the queue.
        completion(UIBackgroundFetchResult::newData);
    }

  private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<UIWindow> window_;
};

class UIApplicationTest : public UIKitTest {
  protected:
    std::shared_ptr<UIApplication> app = UIApplication::shared();
    // log is a member of the base fixture, which is constructed before this class's members, so it
    // can be used in this initializer.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(log);
};

TEST_F(UIApplicationTest, LaunchBuildsTheWindowFromTheMainStoryboardInThePlatformsOrder) {
    // The scene and its place as the initial one must be registered before launch, which builds
    // the root view controller from them. The builder returns a probe, so Root's own callbacks
    // land in the log between the delegate's.
    UIStoryboard::registerScene(
        "Main", "Root", [this](UIStoryboard&) -> std::shared_ptr<UIViewController> { return probe("Root"); });
    UIStoryboard::setInitialScene("Main", "Root");

    app->launch(delegate);
    // Everything up to didBecomeActive happens inside launch. Root's view is loaded after
    // didFinishLaunching has returned, and didAppear waits for the queue.
    EXPECT_EQ(take(), (Log{"setWindow", "didFinishLaunching", "Root.loadView", "Root.didLoad",
                           "Root.willAppear", "didBecomeActive"}));
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"Root.didAppear"}));
    // Checked first, since the comparison of the two windows below would also hold if both were
    // null.
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_EQ(app->keyWindow(), delegate->window());
    EXPECT_EQ(app->applicationState(), UIApplicationState::active);
    EXPECT_EQ(app->delegate(), delegate);
}

// The rows share one application and each starts in the state the row before left, so their order
// is part of the test.
TEST_F(UIApplicationTest, StateChangesCallTheDelegateInOrder) {
    app->launch(delegate);
    // Drops what launch logged, so the first row sees its own callbacks alone.
    take();
    struct Case {
        std::function<void()> event;
        Log expected;
        UIApplicationState state;
    };
    // Entering the background from active passes through willResignActive; doing it again logs
    // nothing. Coming back from the background says willEnterForeground first, while coming back
    // from inactive gives didBecomeActive alone.
    const Case cases[] = {
        {[&] { app->enterBackground(); },
         {"willResignActive", "didEnterBackground"},
         UIApplicationState::background},
        {[&] { app->enterBackground(); }, {}, UIApplicationState::background},
        {[&] { app->becomeActive(); },
         {"willEnterForeground", "didBecomeActive"},
         UIApplicationState::active},
        {[&] { app->resignActive(); }, {"willResignActive"}, UIApplicationState::inactive},
        {[&] { app->becomeActive(); }, {"didBecomeActive"}, UIApplicationState::active},
    };
    // The state is compared after each event along with the log, so a callback without its state
    // change fails too, and the trace names the row by its index.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cases[i].event();
        EXPECT_EQ(take(), cases[i].expected);
        EXPECT_EQ(app->applicationState(), cases[i].state);
    }
}

// However the program ends, the delegate hears "will resign active" on the way out, once, from
// whatever state the application was in.
struct TerminateCase {
    const char* name;
    // Brings the launched application into the state it is to end from. What this logs is dropped
    // before terminate is called.
    std::function<void(UIApplication&)> before;
    Log expected;
};
// Googletest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping the struct's bytes.
void PrintTo(const TerminateCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from
// testing::Test and a second such base would make it ambiguous.
class UIApplicationTerminateTest : public UIApplicationTest, public testing::WithParamInterface<TerminateCase> {};

// The second terminate and the late resignActive must add nothing to the log, and the application
// ends in the background whichever state it began in.
TEST_P(UIApplicationTerminateTest, PassesThroughWillResignActiveOnce) {
    app->launch(delegate);
    GetParam().before(*app);
    take();
    app->terminate();
    app->terminate();
    app->resignActive();
    EXPECT_EQ(take(), GetParam().expected);
    EXPECT_EQ(app->applicationState(), UIApplicationState::background);
}

// From inactive, willResignActive comes again although resignActive has already sent it once. From
// the background it still comes, but didEnterBackground does not, as the application is there
// already. The names become parts of the test names, so they must be made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    States, UIApplicationTerminateTest,
    testing::Values(TerminateCase{"Active", [](UIApplication&) {}, {"willResignActive", "didEnterBackground"}},
                    TerminateCase{"Inactive", [](UIApplication& app) { app.resignActive(); },
                                  {"willResignActive", "didEnterBackground"}},
                    TerminateCase{"Background", [](UIApplication& app) { app.enterBackground(); },
                                  {"willResignActive"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each link reaches the delegate during the call itself, so the queue is never run here.
TEST_F(UIApplicationTest, LinksFromOutsideReachTheDelegate) {
    app->launch(delegate);
    take();
    EXPECT_TRUE(app->receiveURL(*foundation::URL::parse("goquillmoret://home")));
    EXPECT_FALSE(app->receiveURL(*foundation::URL::parse("https://example.com/")));
    EXPECT_TRUE(app->receiveUserActivity(
        {NSUserActivityTypeBrowsingWeb, foundation::URL::parse("https://l.example/x")}));
    // Stays empty unless the completion is called, and an empty optional equals no value, so a
    // completion that never comes fails the comparison.
    std::optional<UIBackgroundFetchResult> result;
    app->receiveRemoteNotification({{"code", "refresh-cards"}},
                                   [&](UIBackgroundFetchResult r) { result = r; });
    EXPECT_EQ(result, UIBackgroundFetchResult::newData);
    EXPECT_EQ(take(), (Log{"open:goquillmoret://home", "open:https://example.com/",
                           "continue:https://l.example/x", "push:refresh-cards"}));
}

// The application is not launched: opening a URL needs the handler and the queue, not the
// delegate.
TEST_F(UIApplicationTest, OpeningAURLIsRecordedAndAnsweredByTheHandler) {
    std::vector<bool> answers;
    const auto tel = *foundation::URL::parse("tel:5551234");
    app->open(tel, nlohmann::json::object(), [&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty()) << "the answer comes on the next turn";
    // Lets the first answer come while there is still no handler, so that it is false; the second,
    // asked with the handler set, is true.
    queue().runUntilIdle();
    app->setOpenURLHandler([](const foundation::URL& url) { return url.scheme() == "tel"; });
    app->open(tel, nlohmann::json::object(), [&](bool ok) { answers.push_back(ok); });
    queue().runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{false, true})) << "nothing opens a URL without a handler";
    // Both requests are recorded, the one answered with false included.
    EXPECT_EQ(app->openedURLs(), (std::vector<foundation::URL>{tel, tel}));
}

TEST_F(UIApplicationTest, PushRegistrationGoesThroughTheRegistrar) {
    app->launch(delegate);
    take();
    app->registerForRemoteNotifications();
    // Asking for registration calls nobody at once; the failure comes with the next turn of the
    // queue.
    EXPECT_TRUE(take().empty());
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"failed:3010"})) << "without a push service registration fails";
    EXPECT_FALSE(app->isRegisteredForRemoteNotifications());

    // The registrar stands in for the push service: it answers by calling receiveDeviceToken,
    // which passes the token to the delegate and leaves the application registered.
    app->setRemoteNotificationRegistrar([&] { app->receiveDeviceToken(foundation::dataFromString("abc")); });
    app->registerForRemoteNotifications();
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"token:abc"}));
    EXPECT_TRUE(app->isRegisteredForRemoteNotifications());
}

TEST_F(UIApplicationTest, TextSizeChangesArePosted) {
    // Serves as the identity the observation is tied to; the number in it is never read.
    auto observer = std::make_shared<int>(0);
    std::optional<std::string> category;
    foundation::NotificationCenter::defaultCenter()->addObserver(
        observer, UIContentSizeCategoryDidChangeNotification, [&](const foundation::Notification& n) {
            category = n.value<std::string>(UIContentSizeCategoryNewValueKey);
        });
    // The notification is posted within this call, so the category is set without running the
    // queue. It carries the new value under UIContentSizeCategoryNewValueKey.
    app->setPreferredContentSizeCategory("UICTContentSizeCategoryXL");
    EXPECT_EQ(category, "UICTContentSizeCategoryXL");
}

}  // namespace
