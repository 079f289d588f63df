// The window used with the keyboard alone, as a person who cannot use a pointer uses it: a person
// from the local stack's roster registers (looking at the terms of service on the way), answers the
// onboarding survey and fills in a Financial Snapshot with Tab, Shift+Tab, Space, Return, Escape
// and the arrows only (no click anywhere), and the focus ring shows where the keys will act; then
// the welcome screen's carousel turns with the arrows, and on the home screen the keys go into the
// web page (landing on its first or last control) and out of it, reach the chat bubble between
// the tabs, and the messenger panel and the in-app browser keep them until Escape closes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/LocalServers.h"
#include "e2e/LocalStack.h"
#include "e2e/WindowSession.h"

namespace e2e {
namespace {

using nlohmann::json;

constexpr const char* kPhone = "5550100001";
// The ring's dark line (#003A8C).
constexpr int kRing[] = {0x00, 0x3A, 0x8C};
// A button's tint, and where the terms of service show their Done button and the Snapshot's intro
// its Start button (window points).
constexpr int kTint[] = {0x00, 0x66, 0xCC};
constexpr int kDoneBox[] = {295, 24, 64, 32};
constexpr int kStartBox[] = {140, 408, 95, 26};

// A window session with the focus ring's pictures. The session is the derived fixture's, made after
// the servers the program talks to and ended before them.
class KeyboardTest : public ::testing::Test {
  protected:
    explicit KeyboardTest(WindowSession& window) : session(window) {}
    Screenshot shot(const std::string& name) { return Screenshot(session.screenshot(name)); }

    // Pixels of the ring's colour in a band of the window.
    int ringIn(const std::string& name, int x, int y, int width, int height) {
        return shot(name).pixelsNear(kRing[0], kRing[1], kRing[2], x, y, width, height, 16);
    }
    // Waits until the ring shows in the band; keeps a copy of the picture for people to look at.
    bool waitForRing(const std::string& name, int x, int y, int width, int height, bool keep = false) {
        const bool shown = WindowSession::waitUntil([&] { return ringIn(name, x, y, width, height) > 40; }, 120);
        if (keep) {
            const char* notes = std::getenv("QUILLMORET_FOCUS_SHOTS");
            if (notes) {
                std::filesystem::create_directories(notes);
                std::filesystem::copy_file(session.screenshot(name), std::filesystem::path(notes) / (name + ".png"),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        return shown;
    }
    void keys(const std::vector<std::string>& sequence) {
        for (const auto& k : sequence) session.key(k);
    }

    WindowSession& session;
};

class KeyboardWindowTest : public KeyboardTest {
  protected:
    KeyboardWindowTest() : KeyboardTest(window) {}
    bool waitForForm(const std::string& name, int count) {
        return WindowSession::waitUntil(
            [&] { return LocalServers::fieldBottoms(shot(name)).size() == static_cast<std::size_t>(count); }, 120);
    }
    // The stack's home page: its greeting drawn, and nothing moving.
    bool waitForHome(const std::string& name) {
        return WindowSession::waitUntil([&] { return shot(name).darkPixels(16, 80, 200, 28) > 100; }, 120) &&
               session.waitUntilStill(name + "-still");
    }
    bool shows(const std::string& name, const int (&box)[4]) {
        return shot(name).pixelsNear(kTint[0], kTint[1], kTint[2], box[0], box[1], box[2], box[3]) > 20;
    }
    json person() const {
        const auto state = stack.state();
        const auto users = state.is_object() ? state.value("users", json::object()) : json::object();
        return users.contains(kPhone) ? users[kPhone] : json::object();
    }

    LocalStack stack;
    WindowSession window;
};

TEST_F(KeyboardWindowTest, ANewPersonRegistersAndAnswersTheSurveyWithTheKeyboardAlone) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "keys-0-welcome")) << session.output();

    // The welcome screen comes up with the focus on Sign In (past the carousel); Register is next.
    session.key("Tab");
    ASSERT_TRUE(waitForRing("focus-welcome", 14, 586, 347, 64, true)) << "the ring around Register";
    EXPECT_LT(ringIn("focus-welcome", 14, 530, 347, 50), 10) << "and nowhere else";
    session.key("space");  // Space presses a button as Return does

