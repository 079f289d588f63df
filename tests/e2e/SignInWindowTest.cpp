// Signing in through the window as a person would: the phone number typed with the keyboard (a
// letter outside ASCII and a backspace among the digits), the code typed into the code boxes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::LocalServers;
using e2e::WindowSession;
using nlohmann::json;

TEST(SignInWindow, TheTypedPhoneAndCodeSignInAndTheRoutingAsksWithTheIdentityToken) {
    LocalServers servers("onboarding");
    WindowSession session;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "signin-0-welcome")) << session.output();
    session.click(187, 562);
    // The sign-in screen: its phone field sits under the screen's text.
    ASSERT_TRUE(LocalServers::waitForSignInScreen(session, "signin-1-screen"));
    session.click(187, 246);
    // The phone field takes digits only: the "é" is refused, the backspace takes the 7 back.
    session.type("555é1234567");
    session.key("BackSpace");
    session.type("8");
    session.screenshot("signin-2-typed");
    session.click(187, 342);

    auto forgot = [&] {
        for (const auto& r : servers.pool.requests())
            if (LocalServers::operationOf(r) == "ForgotPassword") return json::parse(r.body, nullptr, false);
        return json();
    };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !forgot().is_null(); }, 120)) << session.output();
    EXPECT_EQ(forgot().value("Username", ""), LocalServers::kUsername);

    // The code screen focuses its first box; each digit moves on to the next.
    ASSERT_TRUE(LocalServers::waitForCodeScreen(session, "signin-3-code"));
    session.type("123456");
    session.screenshot("signin-4-code-typed");

    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return !servers.backendRequests("/v1/client/mobilestate").empty(); }, 120))
        << session.output();
    EXPECT_EQ(servers.backendRequests("/v1/client/mobilestate").front().header("Authorization").value_or(""),
              servers.idToken);
    session.screenshot("signin-5-routed");
}

}  // namespace
