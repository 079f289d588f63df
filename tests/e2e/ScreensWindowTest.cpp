// The registration form, the onboarding survey, the monthly check-in and the Financial Snapshot in
// the window: each screen's content shows below the bars, its controls answer the mouse, the mouse
// wheel and the keyboard, and what a person chose reaches the backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"
#include "support/DamagedEntry.h"
#include "survey/AbstractQuestionViewController.h"

namespace {

using e2e::LocalServers;
using e2e::Screenshot;
using e2e::WindowSession;
using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Where the screens put what a person touches, in window points.
constexpr int kConfirmY = 604;       // a survey screen's Next or Done button
constexpr int kOptionY = 222;        // the first option row of a survey question
constexpr int kOptionStep = 52;      // from one option row to the next
constexpr int kSnapshotNextY = 510;  // the snapshot editor's Next / Submit button
// The tint of the platform's controls and the survey's chosen options.
constexpr int kTint[3] = {0x00, 0x66, 0xcc};
constexpr int kChosen[3] = {0x33, 0x9a, 0xd6};

// A node a screen reader is to find (see atspi_tree.py): its role, its name, states it carries and
// states it does not.
json accessibleNode(const std::string& role, const std::string& name, json states = json::array(),
                    json without = json::array()) {
    return json{{"role", role}, {"name", name}, {"states", std::move(states)}, {"without", std::move(without)}};
}

// The first request the backend got for `path` with `method`; null when none came.
json bodyOf(const LocalServers& servers, const std::string& method, const std::string& path) {
    for (const auto& r : servers.backend.requests())
        if (r.method == method && r.path == path) return json::parse(r.body, nullptr, false);
    return nullptr;
}

class ScreensWindowTest : public ::testing::Test {
  protected:
    // Waits until `region` of a fresh screenshot named `shot` differs from `before`'s.
    bool changes(const Screenshot& before, const std::string& shot, int x, int y, int w, int h) {
        return WindowSession::waitUntil([&] { return !Screenshot(session.screenshot(shot)).sameAs(before, x, y, w, h); },
                                        120);
    }
    // Waits until `region` of a fresh screenshot shows at least `count` dark pixels, and then until
    // the window stops changing (a screen sliding or fading in takes no touches yet).
    bool showsText(const std::string& shot, int x, int y, int w, int h, int count = 30) {
        if (!WindowSession::waitUntil(
                [&] { return Screenshot(session.screenshot(shot)).darkPixels(x, y, w, h) >= count; }, 120))
            return false;
        return session.waitUntilStill(shot);
    }
    // Clicks an option and waits until its picture takes the chosen colour.
    bool choose(const std::string& shot, int x, int y, int left, int top, int w, int h) {
        session.click(x, y);
        return WindowSession::waitUntil(
            [&] {
                return Screenshot(session.screenshot(shot)).pixelsOf(kChosen[0], kChosen[1], kChosen[2], left, top, w, h) > 40;
            },
            120);
    }

    // Waits until the welcome screen's buttons are the same in two pictures in a row (the carousel
    // above them turns on).
    bool welcomeButtonsStill(const std::string& shot) {
        auto buttons = std::make_unique<Screenshot>(session.screenshot(shot));
        return WindowSession::waitUntil(
            [&] {
                auto next = std::make_unique<Screenshot>(session.screenshot(shot));
                const bool still = next->sameAs(*buttons, 0, 520, 375, 147);
                buttons = std::move(next);
                return still;
            },
            120);
    }

    WindowSession session;
};

// The survey lists every question, and its answers are taken.
class SurveyWindowTest : public ScreensWindowTest {
  protected:
    explicit SurveyWindowTest(const std::string& type = "onboarding") : servers(type) {
        const json ids = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                          Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()};
        const std::string state = json{{"survey", {{"type", type}, {"questionIds", ids}}}}.dump();
        servers.backend.handle("GET", "/v1/client/mobilestate",
                               [state](const RecordedRequest&) { return ScriptedResponse::json(200, state); });
        servers.backend.respond("POST", "/v1/client/surveys/onboarding", ScriptedResponse::json(200, "{}"));
    }
    LocalServers servers;
};