    // The personal details come up with the focus on Back, then the four fields in reading order;
    // Tab moves from one to the next (no "JohnSmith" in the first).
    ASSERT_TRUE(waitForForm("keys-1-details", 4)) << session.output();
    session.key("Tab");
    session.type("Alice");
    session.key("Tab");
    session.type("Nguyen");
    session.key("Tab");
    session.type("1234");
    session.key("Tab");
    session.type("alice.nguyen@example.com");
    ASSERT_TRUE(waitForRing("focus-form", 10, 60, 355, 400, true)) << "the ring around the e-mail field";
    // The terms of service, past Next; Escape closes them, and the focus is back on their link.
    keys({"Tab", "Tab", "Return"});
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shows("keys-1-terms", kDoneBox); }, 120))
        << "the terms of service show\n" << session.output();
    ASSERT_TRUE(session.waitUntilStill("keys-1-terms-still"));
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !shows("keys-1-terms-closed", kDoneBox); }, 120))
        << "Escape closes the terms of service";
    ASSERT_TRUE(session.waitUntilStill("keys-1-details-still"));
    ASSERT_TRUE(waitForRing("keys-1-details-again", 10, 580, 355, 46)) << "the ring is back on the terms' link";
    keys({"shift+Tab", "space"});  // Next

    // The phone number, then Register.
    ASSERT_TRUE(waitForForm("keys-2-phone", 1)) << session.output();
    const auto beforeSignUp = stack.output().size();
    // Return half-way ends the editing; the ring stays on the field, and the next digits take the
    // editing up again where it ended (the stack texts the code to the whole number). The screen
    // comes up with the focus on Back.
    session.key("Tab");
    session.type(std::string(kPhone).substr(0, 5));
    session.key("Return");
    session.type(std::string(kPhone).substr(5));
    keys({"Tab", "Return"});
    ASSERT_TRUE(LocalServers::waitForCodeScreen(session, "keys-3-code")) << session.output() << stack.output();
    std::optional<std::string> code;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (code = stack.codeAfter(beforeSignUp)).has_value(); }, 120))
        << stack.output();
    session.type(*code);  // the first box is edited when the screen comes

    // The survey: on each screen the last stop is the confirming button (Shift+Tab from nowhere);
    // a loans question gets its first box ticked with Space, the slider moved with the arrows.
    auto surveyed = [&] { return person().value("surveyAnswers", json::array()).size() > 0; };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("keys-4-survey").pixelsNear(0, 102, 204, 100, 592, 175, 24) > 20; }, 120))
        << "the survey's first screen did not show\n" << session.output();
    for (int screen = 0; screen < 12 && !surveyed(); ++screen) {
        const auto name = "keys-4-survey-" + std::to_string(screen);
        Screenshot before(session.screenshot(name));
        bool boxes = false;
        for (int row : before.linesAcross(31, 49)) boxes = boxes || (row > 205 && row < 240);
        if (boxes) {
            keys({"Tab", "space"});
        } else {
            // The first stop; on the amount question the slider, which the arrows move (a
            // hundredth of its range a step, a tenth a page).
            keys({"Tab", "Right", "Right", "Page_Up"});
            if (screen == 1) {
                EXPECT_TRUE(waitForRing("focus-slider", 10, 250, 355, 50, true)) << "the ring around the slider";
                EXPECT_TRUE(WindowSession::waitUntil(
                    [&] { return !shot(name + "-moved").sameAs(before, 20, 200, 335, 48); }, 120))
                    << "the amount follows the slider";
            }
        }
        keys({"shift+Tab", screen % 2 == 0 ? "Return" : "space"});
        if (!session.waitForChange(before, 60, 560, name + "-after")) break;
    }
    ASSERT_TRUE(WindowSession::waitUntil(surveyed, 120)) << session.output();
    EXPECT_FALSE(person()["surveyAnswers"][0]["answers"].empty());

    // The Financial Snapshot, opened with a link. The intro's Start is its last stop; on each page
    // the amount is typed where the caret shows, Tab goes on to Next (Submit on the last page), and
    // the next page's amount has the keys again.
    ASSERT_TRUE(waitForHome("keys-5-home")) << session.output();
    auto openSnapshot = [&](const std::string& name) {
        EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
        return WindowSession::waitUntil([&] { return shows(name, kStartBox); }, 120) && session.waitUntilStill(name + "-still");
    };
    ASSERT_TRUE(openSnapshot("keys-6-snapshot")) << session.output();
    auto previous = std::make_unique<Screenshot>(session.screenshot("keys-6-snapshot"));
    keys({"shift+Tab", "space"});
    const std::vector<long long> amounts = {55, 1200, 7, 300, 75};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const auto name = "keys-7-budget-" + std::to_string(i + 1);
        ASSERT_TRUE(session.waitForChange(*previous, 120, 40, name)) << "budget page " << i + 1 << " did not show";
        const Screenshot empty(session.screenshot(name));
        session.type(std::to_string(amounts[i]));
        ASSERT_TRUE(WindowSession::waitUntil([&] { return !shot(name + "-typed").sameAs(empty, 0, 165, 375, 55); }, 120))
            << "page " << i + 1 << ": the typed amount does not show";
        previous = std::make_unique<Screenshot>(session.screenshot(name + "-typed"));
        keys({"Tab", i % 2 == 0 ? "space" : "Return"});
    }
    auto stored = [&] {
        std::vector<long long> values;
        for (const auto& q : person().value("budget", json::object()).value("questions", json::array()))
            values.push_back(q.value("value", -1LL));
        return values;
    };
    EXPECT_TRUE(WindowSession::waitUntil([&] { return stored() == amounts; }, 120)) << person().dump(2);

    // Escape leaves the editor for the intro, and the intro for home.
    ASSERT_TRUE(waitForHome("keys-8-home")) << session.output();
    ASSERT_TRUE(openSnapshot("keys-9-snapshot")) << session.output();
    const Screenshot intro(session.screenshot("keys-9-snapshot"));
    keys({"shift+Tab", "Return"});
    ASSERT_TRUE(session.waitForChange(intro, 120, 40, "keys-9-editor")) << "the editor did not show";
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shows("keys-9-intro-again", kStartBox); }, 120))
        << "Escape leaves the editor";
    ASSERT_TRUE(session.waitUntilStill("keys-9-intro-still"));
    session.key("Escape");
    ASSERT_TRUE(waitForHome("keys-9-home-again")) << "Escape closes the intro";
}

