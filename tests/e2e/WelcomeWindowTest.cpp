// The program in its window, signed out: the welcome screen with its turning carousel, and links
// handed over by a second invocation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::Screenshot;
using e2e::WindowSession;

// The carousel's text band, in window points.
constexpr int kTextTop = 110, kTextHeight = 100;

// Lines of dark text on a light screen: some dark pixels in the band, most of it light, and the
// smoothed edges of drawn text (a screen not drawn yet is one flat colour).
bool showsText(const Screenshot& shot) {
    const int dark = shot.darkPixels(0, kTextTop, 375, kTextHeight);
    return dark > 300 && dark < 375 * kTextHeight / 3 && shot.colourCount() > 20;
}

TEST(WelcomeWindow, ASignedOutLaunchShowsTheWelcomeScreenWithTheTurningCarousel) {
    WindowSession session;
    session.launch();
    // The splash screen hands over to the welcome screen once the launch wait is over.
    std::unique_ptr<Screenshot> first;
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            first = std::make_unique<Screenshot>(session.screenshot("welcome"));
            return showsText(*first);
        },
        120))
        << session.output();
    EXPECT_EQ(first->width(), 375);
    EXPECT_EQ(first->height(), 667);

    // The carousel turns by itself every few seconds.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot later(session.screenshot("welcome-turned"));
            return !later.sameAs(*first, 0, kTextTop, 375, kTextHeight) && showsText(later);
        },
        120));
}

TEST(WelcomeWindow, ALargerWindowShowsThePhoneScreenInItsMiddle) {
    WindowSession session;
    session.launch();
    constexpr int kButtonsTop = 520;
    std::unique_ptr<Screenshot> small;
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            small = std::make_unique<Screenshot>(session.screenshot("centred-0-window"));
            // The welcome screen fades in over the launch screen: its buttons reach their own
            // tint only when the fade is over, and only then is the picture the one to compare.
            return showsText(*small) && small->pixelsOf(0x00, 0x66, 0xCC, 0, kButtonsTop, 375, 667 - kButtonsTop, 0) > 0;
        },
        120))
        << session.output();
    // The display is 480 by 720: the screen moves by half the room it gains, at the same scale.
    // (The welcome screen's buttons stand still; the carousel above them turns.)
    session.resizeWindow(480, 720);
    constexpr int kDx = (480 - 375) / 2, kDy = (720 - 667) / 2;
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot large(session.screenshotDisplay("centred-1-display"));
            return large.sameAs(*small, kDx, kButtonsTop + kDy, 375, 667 - kButtonsTop, kDx, kDy);
        },
        120))
        << "the welcome screen's buttons show centred in the larger window";
}

TEST(WelcomeWindow, ALinkFromASecondInvocationReachesTheRunningInstance) {
    WindowSession session;
    session.launch();
    EXPECT_EQ(session.invokeAgain({"goquillmoret://referrals"}), 0);
    EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"refresh-cards"})"}), 0);
    // The running instance took both; the push reaches the application's handler.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return session.output().find("userInfo: refresh-cards") != std::string::npos; }, 120))
        << session.output();
    EXPECT_NE(session.invokeAgain({"--push", "not json"}), -1);
    // Links the program handles, whether or not it knows their word: taken, and the invoker ends well.
    for (const char* link : {"goquillmoret://no-such-word", "https://dev.links.quillmoret.example/referrals"})
        EXPECT_EQ(session.invokeAgain({link}), 0) << link << "\n" << session.invocationOutput();
}

