// Values and states as a blind person hears them change on the sign-up and survey forms: a date
// wheel's value and a check box toggled through the screen reader's own action are each said once.
// Debian's screen reader runs beside the program with its speech going to a file, one utterance a
// line (ScreenReaderTest).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <regex>
#include <string>

#include "core/Config.h"
#include "e2e/ScreenReaderTest.h"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Where the survey puts what a person touches, in window points.
constexpr int kConfirmY = 604;  // a survey screen's Next or Done button
constexpr int kOptionY = 222;   // the first option row of a question

// How many times `words` stand in `text` as words of their own ("checked", not "not checked" nor
// "unchecked").
int timesSaid(const std::string& text, const std::string& words) {
    const std::regex said("(^|[^A-Za-z])" + words + "([^A-Za-z]|$)", std::regex::multiline);
    const std::regex denied("not " + words);
    const auto all = std::distance(std::sregex_iterator(text.begin(), text.end(), said), std::sregex_iterator());
    const auto not_ = std::distance(std::sregex_iterator(text.begin(), text.end(), denied), std::sregex_iterator());
    return static_cast<int>(all - not_);
}

class ScreenReaderFormsWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderFormsWindowTest() : ScreenReaderTest("onboarding") {
        // The roster check refuses without a date of birth: the date screen follows the form.
        servers.backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(404, R"({"message":"not eligible"})"));
        const json ids = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                          Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()};
        const std::string state = json{{"survey", {{"type", "onboarding"}, {"questionIds", ids}}}}.dump();
        servers.backend.handle("GET", "/v1/client/mobilestate",
                               [state](const RecordedRequest&) { return ScriptedResponse::json(200, state); });
    }

    // Waits until `region` of a fresh screenshot shows dark pixels (a screen's text), and then until
    // the window stops changing.
    bool showsText(const std::string& shot, int x, int y, int w, int h) {
        return WindowSession::waitUntil([&] { return Screenshot(session.screenshot(shot)).darkPixels(x, y, w, h) >= 30; },
                                        120) &&
               session.waitUntilStill(shot);
    }
};

