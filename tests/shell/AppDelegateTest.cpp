/*
 * Drives the shell's application delegate through a whole launch and then through links, pushes,
 * permission answers and sign-in requests, and checks the effects at the far end: tabs and codes
 * that reach the home screen, the stack on screen, stored defaults, logged events and console
 * text. Time and main-queue work move when a test advances the queue, so a test triggers
 * something, advances past the wait or animation, and then looks. The services are shared
 * instances created around the launch, so a session has to be seeded before it and recording
 * delegates registered after it. RoutingTest builds on the same fixture and first arranges which
 * screen is visible.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/LoginServiceImpl.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeDelegate.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/appplatform/App.h"
#include "platform/appplatform/CrashReporter.h"
#include "platform/chat/Messenger.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UNUserNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPool.h"
#include "platform/userpool/UserPoolFixture.h"
#include "shell/AppDelegate.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/RootViewController.h"
#include "shell/WelcomeServiceImpl.h"
#include "support/AppLaunchFixture.h"

namespace {

using notifications::UNNotificationPresentationOptions;
using uikit::UIApplication;
using uikit::UIViewController;

// The same name goes into the tokens, the session store and the pending logins, so a user name
// read back from a service after the launch can be compared directly with this constant.
constexpr const char* kUser = "5551230001";
// The full set of presentation options, expected for each foreground payload except the exact
// check-in code.
constexpr UNNotificationPresentationOptions kAlertBadgeSound =
    notifications::UNNotificationPresentationOptionAlert |
    notifications::UNNotificationPresentationOptionBadge |
    notifications::UNNotificationPresentationOptionSound;

// The home screen as the user-home service sees it: records what reaches it.
class RecordingHome : public UserHomeDelegate {
  public:
    // The prefix keeps the two callbacks apart in one list, so their relative order is kept as
    // well: handleTab(1) is stored as "tab:1" and a refresh push as "code:refresh-cards".
    void handleTab(std::int64_t tab) override { note("tab:" + std::to_string(tab)); }
    void handleNotification(const std::string& code) override { note("code:" + code); }
    // Returns a copy made under the lock. Tests that cut out the newest entries must keep that
    // copy in a variable and take both iterators from it, since two calls would give iterators
    // into two different vectors.
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void note(std::string entry) {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(entry));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
};

// Stands in for the routing, to see what the push filter passes on.
class RecordingRouting : public PushNotificationDelegate {
  public:
    // The marker equals none of the push codes, so a link that arrived here by mistake would make
    // the comparison of codes fail instead of going unnoticed. The list has no lock, unlike
    // RecordingHome, so calls have to come on the test's own thread.
    void handleDeepLink(const std::optional<DeepLink>&) override { codes.push_back("(link)"); }
    void handleRemoteNotification(const std::string& code) override { codes.push_back(code); }
    std::vector<std::string> codes;
};

// The application with the shell's delegate, a user pool on a fake transport, in-memory defaults
// and the manual clock. Small stand-in stacks take the place of the shell's splash stack and of later
// subsystems' stacks, so that a launch shows its first stack without starting the splash screen's road.
class AppDelegateTest : public testsupport::AppLaunchTest {
  protected:
    void SetUp() override {
        AppLaunchTest::SetUp();
        registerStandInStacks({"SplashNavController", "SignInNavController", "SurveyNavController"});
        registerStandInHome();
    }

    // With an empty argument the identifier stays unset instead of being set to an empty string.
    static std::shared_ptr<UIViewController> screen(const std::string& restorationIdentifier = {}) {
        auto controller = std::make_shared<UIViewController>();
        if (!restorationIdentifier.empty()) controller->setRestorationIdentifier(restorationIdentifier);
        return controller;
    }

    // Built once and then reused. The token carries an expiry taken from the clock, so building it
    // again for a comparison could give a different string from the one that was seeded.
    static const std::string& idToken() {
        static const std::string token =
            userpooltest::makeToken(kUser, std::chrono::system_clock::now() + std::chrono::hours(1), "id-1");
        return token;
    }

    // A user whose session the pool keeps from an earlier run.
    static void seedSignedInUser() {
        // Has to run before the launch, because the services created there read the user from the
        // pool. The session and the last known user name are stored under the same client id,
        // which is also the id the pool is configured with.
        auto store = userpool::SessionStore::forPath(userpool::SessionStore::defaultPath());
        const auto& key = Config::CognitoIdentityUserPoolAppClientId();
        // One hour ahead keeps the stored session unexpired for the length of a test.
        const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(1);
        store->setSession(
            key, kUser,
            {idToken(), userpooltest::makeToken(kUser, expiry, "access-1"), "refresh-token", expiry});
        store->setLastKnownUsername(key, kUser);
    }

    // The launch work sits behind a wait of kLaunchWaitSeconds. Advancing by exactly that amount
    // makes it due, and runUntilIdle() then finishes what it queued, so callers find the first
    // stack already on screen.
    void start(const nlohmann::json& launchOptions = nlohmann::json::object()) {
        UIApplication::shared()->launch(delegate, launchOptions);
        queue().advance(AppDelegate::kLaunchWaitSeconds);
        queue().runUntilIdle();
    }

    // Starts signed in, with the recording home screen registered with the user-home service.
    void startSignedIn() {
        // The order matters: the session goes in first so that the pool finds it, and the
        // user-home service is touched only after the launch, when the pool it takes its user from
        // is registered.
        seedSignedInUser();
        start();
        UserHomeServiceImpl::sharedInstance()->registerDelegate(home);
    }

    // The container accepts the switch at once but needs the fade to finish, so the clock moves by
    // kFadeDuration before the stack is checked. A failed ASSERT leaves only this helper, not the
    // calling test. A pending "notification" flag would be used up by this switch, so tests set
    // that flag afterwards.
    void showStack(const std::string& identifier) {
        ASSERT_TRUE(root()->showViewController(identifier));
        queue().advance(RootViewController::kFadeDuration);
        queue().runUntilIdle();
        ASSERT_EQ(stack()->sceneIdentifier(), identifier);
    }

    // Event names logged since the last call, without the environment's prefix.
    std::vector<std::string> takeEvents() {
        // seenEvents is a cursor into the event log. With two events already taken and a third
        // logged, the call returns just the third and moves the cursor to 3. Calling it and
        // dropping the result therefore discards everything logged so far.
        auto names = events(seenEvents);
        seenEvents += names.size();
        return names;
    }

    // Collects entries for the whole test, so tests that loop over cases note the size before each
    // step and compare only what was added after it.
    std::shared_ptr<RecordingHome> home = std::make_shared<RecordingHome>();
    std::size_t seenEvents = 0;
};

// ---- Launch

TEST_F(AppDelegateTest, LaunchRunsInOrderAfterTheWaitAndOnlyThenShowsTheFirstScreen) {
    seedSignedInUser();
    // Records which parts of the launch are in place at one moment. Taken inside observers, it
    // shows the order of the launch steps, which the final state alone could not.
    struct Snapshot {
        bool defaultConfiguration = false;
        bool poolRegistered = false;
        bool poolDelegateIsApp = false;
        bool storyboardLoaded = false;
        bool notificationDelegateSet = false;
        bool platformConfigured = false;
        bool crashReporterStarted = false;
        bool rootViewLoaded = false;
    };
    auto snapshot = [this] {
        Snapshot s;
        auto configuration = userpool::ServiceConfiguration::defaultConfiguration();
        s.defaultConfiguration = configuration.has_value();
        auto pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
        s.poolRegistered = pool != nullptr;
        // The cast selects the delegate's sign-in interface, so that both sides of the comparison
        // are pointers to the same base type. The null check on the pool comes first because the
        // snapshot is also taken before the pool is registered.
        s.poolDelegateIsApp =
            pool && pool->delegate().get() ==
                        static_cast<userpool::InteractiveAuthenticationDelegate*>(delegate.get());
        s.storyboardLoaded = delegate->storyboard() != nullptr;
        s.notificationDelegateSet = notifications::UNUserNotificationCenter::current()->delegate() != nullptr;
        s.platformConfigured = appplatform::App::isConfigured();
        s.crashReporterStarted = appplatform::CrashReporter::isStarted();
        // The container may not exist yet when the snapshot is taken, hence the null check before
        // asking about its view.
        auto container = delegate->rootViewController();
        s.rootViewLoaded = container && container->isViewLoaded();
        return s;
    };
    std::vector<Snapshot> atStatusBar;
    std::vector<Snapshot> atChat;
    // The observer hears property changes of other model objects too, so it filters on the
    // application object and the status bar style. That style change marks the first observed step
    // of the launch.
    auto token = uikit::ModelObject::addChangeObserver(
        [&](const uikit::ModelObject& object, std::string_view property) {
            if (&object == UIApplication::shared().get() && property == "statusBarStyle")
                atStatusBar.push_back(snapshot());
        });
    // Keeps just the first state that has an API key. Later state changes still carry the key and
    // would otherwise add snapshots taken after the chat was configured.
    chat::Messenger::shared()->setObserver([&](const chat::Messenger::State& state) {
        if (state.apiKey && atChat.empty()) atChat.push_back(snapshot());
    });

    // Launches directly instead of through start(), because the wait has to be split. Running the
    // queue without moving the clock shows that no launch work is queued ahead of the wait, and
    // the next step stops 0.01 short of its end.
    UIApplication::shared()->launch(delegate);
    queue().runUntilIdle();
    queue().advance(AppDelegate::kLaunchWaitSeconds - 0.01);
    // Nothing of the launch has happened during the wait.
    EXPECT_EQ(UIApplication::shared()->statusBarStyle(), uikit::UIStatusBarStyle::defaultStyle);
    EXPECT_FALSE(userpool::ServiceConfiguration::defaultConfiguration());
    EXPECT_FALSE(userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey()));
    EXPECT_FALSE(delegate->isLaunched());
    EXPECT_FALSE(root()->isViewLoaded());

    // Adds the last 0.01, so the clock stands exactly at kLaunchWaitSeconds and the delayed work
    // becomes due.
    queue().advance(0.01);
    queue().runUntilIdle();
    // Both observers hold references to local variables of this test. They are removed before the
    // first ASSERT below, since a failed ASSERT returns from the test and would leave them
    // pointing at destroyed vectors.
    uikit::ModelObject::removeChangeObserver(token);
    chat::Messenger::shared()->setObserver({});

    // Exactly one change of the status bar style is expected, and it comes before the service
    // configuration and the pool exist.
    ASSERT_EQ(atStatusBar.size(), 1u);
    EXPECT_FALSE(atStatusBar[0].defaultConfiguration);
    EXPECT_FALSE(atStatusBar[0].poolRegistered);
    EXPECT_EQ(UIApplication::shared()->statusBarStyle(), uikit::UIStatusBarStyle::lightContent);

    // By the time the chat is configured: pool, configuration, storyboard and the pool's delegate are
    // in place; permission, app platform and crash reporting are still to come; no screen is up.
    ASSERT_EQ(atChat.size(), 1u);
    EXPECT_TRUE(atChat[0].defaultConfiguration);
    EXPECT_TRUE(atChat[0].poolRegistered);
    EXPECT_TRUE(atChat[0].poolDelegateIsApp);
    EXPECT_TRUE(atChat[0].storyboardLoaded);
    EXPECT_FALSE(atChat[0].notificationDelegateSet);
    EXPECT_FALSE(atChat[0].platformConfigured);
    EXPECT_FALSE(atChat[0].crashReporterStarted);
    EXPECT_FALSE(atChat[0].rootViewLoaded);

    auto configuration = userpool::ServiceConfiguration::defaultConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->logLevel(), userpool::LogLevel::Verbose);
    EXPECT_EQ(configuration->region(), "us-west-2");
    auto pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
    EXPECT_EQ(pool->poolConfiguration().clientId, Config::CognitoIdentityUserPoolAppClientId());
    EXPECT_EQ(pool->poolConfiguration().poolId, Config::CognitoIdentityUserPoolId());
    EXPECT_EQ(chat::Messenger::shared()->state().apiKey, Config::IntercomAPIKey());
    EXPECT_EQ(chat::Messenger::shared()->state().appId, Config::IntercomAPPID());

    // The wrapper and the user-home service were made after the pool existed: they see its user.
    EXPECT_EQ(AWSCognitoHandler::sharedInstance()->getUserName(), kUser);
    EXPECT_EQ(WelcomeServiceImpl::sharedInstance()->getUserName(), kUser);
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getIDToken(), idToken());
    EXPECT_EQ(delegate->welcomeService(), WelcomeServiceImpl::sharedInstance());
    EXPECT_EQ(delegate->loginService(), LoginServiceImpl::sharedInstance());
    EXPECT_EQ(delegate->pushNotificationService(), PushNotificationServiceImpl::sharedInstance());
    EXPECT_EQ(delegate->userHomeService(), UserHomeServiceImpl::sharedInstance());

    EXPECT_EQ(notifications::UNUserNotificationCenter::current()->delegate().get(),
              static_cast<notifications::UNUserNotificationCenterDelegate*>(delegate.get()));
    ASSERT_TRUE(appplatform::App::options());
    EXPECT_EQ(appplatform::App::options()->deepLinkURLScheme, PushNotificationServiceImpl::kCustomScheme);
    EXPECT_TRUE(appplatform::CrashReporter::isStarted());

    // The push service routes to the delegate: a check-in code reaches the routing.
    PushNotificationServiceImpl::sharedInstance()->receiveRemoteNotification("show-survey-checkin");
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"clear_mobile_state"});

    // Then the window comes up with the root container on its first stack.
    EXPECT_TRUE(delegate->isLaunched());
    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_FALSE(delegate->window()->isHidden());
    EXPECT_EQ(stack()->sceneIdentifier(), "SplashNavController");
    EXPECT_EQ(AppDelegate::shared(), delegate);
    EXPECT_EQ(AppDelegate::shared()->rootViewController(), root());
}

// The index is the position in the value list of the suite below, so the names must stay in that
// order. There is no range check: a fifth value needs a fifth name here.
std::string launchOptionsName(std::size_t index) {
    static const char* const names[] = {"None", "URL", "RemoteNotification", "UserActivity"};
    return names[index];
}

class LaunchOptionsTest : public AppDelegateTest, public ::testing::WithParamInterface<nlohmann::json> {};

// Whatever started the app, the launch is the same, and a URL or push among the options is not
// acted on: only the platform's own callbacks deliver those.
TEST_P(LaunchOptionsTest, LaunchIgnoresItsOptions) {
    seedSignedInUser();
    // Calling the delegate's callback directly makes its return value available to the test. It
    // also bypasses launch(), which is otherwise given the delegate, so the application has to be
    // told about it by hand.
    UIApplication::shared()->setDelegate(delegate);
    EXPECT_TRUE(delegate->applicationDidFinishLaunching(*UIApplication::shared(), GetParam()));
    queue().advance(AppDelegate::kLaunchWaitSeconds);
    queue().runUntilIdle();
    UserHomeServiceImpl::sharedInstance()->registerDelegate(home);

    EXPECT_TRUE(delegate->isLaunched());
    EXPECT_TRUE(userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey()));
    // The payloads are ones that do something when they arrive by the normal callbacks: the URL
    // selects the referral tab and the check-in push logs clear_mobile_state. Finding neither an
    // entry nor an event is therefore a real result.
    EXPECT_TRUE(home->received().empty());
    EXPECT_TRUE(takeEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, LaunchOptionsTest,
    ::testing::Values(nlohmann::json::object(),
                      nlohmann::json{{"UIApplicationLaunchOptionsURLKey", "goquillmoret://referrals"}},
                      nlohmann::json{{"UIApplicationLaunchOptionsRemoteNotificationKey",
                                      {{"code", "show-survey-checkin"}}}},
                      nlohmann::json{{"UIApplicationLaunchOptionsUserActivityDictionaryKey",
                                      {{"webpageURL", "https://dev.links.quillmoret.example/?link=x"}}}}),
    [](const ::testing::TestParamInfo<nlohmann::json>& info) { return launchOptionsName(info.index); });

TEST_F(AppDelegateTest, ResigningActiveHidesTheMessengerAndForgetsTheChatFlag) {
    start();
    // The second pass leaves the chat key unset, so removing a key that is not there has to work
    // too. The messenger is presented again in each pass, because the pass before has hidden it,
    // and the user name shows that other defaults survive.
    for (const bool chatOpen : {true, false}) {
        SCOPED_TRACE(chatOpen ? "chat open" : "no chat key");
        chat::Messenger::shared()->presentMessenger();
        if (chatOpen) defaults->set("chat", true);
        defaults->set("username", std::string(kUser));

        UIApplication::shared()->becomeActive();
        UIApplication::shared()->resignActive();

        EXPECT_FALSE(chat::Messenger::shared()->state().messengerVisible);
        EXPECT_FALSE(defaults->object("chat"));
        EXPECT_EQ(defaults->string("username"), kUser);
    }
}

// ---- Links

TEST_F(AppDelegateTest, OpenedURLsAreAnsweredByTheLinkServiceThroughBothEntries) {
    startSignedIn();
    // The link parameter is percent-encoded because it is a whole URL inside another one. Decoded,
    // it is https, the expected host and the path /budget, which ends up as tab 3.
    const auto dynamicLink = "goquillmoret://google/link/?link=https%3A%2F%2F" +
                             PushNotificationServiceImpl::expectedHost() + "%2Fbudget";
    struct Case {
        std::string url;
        bool taken;
        std::vector<std::string> reachesHome;
    };
    const std::vector<Case> cases = {
        {"goquillmoret://referrals", true, {"tab:1"}},
        {"goquillmoret://Home", true, {}},
        {dynamicLink, true, {"tab:3"}},
        {"https://www.example.com/referrals", false, {}},
        {"otherscheme://home", false, {}},
    };
    // Each URL goes through both entries and must give the same answer and the same tab, so the
    // source application has no influence on the result.
    for (const bool withSourceApplication : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url +
                         (withSourceApplication ? " (source application entry)" : " (options entry)"));
            auto url = foundation::URL::parse(c.url);
            ASSERT_TRUE(url);
            // The recorder is never cleared between cases. The first pass leaves two entries,
            // tab:1 and tab:3, so the second pass starts with before at 2 and compares only the
            // entry at index 2 for the referral link.
            const auto before = home->received().size();
            const bool taken =
                withSourceApplication
                    ? delegate->applicationOpenURL(*UIApplication::shared(), *url,
                                                   std::string("com.example.mail"), nlohmann::json::object())
                    : UIApplication::shared()->receiveURL(*url);
            EXPECT_EQ(taken, c.taken);
            auto received = home->received();
            EXPECT_EQ(std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before),
                                               received.end()),
                      c.reachesHome);
        }
    }
}

TEST_F(AppDelegateTest, UniversalLinksAreRoutedOnlyWhenTheyResolveToALink) {
    startSignedIn();
    const auto chatLink = "https%3A%2F%2F" + PushNotificationServiceImpl::expectedHost() + "%2Fchat";
    struct Case {
        std::optional<std::string> webpage;
        bool taken;
        std::vector<std::string> reachesHome;
    };
    // The first and third cases carry the same inner link and differ in the outer host, which
    // shows that the host decides whether the activity is taken. The second shows that being taken
    // does not mean that anything is routed.
    const std::vector<Case> cases = {
        {"https://dev.links.quillmoret.example/?link=" + chatLink, true, {"tab:2"}},
        // Taken by the client, but its resolution fails: nothing is routed.
        {"https://links.quillmoret.example/?link=not%20a%20link", true, {}},
        {"https://www.example.com/?link=" + chatLink, false, {}},
        {std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.webpage.value_or("(no web page URL)"));
        uikit::NSUserActivity activity;
        // Without a web page the activity's URL stays unset, which is how the last case reaches
        // the delegate.
        if (c.webpage) activity.webpageURL = foundation::URL::parse(*c.webpage);
        const auto before = home->received().size();
        // The return value comes at once and says only whether the link was taken. The tab follows
        // when the queue runs, so the recorder is checked once before and once after that.
        EXPECT_EQ(UIApplication::shared()->receiveUserActivity(activity), c.taken);
        // The resolution arrives later, on the main queue.
        EXPECT_EQ(home->received().size(), before);
        queue().runUntilIdle();
        auto received = home->received();
        EXPECT_EQ(
            std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
            c.reachesHome);
    }
}

// ---- Interactive sign-in

TEST_F(AppDelegateTest, InteractiveSignInShowsTheSignInStackOnlyWhenTheLoginServiceAllows) {
    start();
    auto login = LoginServiceImpl::sharedInstance();
    // The login service is compared through the interface that the pool uses. The same handler is
    // expected in each of the three situations below, whether or not a screen is shown.
    const auto expectedHandler = std::dynamic_pointer_cast<userpool::PasswordAuthentication>(login);
    // The pool asks from one of its worker threads.
    auto askFromWorker = [this] {
        // The worker is joined before the handler is returned, so reading the variable cannot race
        // with writing it. The main queue does not run meanwhile, so a switch of screens requested
        // by the worker is still waiting when this returns.
        std::shared_ptr<userpool::PasswordAuthentication> handler;
        std::thread worker([&] { handler = delegate->startPasswordAuthentication(); });
        worker.join();
        return handler;
    };

    // Allowed: the switch is only scheduled, and happens on the main queue.
    EXPECT_EQ(askFromWorker(), expectedHandler);
    EXPECT_EQ(stack()->sceneIdentifier(), "SplashNavController");
    queue().runUntilIdle();
    queue().advance(RootViewController::kFadeDuration);
    EXPECT_EQ(stack()->sceneIdentifier(), "SignInNavController");

    // A routing's one-shot flag is consumed by that switch instead: the screens stay.
    showStack("SplashNavController");
    // Set after showStack(), because the container's next switch uses the flag up. Set earlier, it
    // would have cancelled the return to the splash stack instead of the switch under test.
    defaults->set("notification", true);
    EXPECT_EQ(askFromWorker(), expectedHandler);
    queue().runUntilIdle();
    queue().advance(RootViewController::kFadeDuration);
    EXPECT_EQ(stack()->sceneIdentifier(), "SplashNavController");
    EXPECT_FALSE(defaults->object("notification"));

    // A post-registration and a migrated-user login both pending: nothing is shown.
    login->postRegistrationLogin(kUser, "first-password");
    login->migratedUserLogin(kUser, "second-password");
    // Checks the precondition of this part: with both logins pending the service no longer reports
    // a plain sign-in. The handler must still be returned so that the pool gets its answer, even
    // though the stack stays as it is.
    ASSERT_FALSE(login->isSignIn());
    EXPECT_EQ(askFromWorker(), expectedHandler);
    queue().runUntilIdle();
    queue().advance(RootViewController::kFadeDuration);
    EXPECT_EQ(stack()->sceneIdentifier(), "SplashNavController");
}

// ---- Push registration

TEST_F(AppDelegateTest, DeviceTokenGoesAsTextToRegistrationAndAsBytesToTheChatAndIsNotPrinted) {
    start();
    struct Case {
        foundation::Data token;
        std::string text;
    };
    // A token of 32 bytes running from 0xE0 to 0xEF twice, with its text built alongside: i = 0
    // gives "e0" and i = 17 gives "e1", 64 characters in all. Bytes above 0x7F would show a sign
    // error in the conversion.
    foundation::Data wide;
    std::string wideText;
    for (int i = 0; i < 32; ++i) {
        wide.push_back(static_cast<std::uint8_t>(0xE0 + (i % 16)));
        const char* digits = "0123456789abcdef";
        wideText += 'e';
        wideText += digits[i % 16];
    }
    // The short token covers the padding: 0x0A must become "0a" and 0x00 must become "00", so each
    // byte takes two lower-case digits.
    for (const auto& c : std::vector<Case>{{{0x0A, 0xFF, 0x00}, "0aff00"}, {wide, wideText}}) {
        SCOPED_TRACE(c.text);
        // Capturing covers just this one call. GoogleTest allows a single capture of stdout at a
        // time, so each pass has to end its own before the next begins.
        testing::internal::CaptureStdout();
        UIApplication::shared()->receiveDeviceToken(c.token);
        const auto console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(RegisterServiceImpl::sharedInstance()->getDeviceToken(), c.text);
        EXPECT_EQ(chat::Messenger::shared()->state().deviceToken, c.token);
        // The label has to be printed while the token text must not be, so the log shows that a
        // token arrived without revealing it.
        EXPECT_NE(console.find("Device Token: "), std::string::npos);
        EXPECT_EQ(console.find(c.text), std::string::npos) << console;
    }
}

TEST_F(AppDelegateTest, RegistrationFailureKeepsTheTokenAlreadyHeld) {
    start();
    // Gives the registration service a token to hold, "0102" as text. The error that follows must
    // be logged with its message and leave that text unchanged.
    UIApplication::shared()->receiveDeviceToken({0x01, 0x02});
    testing::internal::CaptureStdout();
    UIApplication::shared()->receiveRegistrationError(foundation::makeError("push", 7, "no push service"));
    const auto console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Failed to register: no push service"), std::string::npos) << console;
    EXPECT_EQ(RegisterServiceImpl::sharedInstance()->getDeviceToken(), "0102");
}

// The answer selects the set-up in the test body and also becomes the test's name suffix, so it
// has to be unique and made of characters GoogleTest accepts in names.
struct PermissionCase {
    const char* answer;
    bool registers;
};
// GoogleTest finds this overload by argument lookup and prints the answer instead of the raw bytes
// of the struct.
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.answer;
}

class PermissionTest : public AppDelegateTest, public ::testing::WithParamInterface<PermissionCase> {};

// The device registers for pushes only when the user granted them outright; the token then travels
// from the push channel to the registration service.
TEST_P(PermissionTest, RegistrationFollowsTheUsersAnswer) {
    const auto [answer, registers] = GetParam();
    auto center = notifications::UNUserNotificationCenter::current();
    // Provisional permission is a status set beforehand, while the other two are answers to the
    // prompt. Either must be in place before start(), because the permission is dealt with during
    // the launch.
    if (std::string(answer) == "provisional") {
        center->setAuthorizationStatus(notifications::UNAuthorizationStatus::provisional);
    } else {
        center->setPromptAnswer(std::string(answer) == "granted");
    }
    start();
    auto registration = RegisterServiceImpl::sharedInstance();
    // Waits for the token with a limit. The granted case stops as soon as it arrives, well within
    // 60.0 if all goes right. The other two can only show that nothing came, so they run out a
    // short limit of 0.5.
    const bool tokenArrived =
        queue().runUntil([&] { return registration->getDeviceToken().has_value(); }, registers ? 60.0 : 0.5);
    EXPECT_EQ(tokenArrived, registers);
    EXPECT_EQ(notifications::RemoteNotifications::shared()->isRegisteredForRemoteNotifications(), registers);
    if (registers) {
        // The token of the push channel is the reference: registration must hold it as hex text,
        // the chat as the same bytes.
        auto channelToken = notifications::RemoteNotifications::shared()->deviceToken();
        ASSERT_TRUE(channelToken);
        EXPECT_EQ(registration->getDeviceToken(), AppDelegate::deviceTokenText(*channelToken));
        EXPECT_EQ(chat::Messenger::shared()->state().deviceToken, channelToken);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PermissionTest,
                         ::testing::Values(PermissionCase{"granted", true}, PermissionCase{"refused", false},
                                           PermissionCase{"provisional", false}),
                         [](const auto& info) { return std::string(info.param.answer); });

// ---- Notifications

TEST_F(AppDelegateTest, ForegroundPresentationHidesOnlyTheCheckInCode) {
    start();
    struct Case {
        nlohmann::json userInfo;
        UNNotificationPresentationOptions expected;
    };
    // The code is compared exactly: "Show-Survey-Checkin" differs only in case and is still
    // presented. A payload without a code, or with a number in its place, is presented as well.
    const std::vector<Case> cases = {
        {{{"code", "refresh-cards"}}, kAlertBadgeSound},
        {{{"code", "show-referral-screen"}}, kAlertBadgeSound},
        {{{"code", "show-survey-checkin"}}, notifications::UNNotificationPresentationOptionNone},
        {{{"code", "Show-Survey-Checkin"}}, kAlertBadgeSound},
        {{{"code", "something-else"}}, kAlertBadgeSound},
        {nlohmann::json::object(), kAlertBadgeSound},
        {{{"code", 42}}, kAlertBadgeSound},
    };
    auto center = notifications::UNUserNotificationCenter::current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userInfo.dump());
        notifications::UNNotification notification;
        notification.request.content.userInfo = c.userInfo;
        // Starts empty, so a completion that is never called fails the comparison. The answer is
        // read right after the call, which means the delegate has to reply before it returns.
        std::optional<UNNotificationPresentationOptions> answer;
        delegate->willPresent(*center, notification,
                              [&](UNNotificationPresentationOptions o) { answer = o; });
        EXPECT_EQ(answer, c.expected);
    }
}

// Opened and delivered notifications alike pass on the three known codes and nothing else; the
// platform's completion comes first, and the console learns only the code.
TEST_F(AppDelegateTest, ReceivedNotificationsPassOnlyTheThreeCodes) {
    start();
    // Registered after start(), because the launch sets up the routing to the application
    // delegate. From here on the codes reach this recorder, so the routing's own effects cannot
    // disturb the test.
    auto routing = std::make_shared<RecordingRouting>();
    PushNotificationServiceImpl::sharedInstance()->registerDelegate(routing);
    struct Case {
        nlohmann::json userInfo;
        std::optional<std::string> passed;
    };
    // Besides the three codes there are a different case, an unknown code, a payload without a
    // code, codes that are not strings, and a userInfo that is an array instead of an object. Each
    // of these must be dropped without stopping the completion.
    const std::vector<Case> cases = {
        {{{"code", "refresh-cards"}, {"name", "Jane Private"}}, "refresh-cards"},
        {{{"code", "show-referral-screen"}}, "show-referral-screen"},
        {{{"code", "show-survey-checkin"}}, "show-survey-checkin"},
        {{{"code", "Refresh-Cards"}}, std::nullopt},
        {{{"code", "open-the-pod-bay-doors"}}, std::nullopt},
        {{{"aps", {{"alert", "Hello"}}}}, std::nullopt},
        {{{"code", 3}}, std::nullopt},
        {{{"code", nullptr}}, std::nullopt},
        {{{"code", {"refresh-cards"}}}, std::nullopt},
        {nlohmann::json::array({"refresh-cards"}), std::nullopt},
    };
    auto center = notifications::UNUserNotificationCenter::current();
    for (const bool opened : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.userInfo.dump() + (opened ? " opened" : " delivered"));
            routing->codes.clear();
            // Counts the completions: the check below wants exactly one. That it comes before the
            // routing is checked inside the callbacks, where the recorder must still be empty.
            std::vector<std::string> order;
            testing::internal::CaptureStdout();
            if (opened) {
                notifications::UNNotificationResponse response;
                response.notification.request.content.userInfo = c.userInfo;
                delegate->didReceive(*center, response, [&] {
                    order.push_back("completed");
                    EXPECT_TRUE(routing->codes.empty());
                });
            } else {
                UIApplication::shared()->receiveRemoteNotification(
                    c.userInfo, [&](uikit::UIBackgroundFetchResult r) {
                        EXPECT_EQ(r, uikit::UIBackgroundFetchResult::newData);
                        order.push_back("completed");
                        EXPECT_TRUE(routing->codes.empty());
                    });
            }
            const auto console = testing::internal::GetCapturedStdout();
            EXPECT_EQ(order, std::vector<std::string>{"completed"});
            EXPECT_EQ(routing->codes,
                      c.passed ? std::vector<std::string>{*c.passed} : std::vector<std::string>{});
            // The first payload carries a name next to its code. The whole payload must not be
            // printed, only the code after "userInfo: ".
            EXPECT_EQ(console.find("Jane Private"), std::string::npos) << console;
            if (c.passed) {
                EXPECT_NE(console.find("userInfo: " + *c.passed), std::string::npos) << console;
            }
        }
    }
}

TEST_F(AppDelegateTest, APushFromTheChannelReachesTheRoutingOnceForEachCallback) {
    notifications::UNUserNotificationCenter::current()->setPromptAnswer(true);
    start();
    auto routing = std::make_shared<RecordingRouting>();
    PushNotificationServiceImpl::sharedInstance()->registerDelegate(routing);
    auto channel = notifications::RemoteNotifications::shared();
    auto center = notifications::UNUserNotificationCenter::current();

    // The returned id ties the later open() and delivery() calls to this push. Received in the
    // background, it goes through the fetch callback first, and opening it then goes through the
    // response callback.
    const auto id =
        channel->receive({{"code", "show-referral-screen"}}, notifications::ApplicationState::background);
    queue().runUntilIdle();
    EXPECT_EQ(routing->codes, std::vector<std::string>{"show-referral-screen"});
    ASSERT_TRUE(center->open(id));
    queue().runUntilIdle();
    // Opening it hands the code on again: nothing removes duplicates.
    EXPECT_EQ(routing->codes, (std::vector<std::string>{"show-referral-screen", "show-referral-screen"}));
    // Both completions must have reached the platform: newData from the background delivery, and
    // the completed response from the opening.
    EXPECT_EQ(channel->received().back().fetchResult, notifications::BackgroundFetchResult::newData);
    EXPECT_TRUE(center->delivery(id)->responseCompleted);
}

// ---- Routing of push codes and links

enum class Where { HomeScreen, ScreenPushedOnHome, ScreenPresentedOverHome, OtherStack };

// Used for the trace text of failures. The final return covers a value outside the enumerators,
// for which the switch has no case.
std::string toString(Where where) {
    switch (where) {
        case Where::HomeScreen:
            return "home screen";
        case Where::ScreenPushedOnHome:
            return "screen pushed on the home stack";
        case Where::ScreenPresentedOverHome:
            return "screen presented over the home screen";
        case Where::OtherStack:
            return "survey stack";
    }
    return {};
}

class RoutingTest : public AppDelegateTest {
  protected:
    // The stack is shown first, because the push and the presentation act on whichever stack is
    // current. Both are done without animation. Events logged while arranging are taken and
    // dropped, so a test sees only what its own push or link logs.
    void arrange(Where where) {
        showStack(where == Where::OtherStack ? "SurveyNavController" : "UserHomeNavController");
        if (where == Where::ScreenPushedOnHome) stack()->pushViewController(screen("Pushed"), false);
        if (where == Where::ScreenPresentedOverHome)
            stack()->topViewController()->present(screen("Presented"), false);
        queue().runUntilIdle();
        takeEvents();
    }
    // Unlike the stack's top controller, this also sees a screen presented over it, which is what
    // separates ScreenPresentedOverHome from HomeScreen.
    std::shared_ptr<UIViewController> visible() { return stack()->visibleViewController(); }
};

TEST_F(RoutingTest, RefreshCardsActsOnlyWhileTheHomeScreenIsVisible) {
    startSignedIn();
    // The home screen comes last on purpose: the recorder is not cleared, so the first three
    // places must leave it empty and the fourth adds the single entry. Moving it forward would
    // break the comparison for the places after it.
    for (const auto where :
         {Where::ScreenPushedOnHome, Where::ScreenPresentedOverHome, Where::OtherStack, Where::HomeScreen}) {
        SCOPED_TRACE(toString(where));
        arrange(where);
        const auto shownBefore = visible();
        // Starts from a tab other than home, so that the reset to TAB_HOME, or its absence, can be
        // seen.
        UserHomeServiceImpl::sharedInstance()->setTab(Constants::SHOW_BUDGET);

        delegate->handleRemoteNotification("refresh-cards");
        queue().runUntilIdle();

        const bool acts = where == Where::HomeScreen;
        EXPECT_EQ(home->received(),
                  acts ? std::vector<std::string>{"code:refresh-cards"} : std::vector<std::string>{});
        EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(),
                  acts ? Constants::TAB_HOME : Constants::SHOW_BUDGET);
        EXPECT_EQ(visible(), shownBefore);
        EXPECT_TRUE(takeEvents().empty());
    }
}

TEST_F(RoutingTest, ReferralPushBringsTheHomeStackBackToItsRootOrRecordsTheTabForLater) {
    startSignedIn();
    struct Case {
        Where where;
        std::vector<std::string> events;
        std::string visibleAfter;
    };
    const std::vector<Case> cases = {
        {Where::ScreenPushedOnHome, {"referral_push_clicked"}, "UserHomeViewController"},
        {Where::HomeScreen, {"referral_push_clicked"}, "UserHomeViewController"},
        // Another stack stays on screen: the flag makes the container's switch a no-op.
        {Where::OtherStack, {"referral_push_clicked", "opened_with_notif"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.where));
        arrange(c.where);
        const auto before = home->received().size();
        const auto stackBefore = stack();

        delegate->handleRemoteNotification("show-referral-screen");
        // Going back to the root is animated, so the visible screen is read only after the
        // transition time has passed.
        queue().advance(UIViewController::kTransitionDuration);
        queue().runUntilIdle();

        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(stack(), stackBefore);
        EXPECT_EQ(visible()->restorationIdentifier().value_or(""), c.visibleAfter);
        // The one-shot flag must be gone again in each case. If it stayed, the next arrange()
        // would have its switch of stacks cancelled.
        EXPECT_FALSE(defaults->object("notification"));
        EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::TAB_REFERRAL);
        auto received = home->received();
        EXPECT_EQ(
            std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
            std::vector<std::string>{"code:show-referral-screen"});
    }
}

TEST_F(RoutingTest, CheckInPushOnlyDropsTheCachedMobileState) {
    startSignedIn();
    arrange(Where::HomeScreen);
    defaults->set("mobilestate", foundation::Data{1, 2, 3});
    UserHomeServiceImpl::sharedInstance()->setTab(Constants::SHOW_CHAT);

    // The queue is not run before the checks, so the cached state has to be dropped within the
    // call itself. The unknown code follows directly, and the single event shows that it logs
    // nothing.
    delegate->handleRemoteNotification("show-survey-checkin");
    delegate->handleRemoteNotification("unknown-code");

    EXPECT_EQ(takeEvents(), std::vector<std::string>{"clear_mobile_state"});
    EXPECT_FALSE(defaults->object("mobilestate"));
    EXPECT_TRUE(home->received().empty());
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::SHOW_CHAT);
}

TEST_F(RoutingTest, LinkTargetsSetTheTabAndPopOrLeaveTheScreensAlone) {
    startSignedIn();
    struct Case {
        const char* name;
        Where where;
        bool chatOpen;
        std::optional<DeepLink> target;
        std::vector<std::string> events;
        std::vector<std::string> reachesHome;
        std::string visibleAfter;
    };
    const auto referrals = DeepLink::tabbedController("UserHomeViewController", Constants::TAB_REFERRAL);
    const auto budget = DeepLink::tabbedController("UserHomeViewController", Constants::SHOW_BUDGET);
    // A link acts when it is a tabbed target named UserHomeViewController. The right tab number
    // under another name does nothing, nor does the right name without a tab. On the other stack
    // the tab is still passed on, but an open chat suppresses the opened_with_notif event.
    const std::vector<Case> cases = {
        {"home screen visible: no pop",
         Where::HomeScreen,
         false,
         referrals,
         {},
         {"tab:1"},
         "UserHomeViewController"},
        {"pushed screen: pop",
         Where::ScreenPushedOnHome,
         false,
         budget,
         {},
         {"tab:3"},
         "UserHomeViewController"},
        {"other stack", Where::OtherStack, false, referrals, {"opened_with_notif"}, {"tab:1"}, ""},
        {"other stack, chat open", Where::OtherStack, true, budget, {}, {"tab:3"}, ""},
        {"other screen name",
         Where::ScreenPushedOnHome,
         false,
         DeepLink::tabbedController("BudgetIntroViewController", 3),
         {},
         {},
         "Pushed"},
        {"plain screen target",
         Where::ScreenPushedOnHome,
         false,
         DeepLink::simple("UserHomeViewController"),
         {},
         {},
         "Pushed"},
        {"no target", Where::ScreenPushedOnHome, false, std::nullopt, {}, {}, "Pushed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.where);
        if (c.chatOpen) defaults->set("chat", true);
        const auto before = home->received().size();
        const auto stackBefore = stack();

        delegate->handleDeepLink(c.target);
        queue().advance(UIViewController::kTransitionDuration);
        queue().runUntilIdle();

        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(stack(), stackBefore);
        EXPECT_EQ(visible()->restorationIdentifier().value_or(""), c.visibleAfter);
        EXPECT_FALSE(defaults->object("notification"));
        auto received = home->received();
        EXPECT_EQ(
            std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
            c.reachesHome);
        // Removed after each case, so that an open chat does not carry over and suppress the event
        // in a later one.
        defaults->removeObject("chat");
    }
}

TEST_F(RoutingTest, NothingHappensWithoutASignedInUser) {
    start();
    // start() does not register the recorder, so it is done here. Without it an empty recorder
    // would prove nothing.
    UserHomeServiceImpl::sharedInstance()->registerDelegate(home);
    // Each possible effect gets something to act on: a pushed screen that could be popped, and a
    // cached state that the check-in code would delete for a signed-in user.
    arrange(Where::ScreenPushedOnHome);
    defaults->set("mobilestate", foundation::Data{1});

    for (const auto* code : {"refresh-cards", "show-referral-screen", "show-survey-checkin"}) {
        delegate->handleRemoteNotification(code);
    }
    delegate->handleDeepLink(DeepLink::tabbedController("UserHomeViewController", Constants::TAB_REFERRAL));
    delegate->handleDeepLink(std::nullopt);
    queue().advance(UIViewController::kTransitionDuration);
    queue().runUntilIdle();

    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(home->received().empty());
    EXPECT_TRUE(defaults->object("mobilestate"));
    EXPECT_EQ(visible()->restorationIdentifier(), "Pushed");
    // The referral push and the referral link would each have left TAB_REFERRAL here, so the home
    // tab shows that neither was recorded for later.
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::TAB_HOME);
}

}  // namespace
