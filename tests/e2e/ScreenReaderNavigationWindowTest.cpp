// The way between screens as a blind person hears it: Debian's screen reader runs beside the
// program (see ScreenReaderTest.h). On the way from the home page to the in-app browser (opened by
// a click), back from its page with Escape, to the page's Call alert and back, and to Profile, only
// what is on the screen arrived at is said: never the page as a whole ("Web page"), nor a control
// of the screen left behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/ScreenReaderTest.h"
#include "support/DamagedEntry.h"

namespace e2e {
namespace {

using nlohmann::json;

// The web application's pages for this walk: the feed with a call button (green, as the home
// page's first button is waited for) and a link to the outside page, and Profile with Sign out.
// The feed's page is slow to take a press on its link (its script busy for a while), as a page
// doing work is: a person's press on it is said all the same.
constexpr const char* kPageHead = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 20px sans-serif; }
  button { display: block; width: 100%; height: 120px; font-size: 22px; border: 0; border-bottom: 2px solid #fff; }
  #call { background: #2a7; } #link { background: #27a; } #signout { background: #a27; }
</style></head><body>
)page";
constexpr const char* kPageTail = R"page(
<script>
  function send(event, data) { window.webkit.messageHandlers.buttonClicked.postMessage({event: event, data: data}); }
  function busy() { for (const end = Date.now() + 2000; Date.now() < end;) {} }
  window.app = { injector: { instance: { publishMessage: function () { return true; } } } };
</script></body></html>)page";
constexpr const char* kCallTitle = "Call your Financial Assistant";
constexpr const char* kProfileGate = "profile";

std::string page(const std::string& body) { return std::string(kPageHead) + body + kPageTail; }

class ScreenReaderNavigationWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderNavigationWindowTest() : ScreenReaderTest("none") {
        servers.backend.handle("GET", "/mobile/feed", [](const testsupport::RecordedRequest&) {
            return html(page(std::string("<button id='call' onclick=\"send('CALL', {number: '5551234567'})\">") +
                             kCallTitle +
                             "</button>\n<button id='link' onmousedown='busy()' onclick=\"send('EXTERNAL_LINK', {url: "
                             "'http://127.0.0.1:8480/mobile/outside'})\">Link</button>\n<p>Your cards</p>"));
        });
        // Profile's page comes once the test lets it (kProfileGate).
        servers.backend.handle("GET", "/mobile/profile", [](const testsupport::RecordedRequest&) {
            return html(page("<button id='signout' onclick=\"send('LOGOUT', {})\">Sign out</button>\n"
                             "<p>Brightwater</p>"))
                .heldAt(kProfileGate);
        });
    }

    // Whether a line said from `mark` on (up to the last wait's find) holds `words`.
    bool heardBetween(std::size_t mark, const std::string& words) const {
        return saidBetween(mark).find(words) != std::string::npos;
    }

    // Signs in from the welcome screen, and waits for the feed with its Link listed: the page's
    // top, the focus moves written down from there.
    // From launch (the welcome screen heard) through sign-in to the feed, its Link listed.
    void toTheFeed(const std::string& shot, int& pageTop) {
        session.launch();
        ASSERT_TRUE(saysSoon("Sign In push button")) << heard();
        LocalServers::signIn(session, shot);
        if (HasFatalFailure()) return;
        pageTop = LocalServers::waitForHomePage(session, shot + "-1-home").top;
        ASSERT_GE(pageTop, 0) << session.output();
        const json listed = {{{"role", "push button"}, {"name", "Link"}, {"within", "Web page"}}};
        ASSERT_EQ(session.waitForAccessible(listed.dump()), "");
        ASSERT_TRUE(session.recordFocusMoves());
    }

    std::size_t focusMark() const { return focusedSince(0).size(); }
    std::string focusedSince(std::size_t mark) const { return session.focusMovesSince(mark); }
    // Whether the page as a whole had the focus since `mark`, even for a moment.
    bool wholePageFocusedSince(std::size_t mark) const {
        std::istringstream moves(focusedSince(mark));
        for (std::string line; std::getline(moves, line);) {
            if (line.rfind("focused\t", 0) == 0 && line.size() > std::strlen(kPageName) &&
                line.compare(line.size() - std::strlen(kPageName) - 1, std::string::npos, "\t" + std::string(kPageName)) == 0)
                return true;
        }
        return false;
    }

  private:
    static constexpr const char* kPageName = "Web page";
};

