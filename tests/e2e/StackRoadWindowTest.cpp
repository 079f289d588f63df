// The whole application on one machine, as a person uses it: the real program in its window with
// the local development stack (`devstack serve`) behind it. A person from the roster registers with
// the code the stack prints (typed over a wrong one), answers the onboarding survey, comes home to
// the web application that greets them, submits a Financial Snapshot, receives a push sent with the
// stack's command, signs out and back in by code to the monthly check-in the stack's command gave
// her, answers it while the backend is down, and at the next launch comes home, which sends the kept
// answer; she invites a colleague with the share sheet. A second person then registers on the same
// installation, asks for a new code on the code screen, signs up with it and gets their own survey.
// Someone not on the roster is refused.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/Config.h"
#include "e2e/LocalServers.h"
#include "e2e/LocalStack.h"
#include "e2e/WindowSession.h"
#include "signin/ConfirmRegisterViewController.h"
#include "survey/AbstractQuestionViewController.h"

namespace {

using e2e::LocalServers;
using e2e::LocalStack;
using e2e::Screenshot;
using e2e::WindowSession;
using nlohmann::json;

// Alice Nguyen of the stack's roster, with the phone number she registers; Marcus Lee, who works
// for the same company, with his.
constexpr const char* kPhone = "5550100001";
constexpr const char* kSecondPhone = "5550100002";

// Colours the screens and the stack's pages draw with.
constexpr int kErrorText[] = {199, 36, 36};          // a form's error message

// A form's fields' left border.
constexpr int kFieldLeft = LocalServers::kFieldLeft;
// Where a form's button sits below the last field's bottom border.
constexpr int kCreateAccountNext = 68;  // below the e-mail field
constexpr int kSingleFieldButton = 78;  // the phone screen
constexpr int kBirthFieldButton = 98;   // the birth-date screen, below room for a long message
// Survey screens and budget pages keep their confirming button here.
constexpr int kSurveyButtonY = 604, kBudgetButtonY = 510;
// A survey question's first option row.
constexpr int kOptionY = 222;
// The code screen: its first digit's box and the button that asks for a new code.
constexpr int kFirstCodeBoxX = 40, kFirstCodeBoxY = 205, kResendY = 370;
// Home's tabs, and the Invite button on the Invite tab's page.
constexpr int kHomeTabX = 94, kInviteTabX = 281, kTabY = 642, kInviteButtonY = 266;
// The share sheet's Cancel button (white, over the dimmed screen).
constexpr int kShareCancelY = 630;

class StackRoadWindowTest : public ::testing::Test {
  protected:
    Screenshot shot(const std::string& name) { return Screenshot(session.screenshot(name)); }

    // Waits until the screen shows a form with `count` fields; answers their bottom borders.
    std::vector<int> waitForForm(const std::string& name, std::size_t count) {
        std::vector<int> bottoms;
        const bool shown = WindowSession::waitUntil(
            [&] {
                bottoms = LocalServers::fieldBottoms(shot(name));
                return bottoms.size() == count;
            },
            120);
        EXPECT_TRUE(shown) << name << ": a form with " << count << " fields did not show\n" << session.output();
        return shown ? bottoms : std::vector<int>();
    }

    // Types each value into its field, a click into the field first (below a bar that may cover
    // the field's top).
    void fill(const std::vector<int>& bottoms, const std::vector<std::string>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            session.click(187, bottoms[i] - 12);
            session.type(values[i]);
        }
    }

    // The registration road from the welcome screen up to the screen the eligibility check leads
    // to: the personal details typed and Next pressed.
    void enterDetails(const std::string& name, const std::vector<std::string>& details) {
        ASSERT_TRUE(LocalServers::waitForWelcome(session, name + "-0-welcome")) << session.output();
        session.click(187, 617);
        const auto form = waitForForm(name + "-1-details", 4);
        ASSERT_EQ(form.size(), 4u);
        fill(form, details);
        // Typing lags behind in a sanitized build: the e-mail has to be in before Next reads it.
        ASSERT_TRUE(WindowSession::waitUntil(
            [&] { return shot(name + "-2-typed").darkPixels(kFieldLeft + 4, form[3] - 30, 250, 22) > 150; }, 120));
        session.click(187, form[3] + kCreateAccountNext);
    }

