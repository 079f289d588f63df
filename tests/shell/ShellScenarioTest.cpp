// Whole roads through the shell: the application delegate launches on the shell's own storyboard,
// the user pool answers from a fake transport and the backend from a test server; the test plays
// the user and the system through the interface model and the manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "core/Constants.h"
#include "identity/UserHomeDelegate.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPoolFixture.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/WelcomeViewController.h"
#include "support/AppLaunchFixture.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;
using uikit::UIViewController;
using userpooltest::FakeTransport;

constexpr const char* kScenarioUser = "5551230001";
constexpr const char* kMigratedPassword = "Migrated-Pass-7";
constexpr const char* kScenarioStatePath = "/v1/client/mobilestate";
constexpr const char* kMigrationPath = "/v1/login";

std::string idToken() {
    static const std::string token =
        userpooltest::makeToken(kScenarioUser, std::chrono::system_clock::now() + std::chrono::hours(1), "id-1");
    return token;
}

std::string stateAnswer(const std::string& type) {
    return json{{"survey", {{"type", type}, {"questionIds", json::array({Config::SURVEY_Q2()})}}}}.dump();
}

// The home screen as the user-home service sees it.
class RecordingScenarioHome : public UserHomeDelegate {
  public:
    void handleTab(std::int64_t tab) override { note("tab:" + std::to_string(tab)); }
    void handleNotification(const std::string& code) override { note("code:" + code); }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(received_, {});
    }

  private:
    void note(std::string entry) {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(entry));
    }
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// What happened, in order, as the platform stand-ins saw it; written from worker threads too.
class Timeline {
  public:
    void note(const std::string& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class ShellScenarioTest : public testsupport::AppLaunchTest {
  protected:
    void SetUp() override {
        AppLaunchTest::SetUp();
        // Small stand-ins for the stacks later subsystems own.
        registerStandInHome();
        registerStandInStacks({"SurveyNavController", "CheckInNavController", "SignInNavController"});
        transport->on("GetUser", [timeline = timeline](const json&) {
            timeline->note("pool: GetUser");
            return FakeTransport::ok({{"Username", kScenarioUser}, {"UserAttributes", json::array()}});
        });
        transport->on("InitiateAuth", [](const json& body) {
            const auto& parameters = body.at("AuthParameters");
            if (parameters.value("USERNAME", "") != kScenarioUser ||
                parameters.value("PASSWORD", "") != kMigratedPassword) {
                return FakeTransport::failure(400, "NotAuthorizedException",
                                              "Incorrect username or password.");
            }
            return FakeTransport::ok({{"AuthenticationResult",
                                       {{"IdToken", idToken()},
                                        {"AccessToken", "access-2"},
                                        {"RefreshToken", "refresh-2"},
                                        {"ExpiresIn", 3600}}},
                                      {"ChallengeParameters", json::object()}});
        });
    }

    // The pool remembers a user; with a session it still holds them as signed in.
    static void seedPoolUser(bool withSession) {
        if (withSession) return seedSession(kScenarioUser, idToken());
        userpool::SessionStore::forPath(userpool::SessionStore::defaultPath())
            ->setLastKnownUsername(Config::CognitoIdentityUserPoolAppClientId(), kScenarioUser);
    }

    // Signed in, landed on the home stack, with the recording home screen registered.
    void arriveHome() {
        seedPoolUser(true);
        server.respond("GET", kScenarioStatePath, ScriptedResponse::json(200, stateAnswer("none")));
        launch();
        ASSERT_TRUE(settlesOn("UserHomeNavController")) << "shown: " << shownStack();
        UserHomeServiceImpl::sharedInstance()->registerDelegate(home);
    }

    // A push as the system delivers it: to the application and to the notification centre.
    void push(const std::string& code) {
        notifications::RemoteNotifications::shared()->receive({{"code", code}},
                                                              notifications::ApplicationState::active);
        queue().advance(UIViewController::kTransitionDuration);
        queue().runUntilIdle();
    }
    bool open(const std::string& link) {
        const bool taken = uikit::UIApplication::shared()->receiveURL(*foundation::URL::parse(link));
        queue().advance(UIViewController::kTransitionDuration);
        queue().runUntilIdle();
        return taken;
    }

    std::shared_ptr<RecordingScenarioHome> home = std::make_shared<RecordingScenarioHome>();
    std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
};

// ---- A returning user

struct StateCase {
    const char* type;
    const char* stack;
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.type << " -> " << c.stack;
}

class ReturningUserTest : public ShellScenarioTest, public ::testing::WithParamInterface<StateCase> {};

// The launch configures everything before the first screen comes up; the splash screen then logs
// the user in and the backend's mobile state picks the stack.
TEST_P(ReturningUserTest, LaunchLogsInAndRoutesByMobileState) {
    seedPoolUser(true);
    server.handle("GET", kScenarioStatePath,
                  [timeline = timeline, type = std::string(GetParam().type)](const testsupport::RecordedRequest&) {
                      timeline->note("backend: mobile state");
                      return ScriptedResponse::json(200, stateAnswer(type));
                  });
    auto observer = uikit::ModelObject::addChangeObserver(
        [this](const uikit::ModelObject& object, std::string_view property) {
            if (&object == uikit::UIApplication::shared().get() && property == "statusBarStyle") {
                timeline->note("status bar");
            } else if (property == "hidden" && dynamic_cast<const uikit::UIWindow*>(&object)) {
                timeline->note("window shown");
            }
        });
    chat::Messenger::shared()->setObserver(
        [this, configured = false](const chat::Messenger::State& state) mutable {
            if (state.apiKey && !configured) timeline->note("chat configured");
            configured = configured || state.apiKey.has_value();
        });

    launch();
    ASSERT_TRUE(settlesOn(GetParam().stack)) << "shown: " << shownStack();
    uikit::ModelObject::removeChangeObserver(observer);
    chat::Messenger::shared()->setObserver({});

    // The routing answer may repaint the status bar; only the launch's own order matters here.
    auto entries = timeline->entries();
    EXPECT_EQ(
        std::vector<std::string>(entries.begin(), entries.begin() + std::min<std::size_t>(entries.size(), 5)),
        (std::vector<std::string>{"status bar", "chat configured", "window shown", "pool: GetUser",
                                  "backend: mobile state"}));
    EXPECT_EQ(defaults->string("username"), kScenarioUser);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), idToken());
    // The answer is cached for the next routing.
    auto cached = defaults->data("mobilestate");
    ASSERT_TRUE(cached);
    auto state = foundation::KeyedUnarchiver::unarchivedDictionary(*cached);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["survey"]["type"], GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(States, ReturningUserTest,
                         ::testing::Values(StateCase{"onboarding", "SurveyNavController"},
                                           StateCase{"checkin", "CheckInNavController"},
                                           StateCase{"none", "UserHomeNavController"}),
                         [](const auto& info) { return std::string(info.param.type); });

// A legacy account: the welcome screen comes at once, the migrated credentials sign the user in
// behind it, and from then on the user is signed in for pushes too.
TEST_F(ShellScenarioTest, LegacyUserIsMigratedAndThenReachableByPush) {
    defaults->set("username", "jane.legacy");
    server.respond(
        "PATCH", kMigrationPath,
        // Held until the welcome stack was seen, so the migration's login routes on only after it.
        ScriptedResponse::json(200, json{{"username", kScenarioUser}, {"password", kMigratedPassword}}.dump())
            .heldAt("migration"));
    server.respond("GET", kScenarioStatePath, ScriptedResponse::json(200, stateAnswer("none")));
    testing::internal::CaptureStdout();
    launch();

    EXPECT_TRUE(settlesOn("WelcomeNavController"));
    server.release("migration");
    ASSERT_TRUE(settlesOn("UserHomeNavController")) << "shown: " << shownStack();
    const auto console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find(kMigratedPassword), std::string::npos) << "the migrated password is never printed";
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(json::parse(requests[0].body), (json{{"username", "jane.legacy"}}));
    EXPECT_EQ(defaults->string("username"), kScenarioUser);

