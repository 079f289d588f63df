/*
 * Launches the whole application in each fixture test and checks where the splash screen sends the
 * user. Pool answers come from a fake transport and backend answers from a test server, so a test
 * seeds the user and scripts its answers before launch(), which sets the login or migration going.
 * settlesOn() then waits for the expected stack, after which the recorded events, the stored user
 * name and the requests show which road was taken. A separate table test covers the rule that
 * tells a legacy name from a phone user name, on which the choice between login and migration
 * rests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <jwt/jwt.hpp>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/uikit/UINavigationController.h"
#include "platform/userpool/FakeTransport.h"
#include "shell/SplashViewController.h"
#include "support/AppLaunchFixture.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;
using uikit::UINavigationController;
using userpooltest::FakeTransport;

// Ten decimal digits, so this name does not count as legacy and leads to a login, not a migration.
constexpr const char* kSplashUser = "5551230001";
// The one password the fake InitiateAuth accepts; a scripted migration answer has to carry it for
// the login that follows to succeed.
constexpr const char* kSplashMigratedPassword = "Migrated-Pass-1";
constexpr const char* kSplashStatePath = "/v1/client/mobilestate";
constexpr const char* kSplashMigrationPath = "/v1/login";

// An identity token as the pool issues them, readable by the client; the signature is never checked.
std::string idToken(const std::string& username) {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username)
        .add_claim("custom:fetchState", "0")
        .add_claim("token_use", "id")
        .add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1));
    // signature() returns the complete encoded token, header and claims included, not just its
    // last part.
    return token.signature();
}

TEST(SplashLegacyNameTest, OnlyTenDecimalDigitsAreAPhoneUserName) {
    struct Case {
        const char* name;
        bool legacy;
    };
    // The rule counts characters, not bytes: in UTF-8 the ten Arabic-Indic digits take 20 bytes
    // and the ten full-width ones 30, yet both are phone names. Length alone is not enough either,
    // since "555 123 00" also has ten characters but is legacy. The empty name counts as legacy
    // too.
    const Case cases[] = {
        {"5551230001", false},
        {"\u0665\u0665\u0665\u0661\u0662\u0663\u0660\u0660\u0660\u0661", false},  // Arabic-Indic digits
        {"\uff15\uff15\uff15\uff11\uff12\uff13\uff10\uff10\uff10\uff11", false},  // full-width digits
        {"555123000", true},
        {"55512300011", true},
        {"555123000a", true},
        {"555 123 00", true},
        {"555-123-00", true},
        {"", true},
        {"jsmith", true},
        {"555123000\u00b2", true},  // a superscript two is a digit, not a decimal digit
        {"555123000"
         "0\u0301",
         true},  // ten characters, one of them a digit with a combining accent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplashViewController::isLegacyUserName(c.name), c.legacy);
    }
}

// The whole launch road: the shell's storyboard, the application delegate, a user pool on a fake
// transport and the backend on a test server, with in-memory defaults and the manual clock; the
// stacks the mobile state routes to belong to later subsystems and are stand-ins.
class SplashScreenTest : public testsupport::AppLaunchTest {
  protected:
    // Sets default answers for a pool that knows the user. A test that needs another answer calls
    // on() again for the same operation before launch(), as the refused login does.
    void SetUp() override {
        AppLaunchTest::SetUp();
        registerStandInStacks(
            {"UserHomeNavController", "SurveyNavController", "CheckInNavController", "SignInNavController"});
        transport->on("GetUser", [](const json&) {
            return FakeTransport::ok({{"Username", kSplashUser}, {"UserAttributes", json::array()}});
        });
        transport->on("InitiateAuth", [](const json& body) {
            // A missing PASSWORD reads as "" and is refused like a wrong one. The user name is not
            // looked at here, so the migration test checks it in the recorded call.
            if (body.at("AuthParameters").value("PASSWORD", "") != kSplashMigratedPassword) {
                return FakeTransport::failure(400, "NotAuthorizedException",
                                              "Incorrect username or password.");
            }
            return FakeTransport::ok({{"AuthenticationResult",
                                       {{"IdToken", idToken(kSplashUser)},
                                        {"AccessToken", "access-2"},
                                        {"RefreshToken", "refresh-2"},
                                        {"ExpiresIn", 3600}}},
                                      {"ChallengeParameters", json::object()}});
        });
    }

    // A user whose session the pool keeps from an earlier run.
    void seedSignedInUser() { seedSession(kSplashUser, seededToken); }

    // The launch road's own events, in order, without the build's prefix.
    static std::vector<std::string> roadEvents() {
        // Only these names are compared, so other events of the launch cannot upset the exact
        // lists in the tests. Order and repeats are kept: an event sent twice, or one such as
        // "opened_with_notif" that no list expects, fails the comparison.
        static const std::set<std::string> road{
            "auto_login",         "get_new_user_and_pwd", "login",
            "user_authenticated", "fetch_mobile_state",   "survey_completed",
            "fetch_state_failed", "opened_with_notif"};
        std::vector<std::string> names;
        for (auto& name : events()) {
            if (road.count(name)) names.push_back(std::move(name));
        }
        return names;
    }

    // Made once per test, because the expiry claim depends on the current time and a second call
    // could give a different string. The routing test compares the Authorization header with
    // exactly this token.
    const std::string seededToken = idToken(kSplashUser);
};

// With neither a pool session nor a stored name there is nobody to log in or migrate, so no event,
// pool call or backend request may occur.
TEST_F(SplashScreenTest, AnyoneWhomThePoolDoesNotHoldGoesToWelcome) {
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    EXPECT_TRUE(roadEvents().empty());
    EXPECT_TRUE(transport->calls("GetUser").empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// A returning user the pool still holds is logged in and routed by the backend's mobile state.
struct RouteCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    ScriptedResponse answer;
    std::string stack;
    // The exact result expected from roadEvents(), in order.
    std::vector<std::string> events;
};

class SplashRoutingTest : public SplashScreenTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SplashRoutingTest, SignedInUserIsLoggedInAndRoutedByMobileState) {
    seedSignedInUser();
    server.respond("GET", kSplashStatePath, GetParam().answer);
    launch();

    // The splash is examined before settlesOn() lets the road run on to the next stack. The shared
    // pointer keeps the screen alive, so its spinner can be checked again after it has been
    // replaced.
    auto splashStack = std::dynamic_pointer_cast<UINavigationController>(root()->current());
    ASSERT_NE(splashStack, nullptr);
    auto screen = std::dynamic_pointer_cast<SplashViewController>(splashStack->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(splashStack->isNavigationBarHidden());
    EXPECT_TRUE(screen->activityIndicator()->isAnimating())
        << "the spinner turns while the user is logged in";

    ASSERT_TRUE(settlesOn(GetParam().stack)) << "shown: " << shownStack();
    EXPECT_EQ(roadEvents(), GetParam().events);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->activityIndicator()->isHidden());
    // Holds for the backend failure as well: the name is stored once the pool has confirmed the
    // user, even if the road then ends on the welcome screen.
    EXPECT_EQ(defaults->string(SplashViewController::kUsernameKey), kSplashUser);

    const auto requests = server.requests();
    // One request means that the mobile state is asked once, with no migration before it and no
    // retry after a 500. The header carries the bare token, without a scheme word in front.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), seededToken);
}

// The events when a survey is due. An answer of "none" adds "survey_completed", and a failed
// request adds "fetch_state_failed".
const std::vector<std::string> kRouted{"auto_login", "user_authenticated", "fetch_mobile_state"};

INSTANTIATE_TEST_SUITE_P(
    States, SplashRoutingTest,
    ::testing::Values(
        RouteCase{"onboarding",
                  ScriptedResponse::json(200, R"({"survey":{"type":"onboarding","questionIds":["q1"]}})"),
                  "SurveyNavController", kRouted},
        RouteCase{"checkin", ScriptedResponse::json(200, R"({"survey":{"type":"checkin"}})"),
                  "CheckInNavController", kRouted},
        RouteCase{"none",
                  ScriptedResponse::json(200, R"({"survey":{"type":"none"}})"),
                  "UserHomeNavController",
                  {"auto_login", "user_authenticated", "fetch_mobile_state", "survey_completed"}},
        // A backend failure must not send a user who may still owe the survey to the home screen.
        RouteCase{"backendFailure",
                  ScriptedResponse::json(500, R"({"message":"down"})"),
                  "WelcomeNavController",
                  {"auto_login", "user_authenticated", "fetch_mobile_state", "fetch_state_failed"}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The session is there, but the pool refuses the user's details. The road stops after
// "auto_login": no name is stored and the backend is never asked for the state.
TEST_F(SplashScreenTest, ARefusedAutomaticLoginEndsOnWelcome) {
    seedSignedInUser();
    transport->on("GetUser", [](const json&) {
        return FakeTransport::failure(400, "UserNotFoundException", "User does not exist.");
    });
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    EXPECT_EQ(roadEvents(), (std::vector<std::string>{"auto_login"}));
    EXPECT_FALSE(defaults->object(SplashViewController::kUsernameKey).has_value());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SplashScreenTest, ALegacyNameIsMigratedBehindTheWelcomeScreenAndThenRouted) {
    defaults->set(SplashViewController::kUsernameKey, "jsmith");
    server.respond(
        "PATCH", kSplashMigrationPath,
        // Held until the welcome stack was seen, so the migration's login routes on only after it.
        ScriptedResponse::json(200, json{{"username", kSplashUser}, {"password", kSplashMigratedPassword}}.dump())
            .heldAt("migration"));
    // Scripted before the launch because the login runs straight on to this request once the
    // migration answer is released.
    server.respond("GET", kSplashStatePath, ScriptedResponse::json(200, R"({"survey":{"type":"none"}})"));
    launch();

    ASSERT_TRUE(settlesOn("WelcomeNavController")) << "the welcome screen comes while the migration is asked";
    server.release("migration");
    ASSERT_TRUE(settlesOn("UserHomeNavController")) << "shown: " << shownStack();
    EXPECT_EQ(roadEvents(), (std::vector<std::string>{"get_new_user_and_pwd", "login", "user_authenticated",
                                                      "fetch_mobile_state", "survey_completed"}));

    const auto requests = server.requests();
    // Guards the indexing below; the mobile state request may already have followed the migration,
    // so the count is not fixed.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(json::parse(requests[0].body), (json{{"username", "jsmith"}}));
    EXPECT_EQ(defaults->string(SplashViewController::kUsernameKey), kSplashUser)
        << "the new name replaces the legacy one";
    // Exactly one sign-in, made with the new name from the migration answer and not with "jsmith".
    const auto signIns = transport->calls("InitiateAuth");
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].body.at("AuthParameters").at("USERNAME"), kSplashUser);
}

// What is written to the standard output while it lives, from any thread, for a test to wait on.
class ConsoleWatch : public std::streambuf {
  public:
    // Takes over the buffer of std::cout, so output is collected here and does not reach the
    // console until the destructor puts the former buffer back.
    ConsoleWatch() : previous_(std::cout.rdbuf(this)) {}
    ~ConsoleWatch() override { std::cout.rdbuf(previous_); }
    bool says(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return written_.find(text) != std::string::npos;
    }

  protected:
    // No put area is set, so single characters arrive here one by one; eof carries no character
    // and stores nothing.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            written_.push_back(static_cast<char>(c));
        }
        return c;
    }
    // Appends a whole piece under one lock, so characters from another thread cannot land inside
    // it. A message written in several pieces is still found, since says() searches the joined
    // text.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        written_.append(text, static_cast<std::size_t>(count));
        return count;
    }

  private:
    // Borrowed, not owned; kept only to be restored.
    std::streambuf* previous_;
    mutable std::mutex mutex_;
    // Never cleared, so once says() has found a text it goes on finding it.
    std::string written_;
};

TEST_F(SplashScreenTest, AFailedMigrationLeavesWelcomeAndTheLegacyNameForNextTime) {
    defaults->set(SplashViewController::kUsernameKey, "jsmith");
    server.respond("PATCH", kSplashMigrationPath, ScriptedResponse::json(503, R"({"message":"unavailable"})"));
    // In place before the launch, so that the refusal message cannot be missed.
    ConsoleWatch console;
    launch();
    ASSERT_TRUE(settlesOn("WelcomeNavController"));
    // This shows only that the request has arrived, not that its answer has been dealt with, hence
    // the wait on the console below.
    ASSERT_TRUE(server.waitForRequests(1, 60.0));
    // The answer has been handled once the console says it was refused (the time is a hang guard).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each round moves the manual clock by 0.05 seconds for queued work and sleeps 5 real
    // milliseconds for the worker threads. The deadline uses real time, since the manual clock
    // moves only when told to.
    while (!console.says("the migration request answered with status 503") && std::chrono::steady_clock::now() < deadline) {
        queue().advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Tells a message that was seen from a loop that ran out of time.
    ASSERT_TRUE(console.says("the migration request answered with status 503"));

    // Checked only after the refusal was handled; earlier, these would hold even if the failure
    // later changed the screen or the name. The kept "jsmith" is still a legacy name, so the next
    // launch can ask for the migration again.
    EXPECT_EQ(shownStack(), "WelcomeNavController");
    EXPECT_EQ(roadEvents(), (std::vector<std::string>{"get_new_user_and_pwd"}));
    EXPECT_EQ(defaults->string(SplashViewController::kUsernameKey), "jsmith");
    EXPECT_TRUE(transport->calls("InitiateAuth").empty());
}

}  // namespace