TEST_F(SurveyWindowTest, EachQuestionShowsItsOptionsAndTheChosenAnswersAreSent) {
    session.launch();
    LocalServers::signIn(session, "survey");
    if (HasFatalFailure()) return;
    // The introduction: its Close button (where the code screen before it has nothing) and its title.
    ASSERT_TRUE(showsText("survey-5-intro", 291, 24, 68, 32)) << session.output();
    EXPECT_GT(Screenshot(session.screenshot("survey-5-intro")).darkPixels(24, 115, 300, 30), 30) << "the title";
    session.click(187, kConfirmY);

    // Savings: dragging the slider's thumb to the right raises the amount shown above it.
    ASSERT_TRUE(showsText("survey-6-savings", 24, 200, 327, 48));
    const Screenshot atZero(session.screenshot("survey-6-savings"));
    session.drag(38, 276, 240, 276);
    ASSERT_TRUE(changes(atZero, "survey-7-savings-moved", 24, 200, 327, 48)) << "the amount follows the slider";
    session.click(187, kConfirmY);

    // Loans: the boxes carry their titles, and a click checks one.
    ASSERT_TRUE(showsText("survey-8-loans", 60, kOptionY - 10, 280, 20)) << "the first box's title shows";
    EXPECT_TRUE(choose("survey-9-loans-checked", 187, kOptionY, 24, kOptionY - 22, 44, 44));
    session.click(187, kConfirmY);

    // Debt: a slider again; left at nothing. (Its amount is dark; the hint under the slider is a
    // light tint that counts no dark pixels.)
    ASSERT_TRUE(showsText("survey-10-debt", 24, 200, 327, 48));
    session.click(187, kConfirmY);

    // Credit score: radio buttons with their titles.
    ASSERT_TRUE(showsText("survey-11-credit", 60, kOptionY - 10, 280, 20));
    EXPECT_TRUE(choose("survey-12-credit-chosen", 187, kOptionY + kOptionStep, 24, kOptionY + kOptionStep - 22, 44, 44));
    session.click(187, kConfirmY);

    // Rating: five numbered circles; the third is chosen.
    ASSERT_TRUE(showsText("survey-13-rating", 24, 240, 327, 56, 20)) << "the numbers show";
    EXPECT_TRUE(choose("survey-14-rating-chosen", 187, 268, 160, 240, 56, 56));
    session.click(187, kConfirmY);

    // Stress: the last question; Done sends the answers.
    ASSERT_TRUE(showsText("survey-15-stress", 60, kOptionY - 10, 280, 20));
    EXPECT_TRUE(choose("survey-16-stress-chosen", 187, kOptionY + kOptionStep, 24, kOptionY + kOptionStep - 22, 44, 44));
    session.click(187, kConfirmY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/surveys/onboarding").is_null(); }, 120))
        << session.output();
    const auto sent = bodyOf(servers, "POST", "/v1/client/surveys/onboarding").dump();
    EXPECT_NE(sent.find("Very stressed"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"3\""), std::string::npos) << sent;
    EXPECT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/feed").empty(); }, 120))
        << "the survey ends on the home screen";
    session.screenshot("survey-17-home");
}

// The window closed part-way through the survey ends the program (a phone would only suspend it):
// the next launch goes on with the question after the last one answered, and the answer given
// before the close goes out with the rest.
TEST_F(SurveyWindowTest, ClosedPartWayTheNextLaunchGoesOnWithTheNextQuestionAndKeepsTheAnswerGiven) {
    const auto titled = [](const std::string& question) {
        return json::array({accessibleNode("frame", "Quillmoret \u2014 " + question)}).dump();
    };
    session.launch();
    LocalServers::signIn(session, "resume");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(showsText("resume-5-intro", 291, 24, 68, 32)) << session.output();
    session.click(187, kConfirmY);
    ASSERT_TRUE(showsText("resume-6-savings", 24, 200, 327, 48));
    const Screenshot atZero(session.screenshot("resume-6-savings"));
    session.drag(38, 276, 240, 276);
    ASSERT_TRUE(changes(atZero, "resume-7-savings-moved", 24, 200, 327, 48));
    session.click(187, kConfirmY);
    const char* loans = "Which kinds of loans do you have? Check all that apply.";
    ASSERT_EQ(session.waitForAccessible(titled(loans)), "") << session.output();
    ASSERT_EQ(session.close(), 0) << session.output();

    session.launch();
    ASSERT_EQ(session.waitForAccessible(titled(loans)), "") << "the introduction again\n" << session.output();
    ASSERT_TRUE(showsText("resume-8-relaunched-loans", 60, kOptionY - 10, 280, 20));
    EXPECT_TRUE(choose("resume-9-loans-checked", 187, kOptionY, 24, kOptionY - 22, 44, 44));
    int screen = 10;
    for (const char* next : {"How much debt do you owe in total?", "What is your credit score?",
                             "How would you rate your finances today, from 1 (poor) to 5 (great)?",
                             "How stressed do you feel about your finances?"}) {
        session.click(187, kConfirmY);
        ASSERT_EQ(session.waitForAccessible(titled(next)), "") << session.output();
        ASSERT_TRUE(session.waitUntilStill("resume-" + std::to_string(screen++)));
    }
    session.click(187, kConfirmY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/surveys/onboarding").is_null(); }, 120))
        << session.output();
    const auto sent = bodyOf(servers, "POST", "/v1/client/surveys/onboarding");
    std::string savings;
    for (const auto& answer : sent)
        if (answer.value("id", "") == Config::SURVEY_Q1()) savings = answer.value("entered_value", "");
    EXPECT_TRUE(savings.size() > 2 && savings[0] == '$' && savings != "$0") << sent.dump();
}

// What a screen reader finds of a survey question: the question in the window's name, each option
// by its role and title, and a checked box or chosen option in its state once clicked.
TEST_F(SurveyWindowTest, AScreenReaderFindsEachQuestionsOptionsByRoleAndName) {
    session.launch();
    LocalServers::signIn(session, "a11y-survey");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(showsText("a11y-survey-5-intro", 291, 24, 68, 32)) << session.output();
    session.click(187, kConfirmY);

    // Savings: a slider named by its question.
    ASSERT_TRUE(showsText("a11y-survey-6-savings", 24, 200, 327, 48));
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("slider", "How much do you have in savings and investments?")}).dump()),
              "");
    session.click(187, kConfirmY);

    // Loans: the question names the window; the boxes carry their titles, unchecked until clicked.
    ASSERT_TRUE(showsText("a11y-survey-8-loans", 60, kOptionY - 10, 280, 20));
    const char* loans = "Which kinds of loans do you have? Check all that apply.";
    json boxes = json::array(
        {accessibleNode("frame", std::string("Quillmoret \u2014 ") + loans), accessibleNode("heading", loans)});
    for (const char* title : {"Mortgage", "Credit card debt", "Student loan", "Auto loan", "Payday loan", "Other"})
        boxes.push_back(accessibleNode("check box", title, json::array(), json::array({"checked"})));
    boxes.push_back(accessibleNode("push button", "Next"));
    EXPECT_EQ(session.waitForAccessible(boxes.dump()), "");
    EXPECT_TRUE(choose("a11y-survey-9-loans-checked", 187, kOptionY, 24, kOptionY - 22, 44, 44));
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("check box", "Mortgage", json::array({"checked"}))}).dump()), "");
    // A screen reader toggles a box through its action: on, then off again.
    auto toggle = accessibleNode("check box", "Student loan", json::array(), json::array({"checked"}));
    toggle["actions"] = json::array({"control.toggle"});
    toggle["do"] = "control.toggle";
    EXPECT_EQ(session.waitForAccessible(json::array({toggle}).dump()), "");
    toggle["states"] = json::array({"checked"});
    toggle["without"] = json::array();
    EXPECT_EQ(session.waitForAccessible(json::array({toggle}).dump()), "");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("check box", "Student loan", json::array(), json::array({"checked"})),
                                                     accessibleNode("check box", "Mortgage", json::array({"checked"}))})
                                            .dump()),
              "");
    session.click(187, kConfirmY);

    // Debt: its amount is dark (the hint under its slider is a light tint with no dark pixels).
    ASSERT_TRUE(showsText("a11y-survey-10-debt", 24, 200, 327, 48));
    session.click(187, kConfirmY);

    // Credit score: radio buttons; the clicked one is the chosen one.
    ASSERT_TRUE(showsText("a11y-survey-11-credit", 60, kOptionY - 10, 280, 20));
    EXPECT_TRUE(choose("a11y-survey-12-credit-chosen", 187, kOptionY + kOptionStep, 24, kOptionY + kOptionStep - 22, 44, 44));
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("frame", "Quillmoret \u2014 What is your credit score?"),
                                                     accessibleNode("radio button", "Good - 680 - 740", json::array({"checked"})),
                                                     accessibleNode("radio button", "Excellent - 740+", json::array(),
                                                          json::array({"checked"}))})
                                            .dump()),
              "");
    session.click(187, kConfirmY);

    // Rating: the numbered circles are pictures, read by their labels.
    ASSERT_TRUE(showsText("a11y-survey-13-rating", 24, 240, 327, 56, 20));
    json ratings = json::array();
    for (const char* n : {"1", "2", "3", "4", "5"}) ratings.push_back(accessibleNode("radio button", n, json::array(), json::array({"checked"})));
    EXPECT_EQ(session.waitForAccessible(ratings.dump()), "");
}

