// Signing in through the window as a person would: the phone number typed with the keyboard (a
// letter outside ASCII and a backspace among the digits), the code typed into the code boxes. The
// registration form's terms of service, when the backend does not answer and once it does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/TermsViewController.h"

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

// A wrong code's message is said on the first box once the focus is back on it, as a change of
// its description for a moment: the box has its own (none) again at once, so that a screen reader
// that reads the box late (maybe at an old focus event of it, from before the code was typed)
// never reads the message with it, and one that has come to the box hears the change once. The
// window here plays its fades slower than the program's screens change, so the focus goes back
// while the box that said "Signing in" still fades out.
TEST(SignInWindow, AWrongCodeIsInTheFirstBoxsNameWhileTheFocusIsBackOnIt) {
    LocalServers servers("wrongcode");
    WindowSession session;
    session.addEnvironment("GTK_SLOWDOWN=8");
    session.launch();
    ASSERT_TRUE(session.recordFocusMoves());
    LocalServers::signIn(session, "wrongcode", LocalServers::kUsername, [] { return "111111"; });
    if (HasFatalFailure()) return;
    const std::string box = "Digit 1 of 6";
    const std::string message = ConfirmSignInViewController::kConfirmFailedMessage;
    const std::string named = "named\ttext\t" + box + ", " + message + "\n";
    ASSERT_TRUE(WindowSession::waitUntil([&] { return session.focusMovesSince(0).find(named) != std::string::npos; }, 120))
        << session.focusMovesSince(0) << session.output();
    std::string moves = session.focusMovesSince(0);
    const auto given = moves.rfind(named);
    const auto focused = moves.rfind("focused\ttext\t" + box + "\n", given);
    ASSERT_NE(focused, std::string::npos) << moves;
    // Nothing flashed on the box as well: the message is said once.
    EXPECT_EQ(moves.find("described\t" + box + "\t" + message, focused), std::string::npos) << moves;
    const json back = {{{"name", box + ", " + message}, {"states", {"focused"}}}};
    EXPECT_EQ(session.waitForAccessible(back.dump()), "") << moves;
    // Tab: the box has its own name back, once the focus has gone on.
    session.key("Tab");
    const std::string ownBack = "named\ttext\t" + box + "\n";
    ASSERT_TRUE(WindowSession::waitUntil([&] { return session.focusMovesSince(given).find(ownBack) != std::string::npos; }, 120))
        << session.focusMovesSince(0);
    moves = session.focusMovesSince(given);
    EXPECT_LT(moves.find("focused\ttext\tDigit 2 of 6\n"), moves.find(ownBack)) << moves;
}

// The terms do not come while the backend is down: the screen stops its spinner and says so, and
// its Try again brings the terms once the backend is back.
TEST(SignInWindow, TheTermsSayWhenTheyCannotBeLoadedAndTryAgainBringsThem) {
    LocalServers servers("onboarding");
    // The backend drops each request for the terms unanswered until it is back.
    auto back = std::make_shared<std::atomic<bool>>(false);
    // The terms are a document, not an app: none of its own scripts may run in the view.
    const std::string page =
        "<html><body><h1>Terms of Service</h1><p>Be kind to your budget.</p>"
        "<script>document.body.insertAdjacentHTML('beforeend', '<p>A script ran</p>')</script>"
        "<img src=\"missing.png\" alt=\"\" onerror=\"document.body.insertAdjacentHTML('beforeend', '<p>A handler ran</p>')\">"
        "<p><a href=\"javascript:document.body.insertAdjacentHTML('beforeend', '<p>A link ran</p>')\">Read more</a></p>"
        "</body></html>";
    servers.backend.handle("GET", "/v1/terms", [back, page](const testsupport::RecordedRequest&) {
        return *back ? testsupport::ScriptedResponse(200, {{"Content-Type", "text/html"}}, page)
                     : testsupport::ScriptedResponse::reset();
    });
    WindowSession session;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "terms-0-welcome")) << session.output();
    session.click(187, 617);  // Register
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return LocalServers::fieldBottoms(e2e::Screenshot(session.screenshot("terms-1-form"))).size() == 4; }, 120))
        << session.output();
    ASSERT_TRUE(session.waitUntilStill("terms-2-form"));
    session.click(187, 617);  // the form's Terms of Service link, where Register was

    const json failed = {{{"role", "label"}, {"name", TermsViewController::kUnreachableText}, {"states", {"visible"}}},
                         {{"role", "push button"}, {"name", "Try again"}, {"states", {"visible", "sensitive"}}}};
    ASSERT_EQ(session.waitForAccessible(failed.dump()), "") << session.output();
    ASSERT_TRUE(session.waitUntilStill("terms-3-failed"));

    const auto asked = servers.backendRequests("/v1/terms").size();
    *back = true;
    session.click(187, 64 + 204 + 18);  // Try again, under the failure text
    const json shown = {{{"role", "label"}, {"name", TermsViewController::kUnreachableText}, {"absent", true}},
                        {{"role", "push button"}, {"name", "Try again"}, {"absent", true}}};
    EXPECT_EQ(session.waitForAccessible(shown.dump()), "") << session.output();
    // A screen reader finds the page's heading and text inside the web view that shows them, and
    // nothing a script of the page would have written.
    const auto inPage = [](const std::string& role, const std::string& name) {
        return json{{"role", role}, {"name", name}, {"within", "Web page"}};
    };
    // The window is named after the terms, which cover the form.
    json listed = json::array({{{"audit", true}}, {{"role", "frame"}, {"name", "Quillmoret \u2014 Terms of service"}},
                               inPage("heading", "Terms of Service"),
                               inPage("label", "Be kind to your budget.")});
    for (const auto* ran : {"A script ran", "A handler ran", "A link ran"})
        listed.push_back({{"role", "label"}, {"name", ran}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(listed.dump()), "") << session.output();
    // The page's heading and text, dark on the web view's white.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return e2e::Screenshot(session.screenshot("terms-4-shown")).darkPixels(0, 70, 375, 120) > 200; }, 120));
    session.waitUntilStill("terms-5-shown");
    EXPECT_EQ(servers.backendRequests("/v1/terms").size(), asked + 1) << "Try again asked once more";
}

}  // namespace