    UserHomeServiceImpl::sharedInstance()->registerDelegate(home);
    push("show-referral-screen");
    EXPECT_EQ(home->take(), std::vector<std::string>{"code:show-referral-screen"});
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::TAB_REFERRAL);
}

// ---- A signed-out user

TEST_F(ShellScenarioTest, SignedOutUserSeesTheWelcomeCarouselTurnEveryThreeSeconds) {
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    auto welcome = std::dynamic_pointer_cast<WelcomeViewController>(stack()->topViewController());
    ASSERT_TRUE(welcome);
    auto pageControl = welcome->pageControl();
    ASSERT_TRUE(pageControl);
    EXPECT_EQ(pageControl->numberOfPages(), 4);

    struct Turn {
        double at;
        int page;
    };
    std::vector<Turn> turns;
    auto observer = uikit::ModelObject::addChangeObserver(
        [&](const uikit::ModelObject& object, std::string_view property) {
            if (&object == pageControl.get() && property == "currentPage")
                turns.push_back({queue().now(), pageControl->currentPage()});
        });
    queue().advance(15.0);
    uikit::ModelObject::removeChangeObserver(observer);

    ASSERT_EQ(turns.size(), 5u);
    const int expectedPages[] = {1, 2, 3, 0, 1};
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(turns[i].page, expectedPages[i]) << "turn " << i;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(turns[i].at - turns[i - 1].at, 3.0) << "turn " << i;
        }
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// A user the pool remembers but no longer holds a session for taps sign-in: the pool asks the
// application for an interactive sign-in, and the sign-in stack comes up.
TEST_F(ShellScenarioTest, SignInWithoutASessionBringsUpTheSignInStack) {
    seedPoolUser(false);
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    auto welcome = std::dynamic_pointer_cast<WelcomeViewController>(stack()->topViewController());
    ASSERT_TRUE(welcome && welcome->loginButton());

    ASSERT_TRUE(uikit::UserInput::tap(welcome->loginButton()));
    ASSERT_TRUE(settlesOn("SignInNavController")) << "shown: " << shownStack();
    const auto names = events();
    EXPECT_NE(std::find(names.begin(), names.end(), "welcome_click_loggedout"), names.end());
    EXPECT_TRUE(transport->calls("GetUser").empty()) << "no details without a session";
}

