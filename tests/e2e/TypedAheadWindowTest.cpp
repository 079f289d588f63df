// Keys typed ahead of a screen that comes only with an answer: Return on Sign In, then at once Tab
// and a phone number, reach the sign-in screen's field; keys typed while the launch screen waits
// reach the first screen; when the answer refuses, the keys typed after the press go nowhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Config.h"
#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPoolFixture.h"

namespace {

using e2e::LocalServers;
using e2e::WindowSession;
using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr const char* kPhone = "5550100001";
// The sign-in screen's field once the phone number is typed into it.
constexpr const char* kTypedPhone = "+1 (555) 010-0001";
// The pool's answers to a session refresh wait here until the test lets them go.
constexpr const char* kRefreshGate = "refresh";

// The window shows the screen `name` with the control `focused` focused (and, when given, holding
// `text`).
::testing::AssertionResult shows(WindowSession& session, const std::string& screen, const std::string& role,
                                 const std::string& focused, const std::string& text = {}) {
    json control = {{"role", role}, {"name", focused}, {"states", {"focused"}}};
    if (!text.empty()) control["text"] = text;
    const json expected = json::array({{{"role", "frame"}, {"name", "Quillmoret \u2014 " + screen}}, control});
    const auto differs = session.waitForAccessible(expected.dump());
    if (!differs.empty()) return ::testing::AssertionFailure() << differs;
    return ::testing::AssertionSuccess();
}

// The sign-in screen, the phone number typed into its field.
::testing::AssertionResult signInHoldsThePhone(WindowSession& session, const std::string& shot) {
    auto shown = shows(session, "Sign in", "text", "Mobile number", kTypedPhone);
    session.screenshot(shot);
    return shown;
}

// No session is stored: Sign In's next screen waits only on the pool's worker, which looks for one.
TEST(TypedAheadWindow, KeysTypedAfterTheKeyThatPressedSignInReachTheSignInScreen) {
    LocalServers servers("onboarding");
    WindowSession session;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "ahead-0-welcome")) << session.output();
    session.click(187, 562);  // Sign In
    ASSERT_TRUE(LocalServers::waitForSignInScreen(session, "ahead-1-signin")) << session.output();
    // Return on Back, and at once Return (Sign In, the welcome screen's first control, once it has
    // come back), Tab (the sign-in screen's Back to its field) and the number.
    session.key("Return");
    session.key("Return");
    session.key("Tab");
    session.type(kPhone);
    EXPECT_TRUE(signInHoldsThePhone(session, "ahead-2-typed")) << session.output();
}

// A person the pool still holds, whose tokens need a refresh: the launch waits on the pool's answer
// with its spinner, and so does the welcome screen's Sign In once the launch has ended there.
class HeldRefreshWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The stored session's identity token is about to lapse: it is refreshed before it is used.
        const auto soon = std::chrono::system_clock::now() + std::chrono::seconds(20);
        std::filesystem::create_directories(session.dataFolder());
        userpool::SessionStore store(session.dataFolder() / "userpool-sessions.json");
        const auto& pool = Config::CognitoIdentityUserPoolAppClientId();
        store.setSession(pool, LocalServers::kUsername,
                         {userpooltest::makeToken(LocalServers::kUsername, soon, "id-ahead"),
                          userpooltest::makeToken(LocalServers::kUsername, soon, "access-ahead"), "refresh-ahead", soon});
        store.setLastKnownUsername(pool, LocalServers::kUsername);
        servers.pool.handle("POST", "/", [this](const RecordedRequest& request) {
            if (LocalServers::operationOf(request) != "InitiateAuth")
                return ScriptedResponse::json(400, R"({"__type":"InvalidParameterException","message":"not scripted"})");
            const int refresh = ++refreshes;
            return refresh <= firstHeld ? refused() : answer().heldAt(kRefreshGate + std::to_string(refresh));
        });
    }

    // The pool cannot answer now: the session stays, and the welcome screen shows.
    static ScriptedResponse refused() {
        return ScriptedResponse::json(500, R"({"__type":"InternalErrorException","message":"try later"})");
    }
    // The refresh token is no longer good: the pool asks for a sign-in, and the sign-in screen opens.
    static ScriptedResponse expired() {
        return ScriptedResponse::json(400, R"({"__type":"NotAuthorizedException","message":"Refresh Token has expired"})");
    }
    bool waitForRefresh(int number) {
        return servers.pool.waitForHeld(kRefreshGate + std::to_string(number), 1, 120);
    }

    LocalServers servers{"onboarding"};
    WindowSession session;
    std::atomic<int> refreshes{0};
    int firstHeld = 0;  // the refreshes before it are refused at once
    std::function<ScriptedResponse()> answer = expired;
};

TEST_F(HeldRefreshWindowTest, KeysTypedWhileTheLaunchScreenWaitsReachTheFirstScreen) {
    session.launch();
    // The first Tab may come during the launch's own wait or while the pool's answer is held: it
    // waits for the first screen either way.
    session.key("Tab");
    ASSERT_TRUE(waitForRefresh(1)) << session.output();
    session.type(kPhone);
    servers.pool.release(std::string(kRefreshGate) + "1");
    EXPECT_TRUE(signInHoldsThePhone(session, "ahead-launch")) << session.output();
}

TEST_F(HeldRefreshWindowTest, KeysTypedAfterSignInWaitForThePoolAndGoNowhereWhenItRefuses) {
    struct Case {
        const char* name;
        std::function<ScriptedResponse()> answer;
        bool signInOpens;
    };
    // A refusal keeps the session; an expired refresh token ends it (and the pool is asked no more).
    const Case cases[] = {{"refused", refused, false}, {"expired", expired, true}};
    firstHeld = 1;  // the launch's refresh fails: the welcome screen shows, the session kept
    session.launch();
    int refresh = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++refresh;
        answer = c.answer;
        const std::string shot = std::string("ahead-held-") + c.name;
        ASSERT_TRUE(LocalServers::waitForWelcome(session, shot + "-0-welcome")) << session.output();
        ASSERT_TRUE(session.waitForFocus("^Sign In$"));
        // Return presses Sign In; Tab would go on to Register, and the second Return press it.
        session.key("Return");
        session.key("Tab");
        session.type(kPhone);
        session.key("Return");
        ASSERT_TRUE(waitForRefresh(refresh)) << session.output();
        servers.pool.release(kRefreshGate + std::to_string(refresh));
        if (c.signInOpens) {
            EXPECT_TRUE(signInHoldsThePhone(session, shot + "-1-signin")) << session.output();
            continue;
        }
        // The welcome screen stays what the person has, its first control focused: the keys typed
        // after the press neither moved the focus to Register nor pressed it.
        ASSERT_TRUE(LocalServers::waitForWelcome(session, shot + "-1-welcome")) << session.output();
        ASSERT_TRUE(session.waitUntilStill(shot + "-2-still"));
        EXPECT_TRUE(shows(session, "Welcome", "push button", "Sign In")) << session.output();
    }
}

}  // namespace