// The home screen against test servers that play the user pool and the backend; the page records
// each of its buttons that takes the focus.
class KeyboardHomeWindowTest : public KeyboardTest {
  protected:
    KeyboardHomeWindowTest() : KeyboardTest(window) {}

    // The welcome screen's carousel: which of its four dots is dark (the page it shows); -1 when
    // none or more than one is.
    int carouselPage(const std::string& name) {
        const Screenshot screen(session.screenshot(name));
        int page = -1;
        for (int i = 0; i < 4; ++i) {
            if (screen.pixelsNear(0x40, 0x40, 0x40, 159 + 16 * i, 484, 9, 9, 24) <= 12) continue;
            if (page >= 0) return -1;
            page = i;
        }
        return page;
    }
    // What the pages recorded whose record starts with `prefix`, in order.
    std::vector<std::string> records(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& r : servers.backendRequests("/mobile/record"))
            if (r.query.rfind(prefix, 0) == 0) found.push_back(r.query);
        return found;
    }
    std::vector<std::string> focusRecords() const { return records("focus-"); }
    // Presses `key` and waits until the button `id` of the page at `path` has taken the focus.
    bool keyFocuses(const std::string& key, const std::string& id, const std::string& path = "/mobile/feed") {
        const auto before = focusRecords().size();
        session.key(key);
        const std::string expected = "focus-" + id + "@" + path;
        const bool focused = WindowSession::waitUntil(
            [&] {
                const auto records = focusRecords();
                return records.size() > before && records.back() == expected;
            },
            120);
        if (!focused) {
            // Says where the key went instead: another of the page's buttons, or out of the page.
            std::string since;
            const auto records = focusRecords();
            for (auto i = before; i < records.size(); ++i) since += " " + records[i];
            std::cerr << key << " was to focus " << expected << "; the page's focus records since:"
                      << (since.empty() ? " none" : since) << "\n";
        }
        return focused;
    }
    std::size_t requests(const std::string& path) const { return servers.backendRequests(path).size(); }
    std::size_t aliveRecords() const { return records("alive@").size(); }
    // The in-app browser's Close button, in a button's tint, at the top left.
    bool browserShown(const std::string& name) { return shot(name).pixelsNear(0x00, 0x66, 0xcc, 10, 28, 60, 28) > 20; }

    LocalServers servers{"none"};
    WindowSession window;
};