// A survey whose send failed waits on the device. At the next launch the person comes home, which
// sends the kept answers as they were first sent, and is not asked the survey again: the loans
// question passed with no box ticked (a person may have no loans) is answered like the others.
struct KeptSurvey {
    const char* name;
    bool loanTicked;
};
void PrintTo(const KeptSurvey& road, std::ostream* os) { *os << road.name; }

class KeptSurveyWindowTest : public SurveyWindowTest, public ::testing::WithParamInterface<KeptSurvey> {
  protected:
    static std::string titled(const std::string& question) {
        return json::array({accessibleNode("frame", "Quillmoret \u2014 " + question)}).dump();
    }
    // The introduction: its Get Started button's blue, where home shows none.
    static bool showsIntro(const Screenshot& screen) {
        return screen.pixelsNear(kTint[0], kTint[1], kTint[2], 100, kConfirmY - 12, 175, 24) > 20;
    }
    std::vector<testsupport::RecordedRequest> sends() const { return servers.backendRequests(kSurveyPath); }
    static constexpr const char* kSurveyPath = "/v1/client/surveys/onboarding";
};

TEST_P(KeptSurveyWindowTest, AFailedSendIsSentFromHomeAtTheNextLaunchNotAskedAgain) {
    const std::string name = std::string("kept-") + GetParam().name;
    // The survey service refuses every send until it is up again.
    auto up = std::make_shared<std::atomic<bool>>(false);
    servers.backend.handle("POST", kSurveyPath,
                           [up](const RecordedRequest&) { return ScriptedResponse::json(*up ? 200 : 500, "{}"); });
    session.launch();
    LocalServers::signIn(session, name);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(showsText(name + "-5-intro", 291, 24, 68, 32)) << session.output();
    session.click(187, kConfirmY);

    // Next on every question, the loans question's first box ticked or none; the debt question is
    // asked only after a loan.
    std::vector<std::string> questions = {"How much do you have in savings and investments?",
                                          "Which kinds of loans do you have? Check all that apply."};
    if (GetParam().loanTicked) questions.push_back("How much debt do you owe in total?");
    for (const char* question : {"What is your credit score?",
                                 "How would you rate your finances today, from 1 (poor) to 5 (great)?",
                                 "How stressed do you feel about your finances?"})
        questions.push_back(question);
    for (std::size_t i = 0; i < questions.size(); ++i) {
        ASSERT_EQ(session.waitForAccessible(titled(questions[i])), "") << session.output();
        const auto shot = name + "-" + std::to_string(6 + i);
        ASSERT_TRUE(session.waitUntilStill(shot));
        if (i == 1 && GetParam().loanTicked)
            ASSERT_TRUE(choose(shot + "-ticked", 187, kOptionY, 24, kOptionY - 22, 44, 44));
        session.click(187, kConfirmY);
    }
    const json keptNotice = {{{"description", AbstractQuestionViewController::kAnswersKeptMessage}},
                             {{"role", "push button"}, {"name", "OK"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(keptNotice.dump()), "") << session.output();
    ASSERT_EQ(sends().size(), 1u);
    const auto sent = json::parse(sends()[0].body, nullptr, false);
    std::vector<std::string> ids;
    for (const auto& answer : sent) ids.push_back(answer.value("id", ""));
    std::vector<std::string> expectedIds = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                                            Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()};
    // No loan: nothing goes for the loans question, and "$0" for the debt question.
    if (!GetParam().loanTicked) expectedIds.erase(expectedIds.begin() + 1);
    EXPECT_EQ(ids, expectedIds) << sent.dump();
    // OK, then home, whose re-send the survey service refuses as well.
    session.key("Return");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return sends().size() == 2; }, 120))
        << "home did not try the kept answers\n" << session.output();
    EXPECT_EQ(json::parse(sends()[1].body, nullptr, false), sent);
    EXPECT_EQ(session.quit(), 0);

    // The next launch, the survey service up: home, which sends the kept answers; the survey is not
    // asked again.
    *up = true;
    const auto feeds = servers.backendRequests("/mobile/feed").size();
    session.launch();
    bool askedAgain = false;
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            if (servers.backendRequests("/mobile/feed").size() > feeds) return true;
            askedAgain = showsIntro(Screenshot(session.screenshot(name + "-20-relaunched")));
            return askedAgain;
        },
        120))
        << "neither the survey nor home showed at the next launch\n" << session.output();
    ASSERT_FALSE(askedAgain) << "the survey whose answers wait was asked again\n" << session.output();
    ASSERT_TRUE(WindowSession::waitUntil([&] { return sends().size() == 3; }, 120))
        << "home did not send the kept answers\n" << session.output();
    EXPECT_EQ(json::parse(sends()[2].body, nullptr, false), sent);
}

