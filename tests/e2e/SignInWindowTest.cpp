// Signing in through the window as a person would: the phone number typed with the keyboard (a
// letter outside ASCII and a backspace among the digits), the code typed into the code boxes. The
// dev build talks to the user pool at 127.0.0.1:9229 and the backend at 127.0.0.1:8480; both are
// played by test servers here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/WindowSession.h"
#include "platform/userpool/UserPoolFixture.h"
#include "support/TestHttpServer.h"

namespace {

using e2e::Screenshot;
using e2e::WindowSession;
using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::TestHttpServer;

constexpr int kPoolPort = 9229;
constexpr int kBackendPort = 8480;

std::string operationOf(const RecordedRequest& request) {
    const auto target = request.header("X-Amz-Target").value_or("");
    return target.substr(target.find('.') + 1);
}

TEST(SignInWindow, TheTypedPhoneAndCodeSignInAndTheRoutingAsksWithTheIdentityToken) {
    const std::string idToken = userpooltest::makeToken(
        "5551234568", std::chrono::system_clock::now() + std::chrono::hours(1), "id-e2e");
    TestHttpServer pool(kPoolPort);
    pool.handle("POST", "/", [&](const RecordedRequest& request) {
        const auto op = operationOf(request);
        if (op == "ForgotPassword")
            return ScriptedResponse::json(
                200, R"({"CodeDeliveryDetails":{"AttributeName":"phone_number","DeliveryMedium":"SMS","Destination":"+*******4568"}})");
        if (op == "ConfirmForgotPassword") return ScriptedResponse::json(200, "{}");
        if (op == "InitiateAuth") {
            const auto access = userpooltest::makeToken(
                "5551234568", std::chrono::system_clock::now() + std::chrono::hours(1), "access-e2e");
            return ScriptedResponse::json(
                200, json{{"AuthenticationResult",
                           {{"IdToken", idToken}, {"AccessToken", access}, {"RefreshToken", "refresh-e2e"},
                            {"ExpiresIn", 3600}, {"TokenType", "Bearer"}}}}
                         .dump());
        }
        if (op == "GetUser")
            return ScriptedResponse::json(
                200, R"({"Username":"5551234568","UserAttributes":[{"Name":"phone_number","Value":"+15551234568"}]})");
        return ScriptedResponse::json(400, R"({"__type":"InvalidParameterException","message":"not scripted"})");
    });
    TestHttpServer backend(kBackendPort);
    backend.respond("GET", "/v1/client/mobilestate",
                    ScriptedResponse::json(200, R"({"survey":{"type":"complete","questionIds":[]}})"));

    WindowSession session;
    session.launch();
    // Sign In on the welcome screen, once it shows.
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot shot(session.screenshot("signin-0-welcome"));
            const int dark = shot.darkPixels(0, 110, 375, 100);
            return dark > 300 && dark < 10000;
        },
        60))
        << session.output();
    session.click(187, 562);
    // The sign-in screen: its phone field sits under the bar and the screen's text.
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot shot(session.screenshot("signin-1-screen"));
            const int dark = shot.darkPixels(24, 250, 300, 40);
            return dark > 50 && dark < 4000;
        },
        20));
    session.click(187, 310);
    // The phone field takes digits only: the "é" is refused, the backspace takes the 7 back.
    session.type("555é1234567");
    session.key("BackSpace");
    session.type("8");
    const Screenshot typed(session.screenshot("signin-2-typed"));
    session.click(187, 406);

    auto forgot = [&] {
        for (const auto& r : pool.requests())
            if (operationOf(r) == "ForgotPassword") return json::parse(r.body, nullptr, false);
        return json();
    };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !forgot().is_null(); }, 20)) << session.output();
    EXPECT_EQ(forgot().value("Username", ""), "5551234568");

    // The code screen focuses its first box; each digit moves on to the next.
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return !Screenshot(session.screenshot("signin-3-code")).sameAs(typed, 0, 140, 375, 120); }, 20));
    session.type("123456");
    session.screenshot("signin-4-code-typed");

    ASSERT_TRUE(WindowSession::waitUntil([&] { return backend.requestCount() > 0; }, 30))
        << session.output() << "\npool saw " << pool.requestCount() << " requests";
    const auto state = backend.requests().front();
    EXPECT_EQ(state.path, "/v1/client/mobilestate");
    EXPECT_EQ(state.header("Authorization").value_or(""), idToken);
    session.screenshot("signin-5-routed");
}

}  // namespace