// The welcome screen's Sign In and the launch wait on an answer for their next screen, and say so
// (the window holds keys typed meanwhile for that screen): the wait ends as that screen begins to
// come, or, when the pool cannot answer the press, with a refusal, and the welcome screen stays.
// A failed login at launch is no refusal: it brings the first screen, the welcome screen.
struct AwaitCase {
    const char* name;
    bool poolAnswers;
    const char* stack;  // shown once the press's answer has come
};
void PrintTo(const AwaitCase& c, std::ostream* os) {
    *os << c.name;
}
class SignInAwaitTest : public ShellScenarioTest, public ::testing::WithParamInterface<AwaitCase> {
  protected:
    // Runs what is due without moving the clock (the wait's bound does not lapse) until `done`.
    bool answered(const std::function<bool()>& done) {
        for (int i = 0; i < 60000 && !done(); ++i) {
            queue().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

TEST_P(SignInAwaitTest, SignInAwaitsTheScreenItsAnswerBrings) {
    const auto& c = GetParam();
    seedPoolUser(!c.poolAnswers);
    // With a session the pool cannot reach, the launch's login and the press's fail alike.
    if (!c.poolAnswers)
        transport->on("GetUser", [](const json&) {
            return FakeTransport::failure(500, "InternalErrorException", "try later");
        });
    uikit::UIApplication::shared()->launch(delegate);
    EXPECT_TRUE(uikit::isScreenChangeAwaited()) << "the launch screen waits for the first screen";
    queue().advance(AppDelegate::kLaunchWaitSeconds);
    ASSERT_TRUE(answered([] { return !uikit::isScreenChangeAwaited(); }));
    ASSERT_TRUE(settlesOn("WelcomeNavController")) << "shown: " << shownStack();
    EXPECT_EQ(uikit::screenChangeRefusals(), 0u);

    auto welcome = std::dynamic_pointer_cast<WelcomeViewController>(stack()->topViewController());
    ASSERT_TRUE(welcome && welcome->loginButton());
    ASSERT_TRUE(uikit::UserInput::tap(welcome->loginButton()));
    EXPECT_TRUE(uikit::isScreenChangeAwaited());
    ASSERT_TRUE(answered([] { return !uikit::isScreenChangeAwaited(); }));
    EXPECT_EQ(uikit::screenChangeRefusals(), c.poolAnswers ? 0u : 1u);
    EXPECT_TRUE(settlesOn(c.stack)) << "shown: " << shownStack();
}

INSTANTIATE_TEST_SUITE_P(Answers, SignInAwaitTest,
                         ::testing::Values(AwaitCase{"SignInAsked", true, "SignInNavController"},
                                           AwaitCase{"PoolFailed", false, "WelcomeNavController"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Push codes and links

TEST_F(ShellScenarioTest, PushCodesAndLinkWordsReachTheHomeScreenWithTheirTab) {
    arriveHome();
    auto userHome = UserHomeServiceImpl::sharedInstance();

    push("refresh-cards");
    EXPECT_EQ(home->take(), std::vector<std::string>{"code:refresh-cards"});
    EXPECT_EQ(userHome->getTab(), Constants::TAB_HOME);

    push("show-referral-screen");
    EXPECT_EQ(home->take(), std::vector<std::string>{"code:show-referral-screen"});
    EXPECT_EQ(userHome->getTab(), Constants::TAB_REFERRAL);

    ASSERT_TRUE(defaults->object("mobilestate"));
    push("show-survey-checkin");
    EXPECT_TRUE(home->take().empty());
    EXPECT_FALSE(defaults->object("mobilestate")) << "the next routing asks the backend again";

    struct LinkCase {
        const char* word;
        std::int64_t tab;
    };
    for (const auto& c :
         {LinkCase{"home", Constants::TAB_HOME}, LinkCase{"referrals", Constants::TAB_REFERRAL},
          LinkCase{"chat", Constants::SHOW_CHAT}, LinkCase{"budget", Constants::SHOW_BUDGET}}) {
        SCOPED_TRACE(c.word);
        EXPECT_TRUE(open(std::string("goquillmoret://") + c.word));
        EXPECT_EQ(home->take(), std::vector<std::string>{"tab:" + std::to_string(c.tab)});
        EXPECT_EQ(userHome->getTab(), c.tab);
    }

    // A universal link carrying a deep link takes the same road.
    uikit::NSUserActivity activity;
    activity.webpageURL =
        foundation::URL::parse("https://links.quillmoret.example/?link=https%3A%2F%2F" +
                               PushNotificationServiceImpl::expectedHost() + "%2Freferrals");
    EXPECT_TRUE(uikit::UIApplication::shared()->receiveUserActivity(activity));
    queue().runUntilIdle();
    EXPECT_EQ(home->take(), std::vector<std::string>{"tab:1"});
    EXPECT_EQ(shownStack(), "UserHomeNavController");
}

TEST_F(ShellScenarioTest, PushCodesAndLinksDoNothingWhileSignedOut) {
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    UserHomeServiceImpl::sharedInstance()->registerDelegate(home);
    defaults->set("mobilestate", foundation::Data{1, 2, 3});
    const auto eventsBefore = events().size();

    for (const auto* code : {"refresh-cards", "show-referral-screen", "show-survey-checkin"}) push(code);
    for (const auto* word : {"home", "referrals", "chat", "budget"}) {
        EXPECT_TRUE(open(std::string("goquillmoret://") + word)) << "the link is still the app's own";
    }

    EXPECT_TRUE(home->take().empty());
    EXPECT_EQ(UserHomeServiceImpl::sharedInstance()->getTab(), Constants::TAB_HOME);
    EXPECT_TRUE(defaults->object("mobilestate"));
    EXPECT_EQ(events().size(), eventsBefore);
    EXPECT_EQ(shownStack(), "WelcomeNavController");
}

}  // namespace