INSTANTIATE_TEST_SUITE_P(Roads, KeptSurveyWindowTest,
                         ::testing::Values(KeptSurvey{"LoanTicked", true}, KeptSurvey{"NoLoanTicked", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class CheckInWindowTest : public SurveyWindowTest {
  protected:
    CheckInWindowTest() : SurveyWindowTest("checkin") {}
};

TEST_F(CheckInWindowTest, TheMonthlyQuestionIsAnsweredInTheWindow) {
    session.launch();
    LocalServers::signIn(session, "checkin");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(showsText("checkin-5-question", 291, 24, 68, 32)) << session.output();  // Close
    EXPECT_GT(Screenshot(session.screenshot("checkin-5-question")).darkPixels(60, kOptionY - 10, 280, 20), 30)
        << "the first option's title";
    EXPECT_TRUE(choose("checkin-6-chosen", 187, kOptionY, 24, kOptionY - 22, 44, 44));
    session.click(187, kConfirmY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/surveys/onboarding").is_null(); }, 120))
        << session.output();
    EXPECT_NE(bodyOf(servers, "POST", "/v1/client/surveys/onboarding").dump().find("Extremely stressed"), std::string::npos);
    session.screenshot("checkin-7-after");
}

TEST_F(ScreensWindowTest, TheSnapshotTakesTypedAmountsPageByPageAndSendsThem) {
    LocalServers servers("none");
    const json budget = {{"questions",
                          {{{"id", "housing"}, {"name", "Housing"}, {"description", "Rent or <b>mortgage</b> each month."}},
                           {{"id", "debt"}, {"name", "Debt payments"}, {"description", "Minimum payments on cards."}}}}};
    servers.backend.respond("GET", "/v1/client/budget", ScriptedResponse::json(200, budget.dump()));
    servers.backend.respond("POST", "/v1/client/budget", ScriptedResponse::json(200, "{}"));
    session.launch();
    LocalServers::signIn(session, "snapshot");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/feed").empty(); }, 120));

    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    ASSERT_TRUE(showsText("snapshot-5-intro", 24, 180, 327, 40)) << session.output();  // "Financial Snapshot"
    session.click(187, 421);                                                           // Start

    // The editor: the line's name, its amount and its description inside the panel.
    ASSERT_TRUE(showsText("snapshot-6-housing", 32, 124, 311, 32)) << session.output();
    EXPECT_GT(Screenshot(session.screenshot("snapshot-6-housing")).darkPixels(32, 228, 311, 60), 30) << "the description";
    const Screenshot empty(session.screenshot("snapshot-6-housing"));
    session.type("1250");
    EXPECT_TRUE(changes(empty, "snapshot-7-housing-typed", 32, 168, 311, 48)) << "the typed amount shows";
    session.click(187, kSnapshotNextY);

    ASSERT_TRUE(changes(empty, "snapshot-8-debt", 32, 124, 311, 32)) << "the next line's name";
    session.type("75");
    session.key("BackSpace");
    session.type("80");
    session.click(187, kSnapshotNextY);  // Submit
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/budget").is_null(); }, 120))
        << session.output();
    const auto sent = bodyOf(servers, "POST", "/v1/client/budget").dump();
    EXPECT_NE(sent.find("1250"), std::string::npos) << sent;
    EXPECT_NE(sent.find("780"), std::string::npos) << sent;
    session.screenshot("snapshot-9-sent");
    // The Snapshot closes onto the home page; the Invite tab's content never shows under the Home
    // tab while the page comes back.
    const auto page = LocalServers::waitForHomePage(session, "snapshot-10-home");
    EXPECT_GE(page.top, 0) << session.output();
    EXPECT_EQ(page.staleShots, 0) << "the Invite tab's content showed under the Home tab before the page";
}

// What a screen reader finds on the welcome screen and the registration form: the buttons by their
// titles, the fields by their captions; the form's hidden error lines are left out; the bar's back
// button, which the bar draws itself, is a button of its own. Each screen comes up with the focus on
// its first control (the welcome screen past its turning carousel), and the focus moves with Tab.
TEST_F(ScreensWindowTest, AScreenReaderFindsTheWelcomeButtonsAndTheRegistrationFields) {
    LocalServers servers("none");
    session.launch();
    const json welcome = {{{"role", "frame"}, {"name", "Quillmoret \u2014 Welcome"}},
                          {{"role", "push button"}, {"name", "Sign In"}},
                          {{"role", "push button"}, {"name", "Register"}}};
    ASSERT_EQ(session.waitForAccessible(welcome.dump()), "") << session.output();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "a11y-register-0-welcome"));
    const json focused = {"focused"};
    // The carousel is a stop from the start, before it ever had the focus.
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("slider", "Welcome pages", {"focusable"})}).dump()), "");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Sign In", focused)}).dump()), "");
    session.key("Tab");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Register", focused),
                                                     accessibleNode("push button", "Sign In", json::array(), focused)})
                                            .dump()),
              "");
    // A screen reader presses Register through its action, as Space would.
    auto press = accessibleNode("push button", "Register");
    press["actions"] = json::array({"control.press"});
    press["do"] = "control.press";
    ASSERT_EQ(session.waitForAccessible(json::array({press}).dump()), "");

    json form = json::array();
    for (const char* caption : {"First Name", "Last Name", "Last 4 digits of SSN", "Email"}) {
        form.push_back({{"role", "text"}, {"name", caption}, {"interfaces", {"Text"}}, {"text", ""}});
        form.push_back({{"role", "label"}, {"name", caption}});
    }
    form.push_back({{"role", "push button"}, {"name", "Register"}, {"absent", true}});
    form.push_back({{"role", "push button"}, {"name", "Back"}});
    EXPECT_EQ(session.waitForAccessible(form.dump()), "");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Back", focused)}).dump()), "");
    session.key("Tab");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("text", "First Name", focused)}).dump()), "");
    // What is typed is the field's text as it is typed, with the caret after it; the field keeps it
    // when the focus leaves, and has it when the focus comes back.
    session.type("Pat");
    auto typed = accessibleNode("text", "First Name", focused);
    typed["text"] = "Pat";
    typed["caret"] = 3;
    EXPECT_EQ(session.waitForAccessible(json::array({typed}).dump()), "");
    // The caret a screen reader reads moves with the drawn one, as the arrows, Home and End move it,
    // and each move is told (a screen reader says the character at the caret as it hears one).
    const auto moves = session.dataHome() / "caret-moves.txt";
    session.startBeside({"/usr/bin/python3", QUILLMORET_E2E_ATSPI_SCRIPT, "--caret-moves", moves.string()}, "moves.log");
    const auto told = [&] { return std::filesystem::exists(moves) ? testsupport::fileText(moves) : std::string(); };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return told().find("listening\n") != std::string::npos; }, 120));
    std::string expected = "listening\n";
    for (const auto& [key, caret] : {std::pair{"Left", 2}, {"Left", 1}, {"Home", 0}, {"Right", 1}, {"End", 3}}) {
        session.key(key);
        typed["caret"] = caret;
        EXPECT_EQ(session.waitForAccessible(json::array({typed}).dump()), "") << key << " to " << caret;
        expected += "First Name\t" + std::to_string(caret) + "\n";
    }
    EXPECT_TRUE(WindowSession::waitUntil([&] { return told() == expected; }, 120)) << told();
    session.key("Tab");
    typed["states"] = json::array();
    typed["without"] = focused;
    EXPECT_EQ(session.waitForAccessible(json::array({typed, accessibleNode("text", "Last Name", focused)}).dump()), "");
    session.key("shift+Tab");
    typed["states"] = focused;
    typed["without"] = json::array();
    EXPECT_EQ(session.waitForAccessible(json::array({typed}).dump()), "");
}