TEST_F(KeyboardHomeWindowTest, TheCarouselTurnsAndTheKeysGoThroughThePageAndStayInWhatIsPresented) {
    // The tab bar, the chat bubble standing in its middle and the Invite tab's button, in window
    // points.
    constexpr int kTabBarTop = 618, kInviteButtonTop = 244;
    constexpr int kBubbleLeft = 161, kBubbleWidth = 52;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "keyhome-0-welcome")) << session.output();

    // The carousel is the first stop, before Sign In, where the focus is when the screen comes up.
    // Once the ring shows there it holds still (its pages turn by themselves only while no focus
    // rests on them), and turns with the arrows.
    session.key("shift+Tab");
    ASSERT_TRUE(waitForRing("keyhome-0-carousel", 0, 0, 375, 520)) << "the ring around the carousel";
    const int first = carouselPage("keyhome-0-carousel");
    ASSERT_GE(first, 0);
    session.key("Left");
    EXPECT_TRUE(WindowSession::waitUntil([&] { return carouselPage("keyhome-0-left") == (first + 3) % 4; }, 120))
        << "Left shows the page before";
    keys({"Right", "Right"});
    EXPECT_TRUE(WindowSession::waitUntil([&] { return carouselPage("keyhome-0-right") == (first + 1) % 4; }, 120))
        << "Right shows the pages after";

    LocalServers::signIn(session, "keyhome");
    if (HasFatalFailure()) return;
    const int pageTop = LocalServers::waitForHomePage(session, "keyhome-4-home").top;
    ASSERT_GE(pageTop, 0) << session.output();

    // Home comes up with the focus on the profile button; Tab goes into the page, landing on its
    // first button (the page as a whole is no stop of its own: one stop per button); through its
    // buttons, and past its last, the Home tab, where Return loads the feed again.
    ASSERT_TRUE(keyFocuses("Tab", "chat")) << session.output();
    ASSERT_TRUE(waitForRing("keyhome-5-page", 0, pageTop - 8, 300, 16, true)) << "the ring around the page";
    ASSERT_TRUE(keyFocuses("Tab", "link"));
    ASSERT_TRUE(keyFocuses("Tab", "logout"));
    session.key("Tab");
    // (The Home tab's ring is looked for at its left edge: a ring on the Invite tab, one stop too
    // far, would also cross the middle of the bar.)
    ASSERT_TRUE(waitForRing("keyhome-5-home-tab", 0, kTabBarTop + 12, 20, 40, true))
        << "the ring around the Home tab";
    // The bar draws its tabs itself; a screen reader still finds each, and hears the focus come to
    // the Home tab, the one shown.
    const json tabs = {{{"role", "page tab"}, {"name", "Home"}, {"states", {"focused", "selected"}}},
                       {{"role", "page tab"}, {"name", "Invite"}, {"without", {"focused", "selected"}}}};
    EXPECT_EQ(session.waitForAccessible(tabs.dump()), "");
    const auto feeds = requests("/mobile/feed");
    session.key("Return");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return requests("/mobile/feed") > feeds; }, 120));
    ASSERT_GE(LocalServers::waitForHomePage(session, "keyhome-5-feed-again").top, 0);
    // Shift+Tab goes back into the page, landing on its last button, and on through its buttons.
    ASSERT_TRUE(keyFocuses("shift+Tab", "logout"));
    ASSERT_TRUE(waitForRing("keyhome-5-page-again", 0, pageTop - 8, 300, 16)) << "the ring around the page";
    ASSERT_TRUE(keyFocuses("shift+Tab", "link"));
    ASSERT_TRUE(keyFocuses("shift+Tab", "chat"));

    // Return on Chat: the messenger panel covers the window and keeps the keys: Tab and Shift+Tab
    // go round its own controls, never to the page beneath. Escape closes it and the page has the
    // focus back on Chat.
    session.key("Return");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("keyhome-6-chat").firstRowOf(0x22, 0xaa, 0x77) < 0; }, 120))
        << "the panel covers the page\n" << session.output();
    const auto beforePanel = focusRecords().size();
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "Tab", "Tab"});
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return focusRecords().size() > beforePanel && focusRecords().back() == "focus-chat@/mobile/feed"; }, 120))
        << "the focus is back on the page's Chat button";
    // The page has the focus as soon as the panel hides; the window shows it at its next frame.
    EXPECT_TRUE(WindowSession::waitUntil([&] { return shot("keyhome-6-chat-closed").firstRowOf(0x22, 0xaa, 0x77) >= 0; }, 120))
        << "the panel closed";
    EXPECT_EQ(focusRecords().size(), beforePanel + 1) << "no key reached the page while the panel showed";

    // The page's Link opens the in-app browser, which comes up with the focus on its Close button:
    // Tab goes into its page, onto the page's first button; Escape there closes the browser, and
    // the home page has the focus back.
    ASSERT_TRUE(keyFocuses("Tab", "link"));
    const auto feedsBeforeBrowser = requests("/mobile/feed");
    session.key("Return");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return requests("/mobile/outside") > 0; }, 120)) << session.output();
    ASSERT_TRUE(WindowSession::waitUntil([&] { return browserShown("keyhome-7-browser"); }, 120))
        << "the browser shows its Close button over its page";
    ASSERT_TRUE(keyFocuses("Tab", "chat", "/mobile/outside"));
    ASSERT_TRUE(WindowSession::waitUntil([&] { return aliveRecords() > 0; }, 120)) << "the browser's page runs";
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !browserShown("keyhome-7-closed"); }, 120)) << session.output();
    // The closed browser's page stops: its engine goes with it, though the covered home page's
    // was kept. (It says it is alive four times a second; quiet for three seconds is stopped.)
    auto lastAlive = aliveRecords();
    auto quietSince = std::chrono::steady_clock::now();
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            const auto now = aliveRecords();
            if (now != lastAlive) quietSince = std::chrono::steady_clock::now();
            lastAlive = now;
            return std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(3);
        },
        120))
        << "the closed browser's page still runs";
    // The page takes the keys back when the ring returns to it; a key pressed before would go to
    // the window.
    ASSERT_TRUE(waitForRing("keyhome-7-page-back", 0, pageTop - 8, 300, 16)) << "the ring is back around the page";
    // The page was kept as it was while the browser covered it, not loaded again: Tab goes on from
    // the button it had focused.
    ASSERT_TRUE(keyFocuses("Tab", "logout")) << session.output();
    EXPECT_EQ(requests("/mobile/feed"), feedsBeforeBrowser) << "the home page is not loaded again";

    // Past the page's last button to the Home tab, the chat bubble between the tabs (Space opens
    // the messenger panel, Escape closes it and the focus is back on the bubble), the Invite tab;
    // Shift+Tab three times: the bubble, the Home tab, then the Invite button above it. (Invite's
    // share sheet is not opened here; the model's tests take the sheet's keys.)
    // (The page's engine sees a key a moment after it is pressed: the next waits until the focus
    // has left the page.)
    session.key("Tab");
    ASSERT_TRUE(waitForRing("keyhome-8-home-tab", 0, kTabBarTop + 12, 20, 40)) << "the ring around the Home tab";
    session.key("Tab");
    // (Looked for above the bar, where only a ring around the bubble reaches.)
    ASSERT_TRUE(waitForRing("keyhome-8-bubble", kBubbleLeft - 8, kTabBarTop - 14, kBubbleWidth + 16, 10, true))
        << "the ring around the chat bubble";
    session.key("space");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("keyhome-8-chat").firstRowOf(0x22, 0xaa, 0x77) < 0; }, 120))
        << "the panel covers the page\n" << session.output();
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("keyhome-8-chat-closed").firstRowOf(0x22, 0xaa, 0x77) >= 0; }, 120))
        << "the panel closed";
    ASSERT_TRUE(waitForRing("keyhome-8-bubble-again", kBubbleLeft - 8, kTabBarTop - 14, kBubbleWidth + 16, 10))
        << "the ring is back around the chat bubble";
    keys({"Tab", "Return"});
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return shot("keyhome-8-invite").pixelsNear(0x00, 0x66, 0xcc, 100, kInviteButtonTop, 175, 44) > 20; }, 120))
        << "the Invite tab shows its button";
    const json invite = {{{"role", "page tab"}, {"name", "Invite"}, {"states", {"focused", "selected"}}},
                         {{"role", "page tab"}, {"name", "Home"}, {"without", {"selected"}}}};
    EXPECT_EQ(session.waitForAccessible(invite.dump()), "");
    keys({"shift+Tab", "shift+Tab", "shift+Tab"});
    EXPECT_TRUE(waitForRing("keyhome-9-invite", 90, kInviteButtonTop - 8, 195, 60, true)) << "the ring on Invite";
}