    static int pageButtonRow(const Screenshot& screen) { return LocalStack::pageButtonRow(screen); }

    // The home page once the engine has drawn it: the row of its first button, or -1.
    int waitForHomePage(const std::string& name) {
        int row = -1;
        WindowSession::waitUntil(
            [&] {
                row = pageButtonRow(shot(name));
                return row >= 0;
            },
            120);
        return row;
    }

    // The stack's record of the person (an empty object until there is one).
    json person(const std::string& phone = kPhone) const {
        const auto state = stack.state();
        const auto users = state.is_object() ? state.value("users", json::object()) : json::object();
        return users.contains(phone) ? users[phone] : json::object();
    }

    // The survey's first screen: its confirming button's blue.
    static bool showsSurvey(const Screenshot& screen) {
        return screen.pixelsNear(0, 102, 204, 100, kSurveyButtonY - 12, 175, 24) > 20;
    }

    // Waits until a survey screen or the home page shows (pictures under `name`): true for the
    // survey, false for home, nothing when neither came.
    std::optional<bool> surveyOrHome(const std::string& name) {
        bool survey = false;
        const bool shown = WindowSession::waitUntil(
            [&] {
                const auto screen = shot(name);
                survey = showsSurvey(screen);
                return survey || pageButtonRow(screen) >= 0;
            },
            120);
        if (!shown) return std::nullopt;
        return survey;
    }

    // From the personal details on: the phone number typed and Register pressed, until the code
    // screen shows; answers how much the stack had printed before the sign-up.
    std::size_t signUpWithPhone(const std::string& name, const std::string& phone) {
        const auto phoneForm = waitForForm(name + "-3-phone", 1);
        EXPECT_EQ(phoneForm.size(), 1u);
        if (phoneForm.size() != 1) return 0;
        fill(phoneForm, {phone});
        const auto before = stack.output().size();
        session.click(187, phoneForm[0] + kSingleFieldButton);
        EXPECT_TRUE(LocalServers::waitForCodeScreen(session, name + "-4-code")) << session.output() << stack.output();
        return before;
    }

    // The code the stack printed after `offset` characters of its output.
    std::function<std::optional<std::string>()> codeAfter(std::size_t offset) {
        return [this, offset] { return stack.codeAfter(offset); };
    }

    // The identity token the program keeps for the signed-in person.
    std::string storedIdToken() const {
        std::ifstream in(session.dataFolder() / "userpool-sessions.json");
        const auto file = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        std::string token;
        std::function<void(const json&)> find = [&](const json& node) {
            if (node.is_object()) {
                for (const auto& [key, value] : node.items()) {
                    if (key == "idToken" && value.is_string()) token = value.get<std::string>();
                    else find(value);
                }
            } else if (node.is_array()) {
                for (const auto& value : node) find(value);
            }
        };
        find(file);
        return token;
    }

    LocalStack stack;
    WindowSession session;
};