// The tree a screen reader walks, screen by screen from the welcome screen to the date of birth:
// every control (and whatever has the focus) has a name a person understands, the window is named
// after the screen on top, the date wheels say their values within their ranges, and nothing
// outside the window is listed.
TEST_F(ScreensWindowTest, AScreenReaderFindsANameForEveryControlAndTheDateWheelsValues) {
    LocalServers servers("none");
    // The roster check refuses without a date of birth: the date screen follows the form.
    servers.backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(404, R"({"message":"not eligible"})"));
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "a11y-road-0-welcome")) << session.output();
    const json audit = {{"audit", true}};
    // The window is named after the screen on top.
    const auto titled = [](const std::string& screen) {
        return json{{"role", "frame"}, {"name", std::string("Quillmoret \u2014 ") + screen}};
    };
    // A screen that comes up gives the focus to its first control (past the turning carousel).
    EXPECT_EQ(session.waitForAccessible(
                  json::array({audit, titled("Welcome"), accessibleNode("push button", "Sign In", {"focused"})}).dump()),
              "")
        << "welcome";
    // The carousel is a stop of its own, before Sign In (where the focus comes up): named, with the
    // page it shows as its value.
    session.key("shift+Tab");
    auto carousel = accessibleNode("slider", "Welcome pages", json::array({"focused"}));
    carousel["description_pattern"] = "^Page [1-4] of 4$";
    carousel["range"] = json::array({1, 4});
    EXPECT_EQ(session.waitForAccessible(json::array({carousel, audit}).dump()), "");

    session.click(187, 617);  // Register
    ASSERT_TRUE(showsText("a11y-road-1-form", 20, 90, 200, 16)) << session.output();
    EXPECT_EQ(session.waitForAccessible(json::array({audit, titled("Create account"), accessibleNode("text", "First Name"),
                                                     accessibleNode("push button", "Back", {"focused"})})
                                            .dump()),
              "")
        << "the registration form";
    for (const auto& [y, text] : {std::pair{132, "Pat"}, {244, "Gomez"}, {356, "2468"}, {468, "pat@example.com"}}) {
        session.click(187, y);
        session.type(text);
    }
    ASSERT_TRUE(showsText("a11y-road-2-filled", 20, 112, 335, 40));
    session.click(187, 556);  // Next

    // The date of birth: each wheel is a vertical spin button with its value; a month's name is its
    // description, a day or year only its number (said once).
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/precheck").is_null(); }, 120))
        << session.output();
    ASSERT_TRUE(showsText("a11y-road-3-dob", 20, 120, 335, 20)) << session.output();
    session.click(187, 164);
    auto month = accessibleNode("spin button", "Month", json::array({"vertical"}));
    month["description_pattern"] = "^(January|February|March|April|May|June|July|August|September|October|November|December)$";
    month["range"] = json::array({1, 12});
    auto year = accessibleNode("spin button", "Year");
    year["description"] = "";  // the number it reads as is said once, as its value
    EXPECT_EQ(session.waitForAccessible(
                  json::array({audit, titled("Date of birth"), month, accessibleNode("spin button", "Day"), year}).dump()),
              "");
    // Tab goes on in the order the screen reads, Next above the wheels, and on to the month
    // wheel (the field stays edited: the wheels show on), which stops at January and December
    // (Home and End go there).
    session.key("Tab");
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Next", {"focused"}), month}).dump()), "");
    session.key("Tab");
    month["states"] = json::array({"vertical", "focused"});
    EXPECT_EQ(session.waitForAccessible(json::array({month}).dump()), "");
    const struct {
        const char* end;
        const char* past;
        const char* shown;
        int number;
    } ends[] = {{"Home", "Page_Up", "January", 1}, {"End", "Down", "December", 12}};
    for (const auto& e : ends) {
        session.key(e.end);
        session.key(e.past);
        auto at = accessibleNode("spin button", "Month", json::array({"focused"}));
        at["description"] = e.shown;
        at["value"] = e.number;
        EXPECT_EQ(session.waitForAccessible(json::array({at, audit}).dump()), "") << e.end;
    }
    // The field shows the date the wheels picked as its text (nothing is picked before a wheel turns).
    auto date = accessibleNode("text", "Date of Birth");
    date["text_pattern"] = "^[0-9]{4}-12-[0-9]{2}$";
    EXPECT_EQ(session.waitForAccessible(json::array({date}).dump()), "");
    // Escape from a wheel goes back, as from the field: the form comes up again with the focus on
    // its first control (Next was clicked), and the wheels are gone.
    session.key("Escape");
    EXPECT_EQ(session.waitForAccessible(json::array({audit, titled("Create account"), accessibleNode("push button", "Back", {"focused"}),
                                                     {{"role", "spin button"}, {"absent", true}}})
                                            .dump()),
              "");
}

