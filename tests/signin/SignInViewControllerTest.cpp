/*
 * Drives the sign-in screen with simulated taps and typing while a fake user pool answers its
 * request for a code. The tests follow a phone number from the field, through the screen's input
 * checks, into the ForgotPassword request, and then on to the code screen or back to an error
 * label. One test answers that request by hand to watch the screen while it waits; others script
 * the answer or the connection failure beforehand. The tests that loop over cases reuse one
 * screen, so its text, error label and event log carry over from one case to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignInScreensFixture.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UserInput.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/FieldError.h"
#include "signin/SignInViewController.h"
#include "shell/Unreachable.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using signintest::kShownPhone;
using signintest::kTypedPhone;
using signintest::kUser;
using uikit::NSRange;
using uikit::UserInput;

class SignInScreenTest : public signintest::SignInScreensTest {
  protected:
    void SetUp() override {
        SignInScreensTest::SetUp();
        // This also launches the app, because nothing has done so yet. It returns null when
        // another kind of screen is on top, and a fatal failure in SetUp keeps the test body from
        // running, so the tests use screen and phone without checking them.
        screen = showSignIn();
        ASSERT_NE(screen, nullptr);
        phone = screen->phoneText();
    }

    // Starts editing, then puts `text` in the field the way earlier typing would have left it.
    void editingWith(const std::string& text) {
        // The tap has to come before setText: focus writes "+1 " into an empty field, and the text
        // set afterwards replaces whatever focus left there. In the other order a case that starts
        // from "" would start from "+1 " instead.
        ASSERT_TRUE(UserInput::tap(phone));
        phone->setText(text);
    }

    std::shared_ptr<SignInViewController> screen;
    std::shared_ptr<uikit::UITextField> phone;
};

TEST_F(SignInScreenTest, FocusPutsTheCountryCodeIntoAnEmptyFieldOnlyAndColoursTheBorder) {
    EXPECT_EQ(phone->layer()->borderColor(), SignInViewController::kIdleBorderColor);
    EXPECT_EQ(phone->autocorrectionType(), uikit::UITextAutocorrectionType::no);

    ASSERT_TRUE(UserInput::tap(phone));
    EXPECT_EQ(phone->text(), "+1 ");
    EXPECT_EQ(phone->layer()->borderColor(), SignInViewController::kEditingBorderColor);
    EXPECT_EQ(screen->activeField(), phone);

    // Losing focus undoes both effects of gaining it: the border returns to its idle colour and
    // the screen forgets its active field.
    phone->resignFirstResponder();
    EXPECT_EQ(phone->layer()->borderColor(), SignInViewController::kIdleBorderColor);
    EXPECT_EQ(screen->activeField(), nullptr);

    // Any text at all keeps the prefix out, even a partial number without a country code.
    phone->setText("(555)");
    ASSERT_TRUE(UserInput::tap(phone));
    EXPECT_EQ(phone->text(), "(555)");
}

// What the field shows after the user's edits, starting from a text earlier typing left.
TEST_F(SignInScreenTest, FormatsThePhoneNumberAsTyped) {
    // The four ways an edit can reach the field. Only type and paste use the edit's text;
    // backspace and clear ignore it.
    enum class Kind { type, paste, backspace, clear };
    struct Edit {
        Kind kind;
        std::string text;
    };
    struct Case {
        const char* name;
        std::string start;
        std::vector<Edit> edits;
        std::string shown;
    };
    // The formatting itself has its own table (PhoneFormatterTest); these show the field uses it.
    const std::vector<Case> cases = {
        {"after the country code", "+1 ", {{Kind::type, "5551230001"}}, "+1 (555) 123-0001"},
        {"the country code cannot be deleted digit by digit", "+1 ", {{Kind::backspace, ""}}, "+1 "},
        {"deleting everything at once empties the field", "+1 (555) 123-0001", {{Kind::clear, ""}}, ""},
        {"a twelfth digit is refused", "+1 (555) 123-0001", {{Kind::type, "9"}}, "+1 (555) 123-0001"},
        {"a pasted number with its own 1 is refused", "+1 ", {{Kind::paste, "15551230001"}}, "+1 "},
        {"letters alone stay while short", "", {{Kind::type, "abc"}}, "abc"},
    };
    // The limit is eleven digits including the country's 1. "+1 (555) 123-0001" already holds
    // eleven, so a typed 9 would be the twelfth. Pasting 15551230001 after "+1 " would also make
    // twelve, and the field refuses the whole paste instead of cutting it short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editingWith(c.start);
        for (const auto& edit : c.edits) {
            switch (edit.kind) {
                case Kind::type:
                    UserInput::type(phone, edit.text);
                    break;
                case Kind::paste:
                    UserInput::paste(phone, edit.text);
                    break;
                case Kind::backspace:
                    UserInput::backspace(phone);
                    break;
                case Kind::clear:
                    // Clearing is one edit over the whole text, unlike a backspace, which the
                    // country code resists. The range counts UTF-16 units: for "+1 (555) 123-0001"
                    // it is {0, 17}.
                    UserInput::replace(phone, {0, uikit::TextUnits::utf16Length(phone->text())}, "");
                    break;
            }
        }
        // Giving up focus after the check makes the next case's tap a new start of editing on the
        // same field.
        EXPECT_EQ(phone->text(), c.shown);
        phone->resignFirstResponder();
    }
}

TEST_F(SignInScreenTest, InputErrorsAreShownBeforeAnyRequest) {
    // The events are those the case adds to the log, and passwordMade tells whether the tap gave
    // the screen a new password. A blank field stops before both steps; an incomplete number is
    // refused only after them.
    struct Case {
        const char* text;
        const char* message;
        std::vector<std::string> events;
        bool passwordMade;
    };
    const Case cases[] = {
        {"", SignInViewController::kBlankMessage, {}, false},
        {"+1 ", SignInViewController::kIncompleteMessage, {"sign_in_click"}, true},
        {"abc", SignInViewController::kIncompleteMessage, {"sign_in_click"}, true},
    };
    // The event log is not emptied between cases, so the expected list grows with it: nothing
    // after the blank case, one sign_in_click after "+1 ", two after "abc".
    std::vector<std::string> expectedEvents;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        phone->setText(c.text);
        // Remembered for each case because the password from an earlier case stays on the screen.
        // The "abc" case therefore passes only if its password differs from the one made for "+1
        // ".
        const auto passwordBefore = screen->password();
        ASSERT_TRUE(UserInput::tap(screen->signInButton()));
        idle();

        EXPECT_EQ(screen->errorLabel()->text(), c.message);
        EXPECT_FALSE(screen->errorLabel()->isHidden());
        EXPECT_EQ(screen->phoneLabel()->textColor(), FieldError::kErrorCaptionColor);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(screen->password() != passwordBefore, c.passwordMade);
        expectedEvents.insert(expectedEvents.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(events(), expectedEvents);
    }
    EXPECT_TRUE(transport->calls("ForgotPassword").empty());
}

TEST_F(SignInScreenTest, AnAcceptedNumberLeadsToTheCodeScreenWithItsCredentials) {
    UserInput::type(phone, kTypedPhone);
    ASSERT_TRUE(UserInput::tap(screen->signInButton()));
    // Calls the handler directly, since the first tap has already put the progress alert over the
    // screen.
    screen->signIn(screen->signInButton().get());  // a second click while the request runs sends nothing

    // The pool holds the request until the test answers it, so the alert and the credentials can
    // be checked while sign-in is still running.
    auto alert = alertOn(*screen);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), SignInViewController::kProgressMessage);
    ASSERT_TRUE(transport->waitForCalls("ForgotPassword", 1));
    // The pool gets the bare ten digits, 5551230001, although the field shows them with the
    // country code and punctuation.
    EXPECT_EQ(transport->calls("ForgotPassword")[0].body.at("Username"), kUser);
    EXPECT_EQ(screen->username(), kUser);
    ASSERT_TRUE(screen->password().has_value());
    EXPECT_EQ(screen->password()->size(), 10u);

    // Only now does the held request complete. The code screen arrives some time later, so the
    // test waits for it before looking at what was handed over.
    ASSERT_TRUE(transport->answer("ForgotPassword", codeSent()));
    ASSERT_TRUE(settle([&] { return top<ConfirmSignInViewController>() != nullptr; }));
    EXPECT_EQ(alertOn(*screen), nullptr);
    EXPECT_EQ(screen->errorLabel()->text().value_or(""), "");

    // The code screen works from this shared service, so the user name, password and phone must be
    // in it by the time that screen appears.
    auto service = ConfirmSignInServiceImpl::sharedInstance();
    EXPECT_EQ(service->getUserName(), kUser);
    EXPECT_EQ(service->getPassword(), *screen->password());
    EXPECT_EQ(service->getPhone(), kShownPhone) << "the phone as displayed, not its digits";
    EXPECT_EQ(top<ConfirmSignInViewController>()->headerLabel()->text(),
              std::string("Enter the code sent to ") + kShownPhone);
    // A single sign_in_click although signIn ran twice: the repeated call returns before it logs
    // anything.
    EXPECT_EQ(events(), (std::vector<std::string>{"sign_in_click", "sign_in_success"}));
    EXPECT_EQ(transport->calls("ForgotPassword").size(), 1u);
}

TEST_F(SignInScreenTest, ARefusedNumberIsReportedAndTheAlertComesDown) {
    struct Case {
        const char* name;
        std::function<FakeTransport::Response(const json&)> answer;
    };
    const Case cases[] = {
        {"unknown user",
         [](const json&) { return FakeTransport::failure(400, "UserNotFoundException", "no"); }},
        {"too many requests",
         [](const json&) { return FakeTransport::failure(400, "LimitExceededException", "slow down"); }},
        {"service down",
         [](const json&) {
             return FakeTransport::Response{503, {}, "unavailable"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the scripted answer, so here the pool replies by itself and nothing
        // has to be released by hand.
        transport->on("ForgotPassword", c.answer);
        // There is no country code to strip, so "(555) 123-0" goes out as 5551230. The input check
        // lets this short number through, and the pool is the one to refuse it.
        phone->setText("(555) 123-0");  // seven digits are sent as they are
        ASSERT_TRUE(UserInput::tap(screen->signInButton()));
        ASSERT_TRUE(settle([&] { return screen->errorLabel()->text().value_or("") != ""; }));
        idle();
        // All three answers give the same message, even the 503: any reply from the pool counts as
        // a refusal, unlike a request that gets no reply.
        EXPECT_EQ(screen->errorLabel()->text(), SignInViewController::kNotRegisteredMessage);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(top<SignInViewController>(), screen);
        EXPECT_EQ(events().back(), "sign_in_failed");
    }
    const auto calls = transport->calls("ForgotPassword");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].body.at("Username"), "5551230");
}

TEST_F(SignInScreenTest, NoAnswerFromThePoolIsNotReportedAsAnUnregisteredNumber) {
    // Told their number is not registered, a person with no connection would register again.
    for (long code : {foundation::URLErrorCannotConnectToHost, foundation::URLErrorTimedOut}) {
        SCOPED_TRACE(code);
        // onFail ends the call with a connection error instead of a response, so there is no
        // status or exception name for the screen to interpret.
        transport->onFail("ForgotPassword",
                          foundation::makeError(foundation::kURLErrorDomain, code, "failed to reach"));
        phone->setText("(555) 123-4567");
        ASSERT_TRUE(UserInput::tap(screen->signInButton()));
        ASSERT_TRUE(settle([&] { return screen->errorLabel()->text().value_or("") != ""; }));
        idle();
        EXPECT_EQ(screen->errorLabel()->text(), kServiceUnreachableMessage);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(top<SignInViewController>(), screen);
        EXPECT_EQ(events().back(), "sign_in_failed");
    }
}

TEST_F(SignInScreenTest, AppearingAgainClearsTheErrorAndBackGoesToWelcome) {
    // The field was never focused, so it is still empty and the tap gives the blank message at
    // once. This puts an error on the screen for the next appearance to clear.
    ASSERT_TRUE(UserInput::tap(screen->signInButton()));
    ASSERT_EQ(screen->errorLabel()->text(), SignInViewController::kBlankMessage);
    EXPECT_TRUE(screen->contactButton()->isHidden());

    // Covering the screen and uncovering it makes the same instance disappear and appear again,
    // which is what resets the error label and the caption colour.
    auto cover = std::make_shared<uikit::UIViewController>();
    stack()->pushViewController(cover, false);
    idle(0.5);
    stack()->popViewController(false);
    idle(0.5);
    EXPECT_EQ(screen->errorLabel()->text(), "");
    EXPECT_TRUE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->phoneLabel()->textColor(), FieldError::kNormalCaptionColor);
    EXPECT_FALSE(stack()->isNavigationBarHidden());

    ASSERT_TRUE(UserInput::tap(screen->backButton()));
    EXPECT_TRUE(settlesOn("WelcomeNavController"));
}

// Escape leaves the screen as its Back does, also from Back itself, which the screen lays on the
// navigation bar outside its own views.
TEST_F(SignInScreenTest, EscapeGoesBackToWelcomeEvenWithTheFocusOnTheBarsBack) {
    ASSERT_TRUE(uikit::UIFocus::focus({screen->backButton()}));
    EXPECT_TRUE(uikit::UIFocus::escape());
    EXPECT_TRUE(settlesOn("WelcomeNavController"));
}

}  // namespace