TEST_F(StackRoadWindowTest, ANewPersonRegistersAnswersTheSurveySubmitsASnapshotAndComesBackByCode) {
    session.launch();

    // Registration: the personal details, the phone number, the code the stack printed.
    enterDetails("road", {"Alice", "Nguyen", "1234", "alice.nguyen@example.com"});
    if (HasFatalFailure()) return;
    const auto beforeSignUp = signUpWithPhone("road", kPhone);
    if (HasFailure()) return;
    std::optional<std::string> code;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (code = stack.codeAfter(beforeSignUp)).has_value(); }, 120))
        << stack.output();
    EXPECT_NE(stack.output().find("texted to +1" + std::string(kPhone)), std::string::npos) << stack.output();
    // A wrong code first: the pool refuses it, the first box has the focus again, and the right code
    // typed over the wrong one with the keys alone goes through.
    std::string wrong = *code;
    for (auto& digit : wrong) digit = static_cast<char>('0' + (digit - '0' + 1) % 10);
    session.type(wrong);
    const json refused = {{{"role", "label"}, {"name", ConfirmRegisterViewController::kConfirmFailedMessage}},
                          {{"role", "text"}, {"name_pattern", e2e::withItsText("Digit 1 of 6")}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(refused.dump()), "") << session.output() << stack.output();
    session.type(*code);

    // The onboarding survey: each screen's bottom button, a loan ticked where the loans are asked,
    // until the stack holds the answers.
    ASSERT_TRUE(WindowSession::waitUntil([&] { return showsSurvey(shot("road-5-survey")); }, 120))
        << "the survey's first screen did not show\n" << session.output();
    auto surveyed = [&] { return person().value("surveyAnswers", json::array()).size() > 0; };
    for (int screen = 0; screen < 10 && !surveyed(); ++screen) {
        const auto name = "road-6-survey-" + std::to_string(screen);
        Screenshot before(session.screenshot(name));
        // The loans question's boxes: tick the first.
        for (int row : before.linesAcross(31, 49)) {
            if (row > 205 && row < 240) {
                session.click(40, 222);
                break;
            }
        }
        session.click(187, kSurveyButtonY);
        if (!session.waitForChange(before, 60, 560, name)) break;
    }
    ASSERT_TRUE(WindowSession::waitUntil(surveyed, 120)) << session.output();
    EXPECT_EQ(person()["mobileState"]["survey"]["type"], "none");
    EXPECT_FALSE(person()["surveyAnswers"][0]["answers"].empty());

    // Home: the web application's page, which greets the person by the name the token carries.
    const int button = waitForHomePage("road-7-home");
    ASSERT_GE(button, 0) << session.output();
    EXPECT_GT(shot("road-7-home").darkPixels(16, button - 190, 250, 34), 150) << "the greeting is drawn";
    const auto token = storedIdToken();
    ASSERT_FALSE(token.empty());
    httplib::Client web("127.0.0.1", 8480);
    const auto page = web.Get("/mobile/feed", {{"Authorization", token}});
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Hello, Alice!"), std::string::npos);

    // The Financial Snapshot, opened with a link: an amount on each page, then Submit.
    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            const auto intro = shot("road-8-snapshot");
            return intro.pixelsNear(0, 102, 204, 140, 408, 95, 26) > 20 && pageButtonRow(intro) < 0;
        },
        120))
        << session.output();
    auto previous = std::make_unique<Screenshot>(session.screenshot("road-8-snapshot"));
    session.click(187, 421);
    const std::vector<long long> amounts = {1250, 180, 600, 300, 75};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const auto name = "road-9-budget-" + std::to_string(i + 1);
        ASSERT_TRUE(session.waitForChange(*previous, 120, 40, name)) << "budget page " << i + 1 << " did not show";
        const Screenshot empty(session.screenshot(name));
        session.type(std::to_string(amounts[i]));
        ASSERT_TRUE(WindowSession::waitUntil([&] { return !shot(name).sameAs(empty, 0, 165, 375, 55); }, 120))
            << "the amount did not show";
        previous = std::make_unique<Screenshot>(session.screenshot(name));
        session.click(187, kBudgetButtonY);
    }
    auto submitted = [&] {
        const auto budget = person().value("budget", json::object());
        std::vector<long long> values;
        for (const auto& q : budget.value("questions", json::array())) values.push_back(q.value("value", -1LL));
        return values == amounts;
    };
    EXPECT_TRUE(WindowSession::waitUntil(submitted, 120)) << person().dump(2);
    session.screenshot("road-10-submitted");

    // Back home, a push sent with the stack's command reaches the page, which shows it arrived.
    const int again = waitForHomePage("road-11-home");
    ASSERT_GE(again, 0) << session.output();
    const Screenshot beforePush(session.screenshot("road-11-home"));
    // The app runs the page's refresh hook and loads the feed again: either brings the person new
    // cards (the hook's note of the refresh, or the stack's next update of the cards).
    const int cardsTop = again - 150;
    EXPECT_EQ(session.run({DEVSTACK_PROGRAM, "push", "refresh-cards", "--app", QUILLMORET_PROGRAM}, 240), 0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            const auto now = shot("road-12-pushed");
            return pageButtonRow(now) >= 0 && !now.sameAs(beforePush, 16, cardsTop, 343, 110);
        },
        120))
        << "the cards did not show the refresh\n" << session.output();

    // The stack's command puts her on the monthly check-in. Signed out from the profile page and
    // back in with a new code, she gets the check-in, not the onboarding survey again.
    EXPECT_EQ(session.run({DEVSTACK_PROGRAM, "checkin", kPhone, "--data-dir", stack.dataFolder().string()}), 0);
    LocalStack::signOut(session, "road-13");
    if (HasFatalFailure()) return;
    const auto beforeSignIn = stack.output().size();
    LocalServers::signIn(session, "road-14-again", kPhone, codeAfter(beforeSignIn));
    if (HasFatalFailure()) return;
    const json stressed = {{"role", "radio button"}, {"name", "Extremely stressed"}};
    ASSERT_EQ(session.waitForAccessible(json::array({stressed}).dump()), "") << "no check-in\n" << session.output();
    EXPECT_EQ(person()["surveyAnswers"].size(), 1u) << "the survey was not asked again";
    // Answered while the backend is down: the screen says the answer waits on the device, and home
    // (which cannot reach its page either) comes after it.
    session.click(187, kOptionY);
    json chosen = stressed;
    chosen["states"] = json::array({"checked"});
    ASSERT_EQ(session.waitForAccessible(json::array({chosen}).dump()), "");
    stack.stop();
    session.click(187, kSurveyButtonY);
    const json keptNotice = {{{"description", AbstractQuestionViewController::kAnswersKeptMessage}},
                             {{"role", "push button"}, {"name", "OK"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(keptNotice.dump()), "") << session.output();
    session.key("Return");
    ASSERT_EQ(session.waitForAccessible(json::array({{{"role", "push button"}, {"name", "Try again"}}}).dump()), "")
        << session.output();
    EXPECT_EQ(session.quit(), 0);
    // The next launch, the backend back: home, which sends the kept answer; the check-in is not
    // asked again.
    stack.start();
    session.launch();
    const auto checkInShown = surveyOrHome("road-15-relaunched");
    ASSERT_TRUE(checkInShown.has_value()) << "neither the check-in nor home showed at the next launch\n" << session.output();
    ASSERT_FALSE(*checkInShown) << "the check-in whose answer waits was asked again";
    ASSERT_TRUE(WindowSession::waitUntil([&] { return person()["surveyAnswers"].size() == 2; }, 120))
        << "home did not send the kept answer\n" << session.output();
    EXPECT_EQ(person()["surveyAnswers"][1]["answers"],
              json::array({{{"id", Config::SURVEY_Q6()}, {"entered_value", "Extremely stressed"}}}));
    EXPECT_EQ(person()["mobileState"]["survey"]["type"], "none");

    // An invite: the Invite tab, its button, and the share sheet with the text and the person's
    // referral link, issued under the company's identifier.
    session.click(kInviteTabX, kTabY);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return shot("road-16-invite-tab").pixelsNear(0, 102, 204, 100, kInviteButtonY - 10, 175, 20) > 20; }, 120))
        << "the Invite page did not show\n" << session.output();
    session.click(187, kInviteButtonY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return LocalServers::showsShareSheet(shot("road-17-share-sheet")); }, 120))
        << "no share sheet\n" << session.output();
    EXPECT_GT(shot("road-17-share-sheet").darkPixels(24, 300, 327, 280), 500) << "the sheet shows the text";
    // The shared link is the app's dynamic link, which carries the referral link as its parameter.
    const std::string referral = "https%3A%2F%2Fharborfreight.dev.quillmoret.example%2F%3FreferredBy%3D" +
                                 person().value("guid", std::string("?"));
    EXPECT_NE(session.output().find("Alice Nguyen is inviting you to Quillmoret"), std::string::npos);
    EXPECT_NE(session.output().find("?link=" + referral + "&"), std::string::npos)
        << "the sheet shares " << referral << "\n" << session.output();
    // The sheet draws its buttons itself: a screen reader finds each. The sheet takes the focus on
    // Copy as it comes up, and Tab goes round its buttons (a Tab pressed while it still slides in
    // is kept for it).
    auto focusedButton = [](const char* name) {
        return json{{{"role", "push button"}, {"name", name}, {"states", {"focused"}}}}.dump();
    };
    EXPECT_EQ(session.waitForAccessible(focusedButton("Copy")), "") << "the sheet has the focus on Copy";
    // What it shares is the sheet's description, which a screen reader reads as the sheet comes
    // up (as an alert's message), not only a text inside it that it passes over.
    const json described = {{{"role", "dialog"}, {"name", "Share"}, {"description_pattern", "Alice Nguyen is inviting you to Quillmoret"}}};
    EXPECT_EQ(session.waitForAccessible(described.dump()), "") << "the shared text is not the sheet's description";
    for (const char* name : {"Cancel", "Copy"}) {
        session.key("Tab");
        EXPECT_EQ(session.waitForAccessible(focusedButton(name)), "") << "Tab to " << name;
    }
    session.click(187, kShareCancelY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !LocalServers::showsShareSheet(shot("road-18-shared")); }, 120));

    // A second person on the same installation: Alice signs out, Marcus registers. On the code
    // screen he asks for a new code and signs up with it (the pool holds only the newest), and the
    // backend's onboarding survey for him shows, whatever Alice's last state was.
    session.click(kHomeTabX, kTabY);
    ASSERT_GE(waitForHomePage("road-19-home"), 0) << session.output();
    LocalStack::signOut(session, "road-19");
    if (HasFatalFailure()) return;
    enterDetails("second", {"Marcus", "Lee", "5678", "marcus.lee@example.com"});
    if (HasFatalFailure()) return;
    const auto beforeSecond = signUpWithPhone("second", kSecondPhone);
    if (HasFailure()) return;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return stack.codeAfter(beforeSecond).has_value(); }, 120))
        << stack.output();
    const auto beforeResend = stack.output().size();
    session.click(187, kResendY);
    std::optional<std::string> newCode;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (newCode = stack.codeAfter(beforeResend)).has_value(); }, 120))
        << "no new code was sent\n" << session.output() << stack.output();
    EXPECT_NE(stack.output().find("texted to +1" + std::string(kSecondPhone), beforeResend), std::string::npos);
    // The screen says the code went out (on its message line) once its progress box has gone.
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return shot("second-5-resent").pixelsNear(kErrorText[0], kErrorText[1], kErrorText[2], 24, 246, 327, 20) > 30; },
        120))
        << session.output();
    session.click(kFirstCodeBoxX, kFirstCodeBoxY);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return shot("second-6-code").pixelsNear(51, 154, 214, 30, 228, 55, 14) > 20; }, 120))
        << "the first box did not take the focus";
    session.type(*newCode);
    const auto surveyShown = surveyOrHome("second-7-survey");
    ASSERT_TRUE(surveyShown.has_value()) << "neither the survey nor home showed after the new code\n" << session.output();
    EXPECT_TRUE(person(kSecondPhone).value("confirmed", false)) << person(kSecondPhone).dump(2);
    EXPECT_EQ(person(kSecondPhone)["mobileState"]["survey"]["type"], "onboarding");
    EXPECT_TRUE(*surveyShown) << "Marcus went home without his survey: the installation routed him by Alice's state";
}