// A page's button clicked with the pointer has the keyboard's focus, as a native button has: the
// in-app browser its Link opened closed with Escape, the focus is back on Link's node in the page,
// not on the screen's first control.
TEST_F(KeyboardHomeWindowTest, AClickedPageButtonHasTheFocusBackFromWhatItOpened) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "clicked-0-welcome")) << session.output();
    LocalServers::signIn(session, "clicked");
    if (HasFatalFailure()) return;
    const int pageTop = LocalServers::waitForHomePage(session, "clicked-1-home").top;
    ASSERT_GE(pageTop, 0) << session.output();
    const auto before = focusRecords().size();
    session.click(187, pageTop + 180);  // Link, the page's second button
    ASSERT_TRUE(WindowSession::waitUntil([&] { return browserShown("clicked-2-browser"); }, 120)) << session.output();
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return focusRecords().size() > before && focusRecords().back() == "focus-link@/mobile/feed"; }, 120))
        << "the click focuses the page's button";
    ASSERT_TRUE(session.waitUntilStill("clicked-2-browser-still"));
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !browserShown("clicked-3-closed"); }, 120));
    const json back = {{{"role", "push button"}, {"name", "Link"}, {"states", {"focused"}}, {"within", "Web page"}},
                       {{"role", "push button"}, {"name", "Profile"}, {"states", {"focused"}}, {"absent", true}}};
    EXPECT_EQ(session.waitForAccessible(back.dump()), "");
    EXPECT_TRUE(waitForRing("clicked-4-ring", 0, pageTop - 8, 300, 16)) << "the ring around the page";
    // The keys go on from the button clicked, back as well as forth.
    EXPECT_TRUE(keyFocuses("shift+Tab", "chat"));
    EXPECT_TRUE(keyFocuses("Tab", "link"));
}

