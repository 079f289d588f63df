// Alerts as a blind person hears them: each alert's title and message are said once as it comes
// up, then the button that has its focus; and when it closes onto another screen, that screen's
// name is said. Debian's screen reader runs beside the program (see ScreenReaderTest.h).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "e2e/ScreenReaderTest.h"
#include "home/UserHomeViewController.h"
#include "shell/Unreachable.h"
#include "survey/AbstractQuestionViewController.h"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;

constexpr int kConfirmY = 604;  // a survey screen's Done button
constexpr int kOptionY = 222;   // the first option row of a question
constexpr const char* kCallTitle = "Call your Financial Assistant";
constexpr const char* kNumber = "5551234567";

// What the person does to bring an alert up, and what it should sound like.
struct AlertRoad {
    const char* name;
    const char* surveyType;
    std::optional<std::string> title;
    std::string message;
    const char* button;   // the button that has the focus as it comes up
    const char* dismiss;  // the key that closes it
    // What the person then hears the focus come to, and the name of the screen it closes onto
    // where that is another one.
    const char* after;
    std::optional<std::string> screen;
};

// (Named in a failure's report by its road.)
void PrintTo(const AlertRoad& road, std::ostream* out) { *out << road.name; }

// The first words of `text`: a screen reader says a long message a sentence at a time.
std::string opening(const std::string& text) { return text.substr(0, text.find('.') == std::string::npos ? text.size() : text.find('.')); }

class ScreenReaderAlertsWindowTest : public ScreenReaderTest, public ::testing::WithParamInterface<AlertRoad> {
  protected:
    ScreenReaderAlertsWindowTest() : ScreenReaderTest(GetParam().surveyType) {
        // No service reaches the roster check, nor takes a survey's answers.
        servers.backend.handle("POST", "/v1/client/precheck",
                               [](const testsupport::RecordedRequest&) { return ScriptedResponse::reset(); });
        servers.backend.handle("POST", "/v1/client/surveys/onboarding",
                               [](const testsupport::RecordedRequest&) { return ScriptedResponse::reset(); });
        // The feed's first control asks for a call, which this desktop cannot place.
        servers.backend.handle("GET", "/mobile/feed", [](const testsupport::RecordedRequest&) {
            return html(std::string("<!doctype html><html><head><meta charset='utf-8'></head><body>"
                                    "<button style='width:100%;height:120px;border:0;background:#2a7' onclick=\"window.webkit.messageHandlers."
                                    "buttonClicked.postMessage({event: 'CALL', data: {number: '") +
                        kNumber + "'}})\">" + kCallTitle + "</button><p>Your cards</p></body></html>");
        });
    }

    // Brings the road's alert up.
    void bringUp(const std::string& road) {
        session.launch();
        ASSERT_TRUE(LocalServers::waitForWelcome(session, road + "-0-welcome")) << session.output();
        const std::string name = GetParam().name;
        if (name == "Registration") {
            openRegistration();
            if (HasFatalFailure()) return;
            const json form = {{{"role", "push button"}, {"name", "Back"}, {"states", {"focused"}}}};
            ASSERT_EQ(session.waitForAccessible(form.dump()), "") << heard();
            start_ = mark();
            typeRegistrationForm();
            return;
        }
        LocalServers::signIn(session, road);
        if (HasFatalFailure()) return;
        if (name == "CheckIn") {
            const json question = {{{"role", "radio button"}, {"name", "Extremely stressed"}}};
            ASSERT_EQ(session.waitForAccessible(question.dump()), "") << session.output();
            ASSERT_TRUE(session.waitUntilStill(road + "-1-question"));
            session.click(187, kOptionY);
            const json chosen = {{{"role", "radio button"}, {"name", "Extremely stressed"}, {"states", {"checked"}}}};
            ASSERT_EQ(session.waitForAccessible(chosen.dump()), "");
            start_ = mark();
            session.click(187, kConfirmY);
            return;
        }
        ASSERT_GE(LocalServers::waitForHomePage(session, road + "-1-home").top, 0) << session.output();
        const json call = {{{"role", "push button"}, {"name", kCallTitle}, {"within", "Web page"}}};
        ASSERT_EQ(session.waitForAccessible(call.dump()), "");
        // Home comes with the focus on Profile, in the bar over the page; the page's button next.
        ASSERT_TRUE(saysSoon("Profile push button")) << heard();
        session.key("Tab");
        ASSERT_TRUE(saysSoon(std::string(kCallTitle) + " push button")) << heard();
        start_ = mark();
        session.key("Return");
    }

    std::size_t start_ = 0;
};

TEST_P(ScreenReaderAlertsWindowTest, ItsTitleAndMessageAreSaidOnceThenItsButtonAndTheScreenItClosesOnto) {
    const auto& road = GetParam();
    const std::string shot = std::string("alert-") + road.name;
    bringUp(shot);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(saysSoon(std::string(road.button) + " push button")) << saidSince(start_);
    const std::string coming = saidBetween(start_);
    EXPECT_EQ(timesIn(coming, opening(road.message)), 1) << coming;
    if (road.title) EXPECT_EQ(timesIn(coming, *road.title), 1) << coming;
    // (Nothing is named by its widget's type.)
    EXPECT_EQ(coming.find("Widget"), std::string::npos) << coming;

    const std::size_t closing = mark();
    session.key(road.dismiss);
    ASSERT_TRUE(saysSoon(road.after)) << saidSince(closing);
    // What follows the control is heard too: a name said after it would be as good.
    if (road.screen) {
        ASSERT_TRUE(WindowSession::waitUntil([&] { return timesIn(saidSince(closing), *road.screen) > 0; }, 20))
            << "the screen it closed onto was not named:\n" << saidSince(closing);
        EXPECT_EQ(timesIn(saidSince(closing), *road.screen), 1) << saidSince(closing);
    }
    EXPECT_EQ(timesIn(saidSince(closing), opening(road.message)), 0) << saidSince(closing);
}

INSTANTIATE_TEST_SUITE_P(
    EveryAlert, ScreenReaderAlertsWindowTest,
    ::testing::Values(
        // The monthly check-in's Done with the service away: the answer is kept; OK goes home.
        AlertRoad{"CheckIn", "checkin", std::nullopt, AbstractQuestionViewController::kAnswersKeptMessage, "OK", "Return",
                  "push button", std::string("Home")},
        // Registration's roster check with the service away: OK goes back to the form's Next.
        AlertRoad{"Registration", "none", std::nullopt, kServiceUnreachableMessage, "OK", "Return", "Next push button",
                  std::nullopt},
        // The page's call where no call can be placed: the number, Copy; Escape goes back to the
        // page's button.
        AlertRoad{"Call", "none", std::string(kNumber), UserHomeViewController::kCannotCallMessage, "Copy", "Escape",
                  "Call your Financial Assistant push button", std::nullopt}),
    [](const ::testing::TestParamInfo<AlertRoad>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