TEST_F(StackRoadWindowTest, SomeoneNotOnTheRosterIsRefusedWithTheApplicationsMessage) {
    session.launch();
    enterDetails("stranger", {"Eve", "Stranger", "9999", "eve@example.com"});
    if (HasFatalFailure()) return;
    // Not found by name: the birth date is asked, and with it the person is still not found.
    const auto birthForm = waitForForm("stranger-3-birthdate", 1);
    ASSERT_EQ(birthForm.size(), 1u);
    fill(birthForm, {"1990-01-01"});
    session.click(187, birthForm[0] + kBirthFieldButton);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            return shot("stranger-4-refused")
                       .pixelsNear(kErrorText[0], kErrorText[1], kErrorText[2], kFieldLeft, birthForm[0] + 8, 335, 40) > 100;
        },
        120))
        << session.output();
    // Nobody signed up, and no code went out.
    EXPECT_TRUE(stack.state()["users"].empty());
    EXPECT_EQ(stack.output().find("devstack: code"), std::string::npos);
}

// The tree a screen reader walks from the registration code screen to the Financial Snapshot, on
// the real stack: every control (and whatever has the focus) has a name a person understands, the
// window is named after the screen on top, the survey's slider says its amount in dollars and goes
// to its ends with Home and End, the web pages' content lies inside their views, the share sheet
// says what it shares, what the screen does not show is not listed (the Invite tab's
// content under the home page, the screen under the messenger panel), and the messenger's messages
// say who wrote them and when.
TEST_F(StackRoadWindowTest, AScreenReaderFindsANamedControlForEveryStopFromTheCodeScreenToTheSnapshot) {
    const auto node = [](const std::string& role, const std::string& name, json states = json::array()) {
        return json{{"role", role}, {"name", name}, {"states", std::move(states)}};
    };
    const json audit = {{"audit", true}};
    // The window is named after the screen on top.
    const auto titled = [](const std::string& screen) {
        return json{{"role", "frame"}, {"name", std::string("Quillmoret \u2014 ") + screen}};
    };
    session.launch();
    enterDetails("a11y", {"Alice", "Nguyen", "1234", "alice.nguyen@example.com"});
    if (HasFatalFailure()) return;
    const auto beforeSignUp = signUpWithPhone("a11y", kPhone);
    if (HasFailure()) return;

    // The code screen: the boxes named by their places, the first with the focus; the bar's Back
    // is listed, and is where Shift+Tab goes from the first box.
    EXPECT_EQ(session.waitForAccessible(json::array({audit, titled("Enter code"), node("text", "Digit 1 of 6", {"focused"}),
                                                     node("text", "Digit 6 of 6"), node("push button", "Back")})
                                            .dump()),
              "");
    session.key("shift+Tab");
    EXPECT_EQ(session.waitForAccessible(json::array({node("push button", "Back", {"focused"})}).dump()), "");
    std::optional<std::string> code;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (code = stack.codeAfter(beforeSignUp)).has_value(); }, 120));
    session.click(kFirstCodeBoxX, kFirstCodeBoxY);
    session.type(*code);

    // The survey: the savings slider says its amount and range, and the new amount once dragged.
    ASSERT_TRUE(WindowSession::waitUntil([&] { return showsSurvey(shot("a11y-5-survey")); }, 120)) << session.output();
    EXPECT_EQ(session.waitForAccessible(json::array({audit}).dump()), "") << "the survey's introduction";
    session.click(187, kSurveyButtonY);
    const char* savings = "How much do you have in savings and investments?";
    auto atZero = node("slider", savings);
    atZero["value"] = 0;
    atZero["description"] = "$0";
    // Its range is told in dollars before it was ever moved, as after.
    atZero["range"] = json::array({0, 200000});
    EXPECT_EQ(session.waitForAccessible(json::array({audit, atZero}).dump()), "");
    session.drag(38, 276, 240, 276);
    auto moved = node("slider", savings);
    moved["description_pattern"] = "^\\$[1-9][0-9,]*\\+?$";
    EXPECT_EQ(session.waitForAccessible(json::array({moved}).dump()), "");
    // Tab brings the focus to the slider: the node that has it is the one that tells the value.
    // End and Home move it to its ends; its value and range are in the dollars it shows.
    session.key("Tab");
    moved["states"] = json::array({"focused"});
    EXPECT_EQ(session.waitForAccessible(json::array({moved, audit, titled(savings)}).dump()), "");
    session.key("End");
    auto atTop = node("slider", savings, {"focused"});
    atTop["value"] = 200000;
    atTop["description"] = "$200,000+";
    EXPECT_EQ(session.waitForAccessible(json::array({atTop, audit}).dump()), "");
    session.key("Home");
    atZero["states"] = json::array({"focused"});
    EXPECT_EQ(session.waitForAccessible(json::array({atZero, audit}).dump()), "");
    session.key("End");
    EXPECT_EQ(session.waitForAccessible(json::array({atTop}).dump()), "");
    auto surveyed = [&] { return person().value("surveyAnswers", json::array()).size() > 0; };
    for (int screen = 0; screen < 10 && !surveyed(); ++screen) {
        const auto name = "a11y-6-survey-" + std::to_string(screen);
        Screenshot before(session.screenshot(name));
        session.click(187, kSurveyButtonY);
        if (!session.waitForChange(before, 60, 560, name)) break;
    }
    ASSERT_TRUE(WindowSession::waitUntil(surveyed, 120)) << session.output();

    // Home: the picture buttons and the tab bar named, the web page's greeting and buttons found;
    // the Invite tab's content, under the page, is not listed.
    ASSERT_GE(waitForHomePage("a11y-7-home"), 0) << session.output();
    // The page's content lies inside the web view that shows it.
    const auto inPage = [&](const std::string& role, const std::string& name) {
        auto n = node(role, name);
        n["within"] = "Web page";
        return n;
    };
    json home = json::array({audit, titled("Home"), node("push button", "Chat with your Financial Assistant"),
                             node("push button", "Profile"), node("page tab list", "Tab bar"),
                             node("page tab", "Home", {"selected"}), inPage("heading", "Hello, Alice!"),
                             inPage("push button", "Full screen")});
    home.push_back({{"role", "push button"}, {"name", "Invite"}, {"absent", true}});
    // Text the page writes straight into its cards, outside any paragraph, is read too.
    home.push_back({{"role", "label"}, {"name_pattern", "^Your cards · update [0-9]+$"}});
    home.push_back(node("label", "No message from the app yet."));
    EXPECT_EQ(session.waitForAccessible(home.dump()), "");
    // The profile page: its Sign out is found, and the Invite tab's content is still not listed.
    session.click(345, 42);
    json profile = json::array({audit, titled("Profile"), inPage("push button", "Sign out"), inPage("label", "Harbor Freight Lines")});
    profile.push_back({{"role", "push button"}, {"name", "Invite"}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(profile.dump()), "");
    session.click(kHomeTabX, kTabY);
    EXPECT_EQ(session.waitForAccessible(json::array({node("push button", "Full screen")}).dump()), "");

    // The share sheet: a modal dialog named for what it does, with the text it shares (the link in
    // it); the screen under it is not listed while it shows.
    session.click(kInviteTabX, kTabY);
    EXPECT_EQ(session.waitForAccessible(json::array({node("push button", "Invite"), titled("Invite")}).dump()), "");
    session.click(187, kInviteButtonY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return LocalServers::showsShareSheet(shot("a11y-8-share-sheet")); }, 120))
        << "no share sheet\n" << session.output();
    json shared = {{"role", "label"}, {"name_pattern", "https?://"}, {"within", "Share"}};
    // The text's node lies where the text is drawn: the rows of the sheet's panel (light grey at
    // its left edge) holding black text.
    {
        const Screenshot drawn(session.screenshot("a11y-8-share-text"));
        int first = -1, last = -1;
        for (int y = 0; y < kShareCancelY; ++y) {
            if (drawn.pixelsNear(0xf7, 0xf7, 0xf7, 10, y, 10, 1, 6) < 10) continue;
            if (drawn.pixelsNear(0, 0, 0, 24, y, 327, 1, 80) == 0) continue;
            if (first < 0) first = y;
            last = y;
        }
        ASSERT_GE(first, 0) << "no text on the share sheet";
        shared["covers"] = {24, first, 1, last - first + 1};
    }
    json sheet = json::array({audit, node("dialog", "Share", {"modal"}), shared});
    sheet.push_back({{"role", "page tab"}, {"name", "Invite"}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(sheet.dump()), "");
    session.click(187, kShareCancelY);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return !LocalServers::showsShareSheet(shot("a11y-8-shared")); }, 120));
    session.click(kHomeTabX, kTabY);
    EXPECT_EQ(session.waitForAccessible(json::array({node("push button", "Full screen")}).dump()), "");

    // The messenger: while it covers the screen only it is listed; a message says who wrote it and when.
    session.click(187, 636);
    EXPECT_EQ(session.waitForAccessible(json::array({audit, node("text", "Message", {"focused"})}).dump()), "");
    session.type("Hello there");
    session.key("Return");
    json mine = {{"role", "label"}, {"name_pattern", "^You, [0-9]{1,2}:[0-9]{2} [AP]M: Hello there$"}};
    json chat = json::array({audit, mine, titled("Your Financial Assistant")});
    chat.push_back({{"role", "push button"}, {"name", "Profile"}, {"absent", true}});
    EXPECT_EQ(session.waitForAccessible(chat.dump()), "");
    session.key("Escape");
    EXPECT_EQ(session.waitForAccessible(json::array({audit, node("push button", "Profile")}).dump()), "");

    // The Snapshot: its introduction, then the editor's amount field named by the line it is for.
    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    EXPECT_EQ(session.waitForAccessible(json::array({audit, titled("Financial Snapshot"), node("push button", "Start")}).dump()),
              "");
    session.click(187, 421);  // Start
    EXPECT_EQ(session.waitForAccessible(json::array({audit, node("text", "Housing", {"focused"})}).dump()), "");
    // The amount typed is the field's text, as the field formats it.
    session.type("405");
    auto amount = node("text", "Housing", {"focused"});
    amount["text"] = "$405";
    amount["caret"] = 4;
    EXPECT_EQ(session.waitForAccessible(json::array({audit, amount}).dump()), "");
}

}  // namespace