// A screen reader on the home screen: as Tab goes through the page's buttons, each button's own
// node has the focus (never the page as a whole), with its role and name; and a button of the page
// is pressed through the accessibility interface as a native one is.
TEST_F(KeyboardHomeWindowTest, APageButtonIsTheFocusedNodeAndCanBePressed) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "pagenodes-0-welcome")) << session.output();
    LocalServers::signIn(session, "pagenodes");
    if (HasFatalFailure()) return;
    ASSERT_GE(LocalServers::waitForHomePage(session, "pagenodes-1-home").top, 0) << session.output();

    const auto focusedButton = [](const std::string& name) {
        return json{{{"role", "push button"}, {"name", name}, {"states", {"focused"}}, {"within", "Web page"}},
                    {{"name", "Web page"}, {"role", "filler"}, {"states", {"focused"}}, {"absent", true}}}
            .dump();
    };
    // Home comes up with the focus on its page: the first Tab goes to the page's first button.
    ASSERT_TRUE(keyFocuses("Tab", "chat")) << session.output();
    EXPECT_EQ(session.waitForAccessible(focusedButton("Chat")), "");
    // The tree is read as the screen is: the bar's Profile (at the top, drawn over the content)
    // before the page, and the raised chat button between the tabs either side of it.
    const json order = {{{"role", "push button"}, {"name", "Profile"}, {"after", "Web page"}, {"absent", true}},
                        {{"role", "page tab"}, {"name", "Home"}, {"after", "Chat with your Financial Assistant"}, {"absent", true}},
                        {{"role", "page tab"}, {"name", "Invite"}, {"after", "Chat with your Financial Assistant"}}};
    EXPECT_EQ(session.waitForAccessible(order.dump()), "");
    ASSERT_TRUE(keyFocuses("Tab", "link"));
    EXPECT_EQ(session.waitForAccessible(focusedButton("Link")), "");
    ASSERT_TRUE(keyFocuses("shift+Tab", "chat"));
    EXPECT_EQ(session.waitForAccessible(focusedButton("Chat")), "");
    ASSERT_TRUE(keyFocuses("Tab", "link"));
    ASSERT_TRUE(keyFocuses("Tab", "logout"));
    EXPECT_EQ(session.waitForAccessible(focusedButton("Log out")), "");

    // Chat pressed through its node while the focus rests on Log out: the page's button acts (the
    // messenger panel covers the page) and has the page's focus.
    const json press = {{{"role", "push button"}, {"name", "Chat"}, {"within", "Web page"}, {"act", "click"}}};
    ASSERT_EQ(session.waitForAccessible(press.dump()), "");
    EXPECT_TRUE(WindowSession::waitUntil([&] { return focusRecords().back() == "focus-chat@/mobile/feed"; }, 120));
    EXPECT_TRUE(WindowSession::waitUntil([&] { return shot("pagenodes-2-chat").firstRowOf(0x22, 0xaa, 0x77) < 0; }, 120))
        << "the panel covers the page\n" << session.output();
    session.key("Escape");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("pagenodes-2-closed").firstRowOf(0x22, 0xaa, 0x77) >= 0; }, 120))
        << "the panel closed";

    // Link pressed the same way opens the in-app browser, whose page's buttons are focused nodes too.
    const json link = {{{"role", "push button"}, {"name", "Link"}, {"within", "Web page"}, {"act", "click"}}};
    ASSERT_EQ(session.waitForAccessible(link.dump()), "");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return browserShown("pagenodes-3-browser"); }, 120)) << session.output();
    // (The browser's page is in once its own text is listed.)
    const json outside = {{{"role", "label"}, {"name", "No cards here"}, {"within", "Web page"}}};
    ASSERT_EQ(session.waitForAccessible(outside.dump()), "");
    // The browser comes up with the focus on Close; Tab goes on into its page.
    ASSERT_TRUE(keyFocuses("Tab", "chat", "/mobile/outside"));
    EXPECT_EQ(session.waitForAccessible(focusedButton("Chat")), "");
    ASSERT_TRUE(keyFocuses("Tab", "link", "/mobile/outside"));
    EXPECT_EQ(session.waitForAccessible(focusedButton("Link")), "");

    // The page's fields are read by their labels with what they hold, a password only as bullets and
    // as a password (a screen reader says no character typed into it).
    const auto field = [](const std::string& name, const std::string& text, const char* role = "text") {
        return json{{"role", role}, {"name", name}, {"within", "Web page"}, {"interfaces", {"Text"}}, {"text", text}};
    };
    json fields = json::array(
        {{{"audit", true}}, field("Note", "Rent is due"), field("PIN", "\u2022\u2022\u2022\u2022", "password text")});
    for (const char* read : {"name_pattern", "text_pattern"}) fields.push_back({{"role", "text"}, {read, "4321"}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(fields.dump()), "");
    // Tab into the note selects what it holds; what is typed replaces it in the page, and the node
    // reads the page's new text with its caret, which follows the arrows.
    ASSERT_TRUE(keyFocuses("Tab", "logout", "/mobile/outside"));
    ASSERT_TRUE(keyFocuses("Tab", "note", "/mobile/outside"));
    session.type("Paid");
    auto typed = field("Note", "Paid");
    typed["states"] = {"focused"};
    typed["caret"] = 4;
    EXPECT_EQ(session.waitForAccessible(json::array({typed}).dump()), "");
    session.key("Left");
    session.key("Left");
    typed["caret"] = 2;
    EXPECT_EQ(session.waitForAccessible(json::array({typed}).dump()), "");
}

}  // namespace
}  // namespace e2e