// A push or link that cannot be read never reaches the application and never ends it: the invoker
// says why and fails, and the window, not active, goes on to take the next push. (A push whose alert
// title was a number used to end the program where it made the desktop notification.)
TEST(WelcomeWindow, AnUnreadablePushOrLinkIsRefusedToItsInvoker) {
    WindowSession session;
    session.launch();
    // An inactive window shows pushes as desktop notifications: the push's texts are read there.
    session.focusDesktop();
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::string padded = R"({"code":"refused","pad":")" + std::string(5000, 'x') + R"("})";
    const std::vector<std::string> many(1000, "goquillmoret://home");
    const Case cases[] = {
        {{"--push", R"({"code":"refused","aps":{"alert":{"title":5,"body":"x"}}})"}, R"(alert's "title" is not a text)"},
        {{"--push", R"({"code":"refused","aps":{"alert":{"title":"t","body":null}}})"}, R"(alert's "body" is not a text)"},
        {{"--push", R"({"code":"refused","aps":{"alert":["x"]}})"}, R"("alert" is neither a text nor an object)"},
        {{"--push", R"({"code":"refused","aps":"x"})"}, R"("aps" is not an object)"},
        {{"--push", "[1]"}, "not one JSON object"},
        {{"goquillmoret://home", "not\xff a link"}, "not a link: not\\xff a link"},
        // Links of schemes and hosts the program never handles.
        {{"file:///etc/passwd"}, "not a link this program opens: file:///etc/passwd"},
        {{"javascript:alert(1)"}, "not a link this program opens: javascript:alert(1)"},
        {{"data:text/html,hi"}, "not a link this program opens: data:text/html,hi"},
        {{"https://elsewhere.example/referrals"}, "not a link this program opens: https://elsewhere.example/referrals"},
        {{"http://dev.links.quillmoret.example/referrals"}, "not a link this program opens: http://dev.links"},
        {{"goquillmoretx://home"}, "not a link this program opens: goquillmoretx://home"},
        // Floods from the session bus: a push past the size a push carries, a thousand links at once.
        {{"--push", padded}, "--push refused: the payload is " + std::to_string(padded.size()) + " bytes (the most is 4096)"},
        {many, "refused a command line of 1000 arguments (the most is 64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back().substr(0, 60));
        const std::size_t before = session.invocationOutput().size();
        EXPECT_EQ(session.invokeAgain(c.arguments), 1);
        const auto said = session.invocationOutput().substr(before);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said.substr(0, 400);
        // One line, however many arguments: the invoker's console shows nothing but the refusal(s).
        std::size_t lines = 0;
        for (auto at = said.find("quillmoret: "); at != std::string::npos; at = said.find("quillmoret: ", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << said.substr(0, 400);
    }

    // A push's code reaches the console of the running window escaped: no sequence acts on its terminal.
    EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"\u001b]0;PWNED\u0007\u001b[2J\u0000"})"}), 0)
        << session.invocationOutput();
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return session.output().find("userInfo: \\x1b]0;PWNED\\x07\\x1b[2J\\x00") != std::string::npos; }, 120))
        << session.output();
    EXPECT_EQ(session.output().find("\x1b]0;PWNED"), std::string::npos);

    EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"refresh-cards","aps":{"alert":{"title":"Cards","body":"New"}}})"}),
              0)
        << session.invocationOutput();
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return session.output().find("userInfo: refresh-cards") != std::string::npos; }, 120))
        << session.output();
    EXPECT_EQ(session.output().find("userInfo: refused"), std::string::npos) << session.output();
}

// A double-click on Register: the first click opens the registration form; the second comes while
// the form slides in, over where the form's Terms of Service link will stand, and reaches neither
// screen.
TEST(WelcomeWindow, TheSecondClickOfADoubleClickReachesNeitherScreenWhileTheyMove) {
    WindowSession session;
    session.launch();
    ASSERT_TRUE(e2e::LocalServers::waitForWelcome(session, "double-0-welcome")) << session.output();
    // Both clicks from one command, a tenth of a second apart; a screen change takes three.
    ASSERT_EQ(session.run({"xdotool", "mousemove", "187", "617", "click", "--repeat", "2", "--delay", "100", "1"}), 0);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return e2e::LocalServers::fieldBottoms(Screenshot(session.screenshot("double-1-form"))).size() == 4; },
        120))
        << session.output();
    ASSERT_TRUE(session.waitUntilStill("double-2-still"));
    // The terms of service would show their Done button in a button's tint at the top right.
    const Screenshot form(session.screenshot("double-3-form"));
    EXPECT_EQ(e2e::LocalServers::fieldBottoms(form).size(), 4u) << "the form stays";
    EXPECT_LT(form.pixelsNear(0x00, 0x66, 0xCC, 295, 24, 64, 32), 20) << "the terms of service opened";
}

}  // namespace