// What a transition slides in or out is not listed until it rests: while the registration form
// slides over the welcome screen (at a sixtieth of its speed), neither screen's controls are in the
// tree, and once the form rests its fields are.
TEST_F(ScreensWindowTest, AScreenReaderListsNeitherScreenWhileOneSlidesOverTheOther) {
    LocalServers servers("none");
    session.addEnvironment("GTK_SLOWDOWN=60");
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "a11y-slide-0-welcome")) << session.output();
    // The welcome screen fades in slowly too: clicks reach it once its buttons hold still.
    ASSERT_TRUE(welcomeButtonsStill("a11y-slide-0-buttons"));
    EXPECT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Register")}).dump()), "");
    session.click(187, 617);  // Register
    json sliding = json::array({{{"role", "frame"}, {"name_pattern", "^Quillmoret"}}});
    sliding.push_back({{"role", "push button"}, {"name", "Register"}, {"absent", true}});
    sliding.push_back({{"role", "text"}, {"name", "First Name"}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(sliding.dump()), "") << "a screen listed while it slides";
    EXPECT_EQ(session.waitForAccessible(json::array({{{"audit", true}}, accessibleNode("text", "First Name")}).dump()), "");
}

// Keys pressed as a screen comes up act after its arrival, which puts the focus on its first
// control, however late the window plays the slide: with transitions drawn at a twentieth of their
// speed, Tab and a name typed at once after Register go to the form's first field, past Back (they
// went to Back, where the arrival came to lie after them, and the name was lost).
TEST_F(ScreensWindowTest, KeysPressedAsTheFormComesUpGoPastItsFirstControl) {
    LocalServers servers("none");
    session.addEnvironment("GTK_SLOWDOWN=20");
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "slow-keys-0-welcome")) << session.output();
    // The welcome screen fades in slowly too (its carousel's turns never stop sliding): the first
    // key settles its arrival on Sign In, Tab goes on to Register.
    ASSERT_TRUE(welcomeButtonsStill("slow-keys-0-buttons"));
    for (const char* key : {"Tab", "Return", "Tab"}) session.key(key);  // Register, then the form's first stop on
    session.type("Pat");
    auto name = accessibleNode("text", "First Name", json::array({"focused"}));
    name["text"] = "Pat";
    EXPECT_EQ(session.waitForAccessible(json::array({name}).dump()), "") << session.output();
}