TEST_F(ScreenReaderNavigationWindowTest, NoScreenOnTheWayFromTheHomePageSaysTheWholePageOrAControlLeftBehind) {
    int pageTop = -1;
    toTheFeed("readernav", pageTop);
    if (HasFatalFailure()) return;

    // The in-app browser opened by a click on the page's Link comes up with the focus on Close.
    const std::size_t browser = heard().size();
    from_ = browser;
    const std::size_t browserFocus = focusMark();
    session.click(187, pageTop + 180);
    ASSERT_TRUE(saysSoon("Close push button")) << saidSince(browser);
    EXPECT_FALSE(heardBetween(browser, "Web page")) << saidBetween(browser);
    EXPECT_FALSE(wholePageFocusedSince(browserFocus)) << focusedSince(browserFocus);

    // Escape from inside the browser's page: back on the home page, on the Link clicked.
    const json outside = {{{"role", "label"}, {"name", "No cards here"}, {"within", "Web page"}}};
    ASSERT_EQ(session.waitForAccessible(outside.dump()), "");
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Chat push button")) << saidSince(browser);
    const std::size_t back = heard().size();
    from_ = back;
    const std::size_t backFocus = focusMark();
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Link push button")) << saidSince(back);
    EXPECT_FALSE(heardBetween(back, "Web page")) << saidBetween(back);
    // As the browser's page goes it lists an empty document; the focus on its way to Link does not
    // stop on that page as a whole.
    EXPECT_FALSE(wholePageFocusedSince(backFocus)) << focusedSince(backFocus);

    // The page's call button: where no call can be placed, an alert shows the number; Escape
    // closes it, and the focus is back on the button.
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon(std::string(kCallTitle) + " push button")) << saidSince(back);
    session.key("Return");
    ASSERT_TRUE(saysSoon("Copy push button")) << saidSince(back);
    const std::size_t alert = heard().size();
    from_ = alert;
    const std::size_t alertFocus = focusMark();
    session.key("Escape");
    ASSERT_TRUE(saysSoon(std::string(kCallTitle) + " push button")) << saidSince(alert);
    EXPECT_FALSE(heardBetween(alert, "Web page")) << saidBetween(alert);
    EXPECT_FALSE(wholePageFocusedSince(alertFocus)) << focusedSince(alertFocus);

    // Profile, in the bar above the page: the screen is named at once, its page comes with the
    // focus on Sign out, and nothing of the feed it replaces is said while it is on its way.
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Profile push button")) << saidSince(alert);
    const std::size_t profile = heard().size();
    from_ = profile;
    const std::size_t profileFocus = focusMark();
    session.key("Return");
    ASSERT_TRUE(servers.backend.waitForHeld(kProfileGate, 1, 120)) << session.output();
    ASSERT_TRUE(saysSoon("Profile")) << saidSince(profile);
    servers.backend.release(kProfileGate);
    ASSERT_TRUE(saysSoon("Sign out push button")) << saidSince(profile);
    for (const char* gone : {"Web page", kCallTitle, "Link"})
        EXPECT_FALSE(heardBetween(profile, gone)) << gone << " in:\n" << saidBetween(profile);
    // (An unnamed button is said as its role alone.)
    EXPECT_FALSE(heardBetween(profile, "\npush button")) << saidBetween(profile);
    EXPECT_FALSE(wholePageFocusedSince(profileFocus)) << focusedSince(profileFocus);
}

// A page's control clicked is said by its name, however far behind the reader runs: it may come to
// the click only as the in-app browser the click opened comes up, and finds the control as it is
// by then. (A reader that finds the browser's focus already waiting passes over the click.)
TEST_F(ScreenReaderNavigationWindowTest, AClickedPageControlIsSaidByItsNameWhenTheReaderComesLate) {
    int pageTop = -1;
    toTheFeed("readerlate", pageTop);
    if (HasFatalFailure()) return;
    for (const int lag : {0, 400}) {
        const std::string road = "the reader " + std::to_string(lag) + " ms on each event";
        const std::size_t browser = heard().size();
        from_ = browser;
        readerLags(lag);
        session.click(187, pageTop + 180);
        ASSERT_TRUE(saysSoon("Close push button")) << road << ":\n" << saidSince(browser);
        readerLags(0);
        // (An unnamed button is said as its role alone.)
        EXPECT_EQ(("\n" + saidBetween(browser)).find("\npush button"), std::string::npos) << road << ":\n" << saidBetween(browser);
        if (lag == 0) EXPECT_TRUE(heardBetween(browser, "Link push button")) << road << ":\n" << saidBetween(browser);
        // Escape from the browser, back on Link.
        const json outside = {{{"role", "label"}, {"name", "No cards here"}, {"within", "Web page"}}};
        ASSERT_EQ(session.waitForAccessible(outside.dump()), "");
        session.key("Escape");
        ASSERT_TRUE(saysSoon("Link push button")) << road << ":\n" << saidSince(browser);
        ASSERT_TRUE(session.waitForFocus("^Link$"));
    }
}

// A clicked page control is said by its name, or not at all, by a reader that loses its processor
// in the middle of reading it: meanwhile the click opens the in-app browser, and the screen under
// the browser, the control with it, goes out of sight. The reader finds the control standing, then
// asks for its name: a node taken out of the window would answer nothing, and be said by its role
// alone ("push button.").
TEST_F(ScreenReaderNavigationWindowTest, AClickedPageControlIsNotSaidNamelessByAReaderPausedWhileItsScreenGoes) {
    int pageTop = -1;
    toTheFeed("readerpaused", pageTop);
    if (HasFatalFailure()) return;
    const std::size_t browser = mark();
    readerPausesAtNextFocus(3000);
    session.click(187, pageTop + 180);
    ASSERT_TRUE(saysSoon("Close push button")) << saidSince(browser);
    // (An unnamed button is said as its role alone.)
    EXPECT_EQ(("\n" + saidBetween(browser)).find("\npush button"), std::string::npos) << saidBetween(browser);
}

}  // namespace
}  // namespace e2e
