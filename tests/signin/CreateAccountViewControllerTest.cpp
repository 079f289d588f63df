/*
 * Fills in the registration form as a user would and checks its field messages, the limit on the
 * SSN field, the focus order and the eligibility check behind the button. A valid form goes to the
 * scripted `server`, whose answer, or lack of one, decides whether the phone screen, the
 * date-of-birth screen or an alert comes next. Each scripted answer has to be queued before
 * `next()` is called. `markEvents` sets the point from which `newEvents` counts, so it belongs
 * directly before the action under test. Several tests run their cases on one screen, and the
 * person accepted by the check stays with the shared register service.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RegistrationScreensFixture.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UserInput.h"
#include "signin/CreateAccountViewController.h"
#include "signin/FieldError.h"
#include "signin/TermsViewController.h"
#include "shell/Unreachable.h"
#include "signin/VerifyDOBViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace {

using signintest::json;
using testsupport::ScriptedResponse;
using uikit::UserInput;
using CreateAccountScreen = CreateAccountViewController;

class CreateAccountTest : public signintest::RegistrationScreensTest {
  protected:
    void SetUp() override {
        RegistrationScreensTest::SetUp();
        screen = openCreateAccount();
        ASSERT_NE(screen, nullptr);
    }

    // Hides the fixture's function of the same name and supplies this test's screen. The qualified
    // call is needed because an unqualified one would find only this four-argument version.
    void fillForm(const std::string& first, const std::string& last, const std::string& ssn,
                  const std::string& email) {
        RegistrationScreensTest::fillForm(*screen, first, last, ssn, email);
    }
    // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on with
    // its next check.
    void next() { ASSERT_TRUE(UserInput::tap(screen->createButton())); }

    std::shared_ptr<CreateAccountScreen> screen;
};

TEST_F(CreateAccountTest, EachFailingFieldShowsItsMessageAndTheNextAttemptClearsTheOldOnes) {
    // Which of the four fields are expected to show an error after an attempt.
    struct Shown {
        bool first, last, ssn, email;
    };
    struct Case {
        const char* name;
        const char* first;
        const char* last;
        const char* ssn;
        const char* email;
        Shown shown;
    };
    // Run in order on one screen: each attempt starts by clearing what the one before showed.
    const std::vector<Case> cases = {
        {"everything empty", "", "", "", "", {true, true, true, true}},
        {"e-mail domain without a dot", "Ada", "Lovelace", "1234", "ada@example", {false, false, false, true}},
        {"three SSN digits", "Ada", "Lovelace", "123", "ada@example.com", {false, false, true, false}},
        {"last name missing", "Ada", "", "1234", "ada@example.com", {false, true, false, false}},
        {"first name and e-mail", "", "Lovelace", "1234", "ada.example.com", {true, false, false, true}},
    };
    struct Field {
        std::shared_ptr<uikit::UILabel> caption, error;
        const char* message;
        // A pointer to the flag in Shown that belongs to this field. With it, one loop can check
        // all four fields, as `c.shown.*field.shows` picks that flag out of the current case.
        bool Shown::*shows;
    };
    const Field fields[] = {
        {screen->firstnameLabel(), screen->firstnameError(), CreateAccountScreen::kFirstNameMessage, &Shown::first},
        {screen->lastnameLabel(), screen->lastnameError(), CreateAccountScreen::kLastNameMessage, &Shown::last},
        {screen->ssnLabel(), screen->ssnError(), CreateAccountScreen::kSSNMessage, &Shown::ssn},
        {screen->emailLabel(), screen->emailError(), CreateAccountScreen::kEmailMessage, &Shown::email},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites all four fields, so no value from the previous case is left to influence this
        // one.
        fillForm(c.first, c.last, c.ssn, c.email);
        markEvents();
        next();
        // Leaves time for an alert, a request or a further event that should not come, which gives
        // the checks for their absence some weight.
        idle(0.5);

        for (const auto& field : fields) {
            const bool shows = c.shown.*field.shows;
            EXPECT_EQ(field.error->text().value_or(""), shows ? field.message : "") << field.message;
            EXPECT_EQ(field.error->isHidden(), !shows) << field.message;
            EXPECT_EQ(field.caption->textColor(),
                      shows ? FieldError::kErrorCaptionColor : FieldError::kNormalCaptionColor)
                << field.message;
        }
        // Either name error opens the same gap, while the SSN and e-mail errors each move their
        // own constraints. For "three SSN digits" the expected values are -11 below the names, 4
        // below the SSN, then 15 and 19 around the e-mail; for "first name and e-mail" they are 4,
        // -11, 30 and 4.
        const bool nameGap = c.shown.first || c.shown.last;
        EXPECT_EQ(screen->errorSSNConstraint()->constant(), nameGap ? 4.0 : -11.0);
        EXPECT_EQ(screen->errorEmailTopConstraint()->constant(), c.shown.ssn ? 4.0 : -11.0);
        EXPECT_EQ(screen->buttonEmailConstraint()->constant(), c.shown.email ? 30.0 : 15.0);
        EXPECT_EQ(screen->errorEmailBottomConstraint()->constant(), c.shown.email ? 4.0 : 19.0);

        EXPECT_EQ(newEvents(), std::vector<std::string>{"register_next_click"});
        EXPECT_EQ(alertOn(*screen), nullptr);
    }
    // Checked after all the cases: a form with even one bad field reaches neither the backend nor
    // the register service.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(RegisterServiceImpl::sharedInstance()->getUser(), nullptr);
}

// The limit applies to the length an edit would lead to, and an edit is taken or refused whole.
// Typing is one edit per character, so "123456" leaves "1234"; pasting "12345" is a single edit
// and leaves the field as it was.
TEST_F(CreateAccountTest, TheSSNFieldNeverHoldsMoreThanFourCharacters) {
    enum class Kind { type, paste, backspace, replace };
    struct Case {
        const char* name;
        std::string start;
        Kind kind;
        std::string text;
        // Start and length of the selection, used by the replace cases. With {1, 2} the "23" of
        // "1234" is selected: putting in "98" gives 4 - 2 + 2 = 4 characters and "1984", while
        // "987" would give 5 and is refused.
        uikit::NSRange range;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"typing stops at four", "", Kind::type, "123456", {}, "1234"},
        {"a fifth character in a full field", "1234", Kind::type, "5", {}, "1234"},
        {"a long paste into the empty field is refused whole", "", Kind::paste, "12345", {}, ""},
        {"a long paste into a started field is refused whole", "12", Kind::paste, "345", {}, "12"},
        {"a paste that fits", "", Kind::paste, "1234", {}, "1234"},
        {"two selected characters replaced by two others", "1234", Kind::replace, "98", {1, 2}, "1984"},
        {"two selected characters replaced by three", "1234", Kind::replace, "987", {1, 2}, "1234"},
        {"deleting", "1234", Kind::backspace, "", {}, "123"},
    };
    auto ssn = screen->ssnText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the starting text directly, without going through user input, so the edit that
        // follows is the one being tested.
        ssn->setText(c.start);
        switch (c.kind) {
            case Kind::type:
                UserInput::type(ssn, c.text);
                break;
            case Kind::paste:
                UserInput::paste(ssn, c.text);
                break;
            case Kind::backspace:
                UserInput::backspace(ssn);
                break;
            case Kind::replace:
                UserInput::replace(ssn, c.range, c.text);
                break;
        }
        EXPECT_EQ(ssn->text(), c.shown);
    }
    // The other fields take any length.
    UserInput::paste(screen->firstnameText(), "Maximiliana");
    EXPECT_EQ(screen->firstnameText()->text(), "Maximiliana");
}

TEST_F(CreateAccountTest, TheEligibilityAnswerDecidesTheNextScreenOnceTheProgressAlertIsGone) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        const char* event;
        bool toPhone;  // else to the date of birth
    };
    const std::vector<Case> cases = {
        {"eligible", ScriptedResponse(200), "register_precheck_successful", true},
        {"not found", ScriptedResponse::json(404, R"({"message":"no match"})"), "register_precheck_failed",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests recorded for the previous case, so that each round can expect exactly
        // one.
        server.reset();
        server.enqueue(c.answer);
        fillForm("Ada", "Lovelace", "1234", "Ada@Example.com");
        markEvents();
        next();

        // Read before any waiting, while the answer has not yet been handled. The progress alert
        // has no title and no buttons, so the user cannot dismiss it, and its one subview is the
        // running spinner.
        auto alert = alertOn(*screen);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), CreateAccountScreen::kProgressMessage);
        EXPECT_EQ(alert->title(), std::nullopt);
        EXPECT_TRUE(alert->actions().empty());
        ASSERT_EQ(alert->view()->subviews().size(), 1u);
        auto spinner =
            std::dynamic_pointer_cast<uikit::UIActivityIndicatorView>(alert->view()->subviews()[0]);
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isAnimating());

        // The next screen must not come while the alert is still up.
        bool alertUpWhenLeft = false;
        // The condition is evaluated repeatedly. While the form is still on top it just returns
        // false; from the first look after that, it notes whether the alert is still up and keeps
        // that finding even if the alert goes a moment later.
        ASSERT_TRUE(settle([&] {
            if (top<CreateAccountScreen>()) return false;
            alertUpWhenLeft = alertUpWhenLeft || alertOn(*screen) != nullptr;
            return c.toPhone ? shown<VerifyPhoneViewController>() != nullptr
                             : shown<VerifyDOBViewController>() != nullptr;
        }));
        EXPECT_FALSE(alertUpWhenLeft);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(newEvents(), (std::vector<std::string>{"register_next_click", c.event}));

        // The person stays with the service for the next steps; the check carried no birth date.
        auto person = RegisterServiceImpl::sharedInstance()->getUser();
        ASSERT_NE(person, nullptr);
        // The stored person keeps the e-mail as typed, capitals included, while the names go out
        // in lower case: "Ada" is sent as "ada".
        EXPECT_EQ(person->email, "Ada@Example.com");
        ASSERT_EQ(server.requestCount(), 1u);
        const auto body = json::parse(server.requests()[0].body);
        EXPECT_EQ(server.requests()[0].path, kPreCheckPath);
        EXPECT_EQ(body.value("first_name", ""), "ada");
        EXPECT_EQ(body.value("last_name", ""), "lovelace");
        EXPECT_EQ(body.value("last_four_ssn", ""), "1234");
        EXPECT_FALSE(body.contains("date_of_birth"));

        // Back again: the screen takes the pre-check back from whichever screen had it.
        stack()->popViewController(false);
        // The next case types into this same screen, so it has to be fully shown again before the
        // loop goes on.
        ASSERT_TRUE(settle([&] { return shown<CreateAccountScreen>() != nullptr; }));
    }
}

TEST_F(CreateAccountTest, NoAnswerToTheEligibilityCheckKeepsThePersonHereToTryAgain) {
    // Without an answer nothing is known of the person: going on to the date-of-birth check, as
    // after a refusal, would lead them to be told to ask HR.
    for (auto answer : {ScriptedResponse::reset(), ScriptedResponse::closeWithoutAnswer()}) {
        // Both kinds of broken connection, a reset and a close without an answer, have to end in
        // the same way, so each gets a fresh server and a full attempt.
        server.reset();
        server.enqueue(answer);
        fillForm("Ada", "Lovelace", "1234", "Ada@Example.com");
        markEvents();
        next();
        std::shared_ptr<uikit::UIAlertController> said;
        // The progress alert may still be the one found at first, so the wait compares the message
        // and not just the presence of an alert. `said` lives outside the lambda because the alert
        // it last found is used below.
        ASSERT_TRUE(settle([&] {
            said = alertOn(*screen);
            return said && said->message() == kServiceUnreachableMessage;
        }));
        EXPECT_EQ(top<CreateAccountScreen>(), screen);
        // The event is the same as after a refusal by the service, so the log alone does not tell
        // the two apart; the alert and the screen that stays do.
        EXPECT_EQ(newEvents(), (std::vector<std::string>{"register_next_click", "register_precheck_failed"}));
        ASSERT_EQ(said->actions().size(), 1u);
        EXPECT_EQ(said->actions()[0]->style(), uikit::UIAlertAction::Style::cancel);
        ASSERT_TRUE(settle([] { return !uikit::isScreenTransitionRunning(); }));  // the alert has come up
        ASSERT_TRUE(UserInput::tapAlertAction(said, CreateAccountScreen::kUnreachableDismissTitle));
        // The alert has to be gone before the next round, which looks for a new one on this same
        // screen.
        ASSERT_TRUE(settle([&] { return alertOn(*screen) == nullptr; }));
        EXPECT_EQ(top<CreateAccountScreen>(), screen);
    }

    // The person tries again once the service answers.
    server.reset();
    server.enqueue(ScriptedResponse(200));
    // The form is not filled in again: its values survive the failed check and the alert, so
    // pressing the button once more is enough.
    next();
    ASSERT_TRUE(settle([&] { return shown<VerifyPhoneViewController>() != nullptr; }));
}

TEST_F(CreateAccountTest, TheTermsLinkClearsTheMessagesAndOpensTheTermsWithoutAnEvent) {
    // The empty first name is deliberate: it produces the message that the link then has to clear.
    fillForm("", "Lovelace", "1234", "ada@example.com");
    next();
    ASSERT_EQ(screen->firstnameError()->text(), CreateAccountScreen::kFirstNameMessage);
    // Set after the failed attempt, so that its "register_next_click" does not count against the
    // link.
    markEvents();

    ASSERT_TRUE(UserInput::tap(screen->termsButton()));
    // Checked without waiting, so the messages have to be cleared by the tap itself and not once
    // the terms have appeared.
    EXPECT_EQ(screen->firstnameError()->text(), "");
    EXPECT_TRUE(screen->firstnameError()->isHidden());
    EXPECT_EQ(screen->firstnameLabel()->textColor(), FieldError::kNormalCaptionColor);
    // Being presented is not enough here: the wait lasts until the terms screen reports that it
    // has appeared, which also gives a wrongly logged event time to show up.
    ASSERT_TRUE(settle([&] {
        auto terms = std::dynamic_pointer_cast<TermsViewController>(screen->presentedViewController());
        return terms && terms->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
    }));
    EXPECT_TRUE(newEvents().empty());
}

TEST_F(CreateAccountTest, EndingAFieldHandsTheFocusToTheNextOne) {
    struct Case {
        std::shared_ptr<uikit::UITextField> ended;
        std::shared_ptr<uikit::UITextField> focused;  // null: the keyboard goes away
    };
    // The order the return key follows: first name, last name, SSN, e-mail. After the e-mail there
    // is no next field, so both the current first responder and `activeField` have to be null.
    const Case cases[] = {
        {screen->firstnameText(), screen->lastnameText()},
        {screen->lastnameText(), screen->ssnText()},
        {screen->ssnText(), screen->emailText()},
        {screen->emailText(), nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(UserInput::tap(c.ended));
        // The border marks the field being edited. It has to change with the tap and go back when
        // the field ends, including for the e-mail field, where no other field takes over.
        EXPECT_EQ(c.ended->layer()->borderColor(), CreateAccountScreen::kEditingBorderColor);
        ASSERT_TRUE(UserInput::pressReturn(c.ended));
        EXPECT_EQ(c.ended->layer()->borderColor(), CreateAccountScreen::kIdleBorderColor);
        EXPECT_EQ(uikit::UIResponder::currentFirstResponder(), c.focused);
        EXPECT_EQ(screen->activeField(), c.focused);
    }
}

}  // namespace