TEST_F(ScreensWindowTest, TheRegistrationFormSitsBelowTheBarAndTheDateWheelsTurn) {
    LocalServers servers("none");
    // The roster check refuses without a date of birth and accepts with one.
    servers.backend.handle("POST", "/v1/client/precheck", [](const RecordedRequest& r) {
        const auto body = json::parse(r.body, nullptr, false);
        if (body.is_object() && !body.value("date_of_birth", "").empty())
            return ScriptedResponse::json(200, R"({"eligible":true})");
        return ScriptedResponse::json(404, R"({"message":"not eligible"})");
    });
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "register-0-welcome")) << session.output();
    session.click(187, 617);  // Register

    // The first caption shows below the bar, and the bar has a back button.
    ASSERT_TRUE(showsText("register-1-form", 20, 90, 200, 16)) << session.output();
    EXPECT_GT(Screenshot(session.screenshot("register-1-form")).pixelsOf(kTint[0], kTint[1], kTint[2], 8, 24, 70, 36), 30);
    session.click(40, 42);
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "register-2-back")) << "the back button returns to the welcome screen";
    session.click(187, 617);
    ASSERT_TRUE(showsText("register-3-form", 20, 90, 200, 16));
    // The form takes clicks once it stands, when the focus comes to its first control.
    ASSERT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Back", json::array({"focused"}))}).dump()), "");

    const struct {
        int y;
        const char* text;
    } fields[] = {{132, "Pat"}, {244, "Gomez"}, {356, "2468"}, {468, "pat@example.com"}};
    for (const auto& f : fields) {
        session.click(187, f.y);
        session.type(f.text);
    }
    ASSERT_TRUE(showsText("register-4-filled", 20, 112, 335, 40));
    session.click(187, 556);  // Next

    // The date of birth: the field's wheels show where the keyboard would be.
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !bodyOf(servers, "POST", "/v1/client/precheck").is_null(); }, 120));
    ASSERT_TRUE(showsText("register-5-dob", 20, 120, 335, 20)) << session.output();
    session.click(187, 164);
    const auto wheels = [&](const std::string& shot) {
        // The middle row of the wheels, which sit where the keyboard would be (216 points high).
        return Screenshot(session.screenshot(shot)).darkPixels(0, 541, 375, 36) > 100;
    };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return wheels("register-6-wheels"); }, 120));
    const Screenshot first(session.screenshot("register-6-wheels"));
    session.scroll(330, 559, -3);  // the year wheel, three years back
    ASSERT_TRUE(changes(first, "register-7-year", 20, 144, 335, 40)) << "the field shows the turned year";
    const Screenshot turned(session.screenshot("register-7-year"));
    // The month wheel, two rows on, or back late in the year (the wheel stops at December); the
    // wheels start at today's date.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    if (today.tm_mon < 10) session.drag(100, 600, 100, 528);
    else session.drag(100, 528, 100, 600);
    ASSERT_TRUE(changes(turned, "register-8-month", 20, 144, 335, 40)) << "the field shows the dragged month";
    session.click(187, 282);  // Next
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            for (const auto& r : servers.backendRequests("/v1/client/precheck"))
                if (json::parse(r.body, nullptr, false).value("date_of_birth", "") != "") return true;
            return false;
        },
        120))
        << session.output();
    session.screenshot("register-9-sent");
}