// A date wheel is said with its new value once as it turns (each of the three wheels, whatever its
// value reads as), a month wheel with its month once as it takes the focus, and a day wheel with its
// number once (not its number and then the same again as its description). Back, or Escape, out of the date screen lands on the form's Next.
TEST_F(ScreenReaderFormsWindowTest, AWheelIsSaidWithItsValueOnce) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "heard-wheel-0-welcome")) << session.output();
    openRegistration();
    if (HasFatalFailure()) return;
    // The form with the keys: Back has the focus as it comes; the four fields, then Next.
    typeRegistrationForm();
    // The date screen stands, its Back focused (whether the window's new name is heard is not
    // asked here: Orca does not always say it as the screen comes).
    const json dateScreen = {{{"role", "text"}, {"name", "Date of Birth"}},
                             {{"role", "push button"}, {"name", "Back"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(dateScreen.dump()), "") << heard();
    // Its Back leads to the form's Next, where the person left it (not to the form's own Back,
    // whose Return would leave the form); Next comes back here.
    const std::size_t leaving = heard().size();
    from_ = leaving;
    session.key("Return");
    ASSERT_TRUE(session.waitForFocus("^Next$")) << saidSince(leaving);
    ASSERT_TRUE(saysSoon("Next push button")) << saidSince(leaving);
    session.key("Return");
    ASSERT_EQ(session.waitForAccessible(dateScreen.dump()), "") << heard();
    // Back, the date field (its wheels come up, at today's date), Next, the month wheel.
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Date of Birth")) << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Next")) << heard();
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    const std::size_t arrival = heard().size();
    from_ = arrival;
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Month")) << heard().substr(arrival);
    // The wheel is said whole, its month after its name, before it is turned (a key interrupts
    // what the screen reader has yet to say).
    ASSERT_TRUE(saysSoon(kMonths[today.tm_mon])) << heard().substr(arrival);
    // Turned a row (back, unless it stands at January), its new value is said once; what was said
    // as it came, up to the turn, named this month once.
    const bool back = today.tm_mon > 0;
    const std::string month = kMonths[today.tm_mon + (back ? -1 : 1)];
    session.key(back ? "Up" : "Down");
    ASSERT_TRUE(saysSoon(month)) << heard().substr(arrival);
    const std::size_t turned = from_;  // the new month said, and not again after
    EXPECT_EQ(timesSaid(heard().substr(arrival, turned - arrival), kMonths[today.tm_mon]), 1) << heard().substr(arrival);
    // Right goes on to the day wheel, and on to the year: what was said of each ends with the next.
    session.key("Right");
    ASSERT_TRUE(saysSoon("Day")) << heard().substr(arrival);
    const std::string onMonth = heard().substr(arrival, from_ - arrival);
    const std::size_t day = from_;
    session.key("Right");
    ASSERT_TRUE(saysSoon("Year")) << heard().substr(arrival);
    EXPECT_EQ(timesSaid(onMonth.substr(turned - arrival), month), 0) << onMonth;
    EXPECT_EQ(timesSaid(saidBetween(day), std::to_string(today.tm_mday)), 1) << saidBetween(day);
    // The day and the year wheels say each number they are turned to, once: Up goes back a row,
    // Down on.
    const auto turns = [&](const char* wheel, const char* key, int from, int step) {
        const std::size_t turning = from_;
        for (int turn = 1; turn <= 3; ++turn) {
            session.key(key);
            ASSERT_TRUE(saysSoon(std::to_string(from + turn * step))) << wheel << " turned " << turn << ":\n" << saidSince(turning);
        }
        // The next key is said (Right, and Left back), so that nothing said of the last turn is missed.
        session.key("Left");
        ASSERT_TRUE(saysSoon(wheel == std::string("Day") ? "Month" : "Day")) << saidSince(turning);
        for (int turn = 1; turn <= 3; ++turn)
            EXPECT_EQ(timesSaid(saidBetween(turning), std::to_string(from + turn * step)), 1) << wheel << ":\n" << saidBetween(turning);
        session.key("Right");
        ASSERT_TRUE(saysSoon(wheel)) << saidSince(turning);
    };
    turns("Year", "Down", today.tm_year + 1900, 1);
    if (HasFatalFailure()) return;
    session.key("Left");
    ASSERT_TRUE(saysSoon("Day")) << heard().substr(arrival);
    turns("Day", today.tm_mday > 3 ? "Up" : "Down", today.tm_mday, today.tm_mday > 3 ? -1 : 1);
    if (HasFatalFailure()) return;
    // Escape from a wheel leaves as from its field, onto the form's Next too.
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Next push button")) << heard().substr(arrival);
    ASSERT_TRUE(session.waitForFocus("^Next$")) << heard().substr(arrival);
}

// A check box toggled through the screen reader's action is said with its new state once: the
// focus comes to it with the state it then has, and the change is not said again. On the way, a
// slider that takes the focus as its question comes is said with its amount once.
TEST_F(ScreenReaderFormsWindowTest, ACheckBoxToggledThroughItsActionIsSaidCheckedOnce) {
    session.launch();
    LocalServers::signIn(session, "heard-box");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(showsText("heard-box-1-intro", 291, 24, 68, 32)) << session.output();
    // The savings question comes up with the focus on its slider, said with its amount once.
    const std::size_t savings = heard().size();
    from_ = savings;
    session.click(187, kConfirmY);
    ASSERT_TRUE(showsText("heard-box-2-savings", 24, 200, 327, 48));
    ASSERT_TRUE(saysSoon("$0")) << heard().substr(savings);
    session.click(187, kConfirmY);
    ASSERT_TRUE(showsText("heard-box-3-loans", 60, kOptionY - 10, 280, 20));
    // The question comes up with the focus on its first box, which is said (whether its window's
    // new name is said first is another matter).
    const json first = {{{"role", "check box"}, {"name", "Mortgage"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(first.dump()), "");
    ASSERT_TRUE(saysSoon("Mortgage")) << heard();
    EXPECT_EQ(timesSaid(saidBetween(savings), "\\$0"), 1) << saidBetween(savings);
    const std::size_t mark = heard().size();
    from_ = mark;
    const json toggle = {{{"role", "check box"}, {"name", "Student loan"}, {"do", "control.toggle"}}};
    ASSERT_EQ(session.waitForAccessible(toggle.dump()), "");
    ASSERT_TRUE(saysSoon("Student loan")) << heard().substr(mark);
    // Tab goes on to the next box: what was said of the toggled one ends there.
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Auto loan")) << heard().substr(mark);
    EXPECT_EQ(timesSaid(saidBetween(mark), "checked"), 1) << saidBetween(mark);
}

}  // namespace
}  // namespace e2e