TEST_F(ScreensWindowTest, AProgressAlertsBoxIsOpaqueFromItsFirstFrame) {
    // The roster check gets no answer until the test ends, so the "Registering..." alert stays up:
    // only an answer, or the program giving up on the request after its own minute, takes it down
    // (its box at once, then the dimming). The hold outlives the servers, whose thread waits on it
    // until they stop.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        void release() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    } hold;
    LocalServers servers("none");
    servers.backend.handle("POST", "/v1/client/precheck", [&hold](const RecordedRequest&) {
        std::unique_lock lock(hold.mutex);
        hold.changed.wait(lock, [&] { return hold.released; });
        return ScriptedResponse::json(404, R"({"message":"not eligible"})");
    });
    // Let go before the servers stop, on every way out of the test.
    struct Release {
        Hold& hold;
        ~Release() { hold.release(); }
    } release{hold};
    // Transitions at a twentieth of their speed: the alert's first frames last seconds.
    session.addEnvironment("GTK_SLOWDOWN=20");
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "alert-0-welcome")) << session.output();
    // The welcome screen fades in at a twentieth of its speed too, and clicks reach it once it
    // stands still: until its buttons are the same in two pictures in a row (the carousel above
    // them turns on).
    ASSERT_TRUE(welcomeButtonsStill("alert-0-buttons"));
    session.click(187, 617);  // Register
    ASSERT_TRUE(showsText("alert-1-form", 20, 90, 200, 16)) << session.output();
    // Clicks reach the form once it has slid in. Two pictures alike do not tell that: a starved
    // program draws nothing for a while, its screens moving still. The focus coming to the form's
    // first control does: it comes once the screens stand.
    ASSERT_TRUE(session.waitUntilStill("alert-1-form-still"));
    ASSERT_EQ(session.waitForAccessible(json::array({accessibleNode("push button", "Back", json::array({"focused"}))}).dump()), "");
    for (const auto& [y, text] : {std::pair{132, "Pat"}, {244, "Gomez"}, {356, "2468"}, {468, "pat@example.com"}}) {
        session.click(187, y);
        session.type(text);
    }
    ASSERT_TRUE(showsText("alert-2-filled", 20, 112, 335, 40));
    session.click(187, 556);  // Next

    // From the first frame that dims the window, the box (270 by 60 points in the middle) shows
    // its own colour whole: the form's caption and field beneath do not show through it. (The
    // strip is right of the box's spinner and message.) The form's white margin left of its
    // fields tells a dimmed frame: all of it a light grey, from 253 down to 153 (the dimming takes
    // at most 40%). Darker is no dimmed white: where no window shows (the program ended), the
    // display is black.
    constexpr int kMarginX = 2, kMarginY = 200, kMarginW = 12, kMarginH = 100;
    std::unique_ptr<Screenshot> first;
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            first = std::make_unique<Screenshot>(session.screenshot("alert-3-first-frame"));
            return first->pixelsNear(201, 201, 201, kMarginX, kMarginY, kMarginW, kMarginH, 52) == kMarginW * kMarginH;
        },
        120))
        << "roster checks sent: " << servers.backendRequests("/v1/client/precheck").size() << " (none: the form was refused)\n"
        << session.output();
    constexpr int kStripX = 262, kStripY = 308, kStripW = 52, kStripH = 50;
    EXPECT_EQ(first->pixelsNear(247, 247, 247, kStripX, kStripY, kStripW, kStripH, 2), kStripW * kStripH)
        << "the form shows through the alert's box\n"
        << session.output();
}

}  // namespace
