/*
 * Drives the phone-number step of registration through simulated taps and typing, with a fake
 * transport answering for the user pool. The fixture walks to the screen before each test and
 * keeps the screen and its field, which the tests then edit and submit. A press fills the shared
 * RegisterServiceImpl user, sends SignUp if the number is complete, and ends in a message, the
 * code screen or the welcome screen. Results are read from the labels, the alert, the logged
 * events and the request body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RegistrationScreensFixture.h"
#include "identity/ConfirmRegisterServiceImpl.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UserInput.h"
#include "shell/WelcomeViewController.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/FieldError.h"
#include "signin/VerifyPhoneViewController.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using testsupport::ScriptedResponse;
using uikit::UserInput;
using VerifyPhoneScreen = VerifyPhoneViewController;

// The four pre-sign-up rejections in the outcome table share this type, so the reason can only be
// read from the message text.
constexpr const char* kLambdaRejection = "UserLambdaValidationException";

class VerifyPhoneTest : public signintest::RegistrationScreensTest {
  protected:
    // A fatal failure here, even one raised inside the helper, keeps the test body from running,
    // so the bodies use the screen and field without a null check.
    void SetUp() override {
        RegistrationScreensTest::SetUp();
        reachPhoneScreen();
    }

    // Walks from wherever the stack stands to a new phone screen.
    void reachPhoneScreen() {
        // With a single controller on the stack there is nothing to pop. Otherwise the walk has to
        // start from the root again, and waits for the welcome screen to show.
        if (auto current = stack(); current && current->viewControllers().size() > 1) {
            current->popToRootViewController(false);
            ASSERT_NE(waitFor<WelcomeViewController>(), nullptr);
        }
        // Both pointers are replaced together: after a pop the old ones would name a screen that
        // is off the stack.
        screen = passPersonalDetails<VerifyPhoneScreen>(ScriptedResponse(200));
        ASSERT_NE(screen, nullptr);
        phone = screen->phoneText();
    }

    // Starts editing, then puts `text` in the field the way earlier typing would have left it.
    void editingWith(const std::string& text) {
        // Giving up focus first makes the tap a new start of editing even when the row before left
        // the field active. The text goes in after the tap because focusing an empty field writes
        // "+1 ", which would spoil a row that starts from "".
        phone->resignFirstResponder();
        ASSERT_TRUE(UserInput::tap(phone));
        phone->setText(text);
    }
    void signUp() { ASSERT_TRUE(UserInput::tap(screen->signInButton())); }

    std::shared_ptr<VerifyPhoneScreen> screen;
    std::shared_ptr<uikit::UITextField> phone;
};

TEST_F(VerifyPhoneTest, FocusingAnEmptyFieldPutsInTheCountryCode) {
    EXPECT_EQ(phone->autocorrectionType(), uikit::UITextAutocorrectionType::no);
    EXPECT_EQ(phone->layer()->borderColor(), VerifyPhoneScreen::kIdleBorderColor);
    EXPECT_TRUE(screen->contactButton()->isHidden());

    ASSERT_TRUE(UserInput::tap(phone));
    EXPECT_EQ(phone->text(), "+1 ");
    EXPECT_EQ(phone->layer()->borderColor(), VerifyPhoneScreen::kEditingBorderColor);
    EXPECT_EQ(screen->activeField(), phone);

    ASSERT_TRUE(UserInput::pressReturn(phone));
    EXPECT_EQ(phone->layer()->borderColor(), VerifyPhoneScreen::kIdleBorderColor);
    EXPECT_EQ(screen->activeField(), nullptr);

    // Text already in the field is left alone on focus; only an empty field gets the country code.
    phone->setText("(555) 1");
    ASSERT_TRUE(UserInput::tap(phone));
    EXPECT_EQ(phone->text(), "(555) 1");
}

TEST_F(VerifyPhoneTest, ThePhoneNumberFormatsItselfWhileTyped) {
    enum class Kind { type, paste, backspace, remove };
    struct Case {
        const char* name;
        std::string start;
        Kind kind;
        std::string text;
        // Location and length: {1, 1} takes the 1 out of "+1 " and leaves "+ ", with the code not
        // put back.
        uikit::NSRange range;  // for remove
        std::string shown;
    };
    // The formatting itself has its own table (PhoneFormatterTest); these show the field uses it.
    // clang-format off
    const std::vector<Case> cases = {
        {"typed without country code", "", Kind::type, "5551234567", {}, "(555) 123-4567"},
        {"deleting its 1 leaves the plus", "+1 ", Kind::remove, "", {1, 1}, "+ "},
        {"deleting the last digit drops it", "+1 (555) 123-4", Kind::backspace, "", {}, "+1 (555) 123"},
        {"eleven digits with their 1 pasted", "", Kind::paste, "15551234567", {}, "+1 (555) 123-4567"},
        {"an eleventh digit without the 1", "(555) 123-4567", Kind::type, "8", {}, "(555) 123-4567"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editingWith(c.start);
        switch (c.kind) {
            case Kind::type:
                UserInput::type(phone, c.text);
                break;
            case Kind::paste:
                UserInput::paste(phone, c.text);
                break;
            case Kind::backspace:
                UserInput::backspace(phone);
                break;
            case Kind::remove:
                UserInput::replace(phone, c.range, "");
                break;
        }
        // Separators follow the digits: dropping the 4 of "+1 (555) 123-4" takes the hyphen along.
        // Eleven digits fit only when the first is the country code 1, so an 8 after ten national
        // digits changes nothing.
        EXPECT_EQ(phone->text(), c.shown);
    }
}

TEST_F(VerifyPhoneTest, ANumberWithoutTenNationalDigitsIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* shown;
        // The national digits the user record holds after the press, with a leading 1 dropped. "+1
        // (555) 123-456" has ten digits in all but only nine after the 1 goes, so it is refused.
        const char* digits;
    };
    const Case cases[] = {
        {"", ""},
        {"+1 ", ""},
        {"+1 (555) 123-456", "555123456"},  // also what ten typed digits beginning with 1 become
        {"abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        phone->setText(c.shown);
        markEvents();
        signUp();
        // Gives a wrongly sent request or alert time to appear before the checks below that there
        // is none.
        idle(0.5);
        // A refused press still fills the record, including a generated password of ten
        // characters.
        auto person = RegisterServiceImpl::sharedInstance()->getUser();
        EXPECT_EQ(person->username, c.digits);
        EXPECT_EQ(person->phone, c.digits);
        EXPECT_EQ(person->password.value_or("").size(), 10u);
        EXPECT_EQ(screen->errorLabel()->text(), VerifyPhoneScreen::kIncompleteMessage);
        EXPECT_EQ(screen->phoneLabel()->textColor(), FieldError::kErrorCaptionColor);
        EXPECT_EQ(newEvents(), std::vector<std::string>{"register_button_click"});
        EXPECT_EQ(alertOn(*screen), nullptr);
    }
    EXPECT_TRUE(transport->calls("SignUp").empty());
}

TEST_F(VerifyPhoneTest, EverySignUpOutcomeTakesTheAlertDownAndEndsSomewhere) {
    enum class End { message, codeScreen, firstScreen };
    struct Case {
        const char* name;
        // Run when the row's turn comes, because every row sets the answer of the same transport.
        std::function<void()> script;
        const char* event;
        End end;
        std::string message;
    };
    // The response is captured by value: the handler runs at the request, after this call has
    // returned.
    auto answer = [this](FakeTransport::Response response) {
        transport->on("SignUp", [response](const json&) { return response; });
    };
    auto refuse = [answer](const char* type, const char* message) {
        return [answer, type, message] { answer(FakeTransport::failure(400, type, message)); };
    };
    auto signedUp = [answer](bool confirmed) {
        return [answer, confirmed] {
            answer(FakeTransport::ok({{"UserConfirmed", confirmed}, {"UserSub", "sub-1"}}));
        };
    };
    // The down backend goes last: a transport failure cannot be taken back.
    const std::vector<Case> cases = {
        {"confirmed person registered before",
         refuse(kLambdaRejection, "PreSignUp failed with error ALREADY_REGISTERED_CONFIRMED."),
         "registration_error", End::message, RegisterServiceImpl::kAlreadyRegisteredMessage},
        {"person unknown to the employer",
         refuse(kLambdaRejection, "PreSignUp failed with error USER_NOT_FOUND."), "registration_error",
         End::message, RegisterServiceImpl::kNotProvisionedMessage},
        {"a rejection naming no known reason",
         refuse(kLambdaRejection, "PreSignUp failed with error SOMETHING."), "registration_error",
         End::message, RegisterServiceImpl::kRegistrationFailedMessage},
        {"another refusal of the pool", refuse("InvalidParameterException", "Invalid phone number format."),
         "registration_error", End::message, "Invalid phone number format."},
        {"unconfirmed person registered before",
         refuse(kLambdaRejection, "PreSignUp failed with error ALREADY_REGISTERED_UNCONFIRMED."),
         "previous_register_unconfirm", End::codeScreen, ""},
        {"new registration", signedUp(false), "register_unconfirm", End::codeScreen, ""},
        {"new registration confirmed at once", signedUp(true), "register_confirm", End::firstScreen, ""},
        {"backend down",
         [this] {
             // A failure to reach the pool shows the general message, not the transport's own
             // text, while a refusal with another exception type shows the pool's words.
             transport->onFail("SignUp", foundation::makeError(foundation::kURLErrorDomain,
                                                               foundation::URLErrorCannotConnectToHost,
                                                               "Could not connect to the server."));
         },
         "registration_error", End::message, RegisterServiceImpl::kRegistrationFailedMessage},
    };

    // A set drops repeats, so eight rows leave eight entries only if no password was sent twice,
    // refused attempts included.
    std::set<std::string> passwords;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that ended in a message is still on this screen and reuses it; one that moved on
        // needs a new walk.
        if (!shown<VerifyPhoneScreen>()) reachPhoneScreen();
        c.script();
        fill(phone, "5551234567");
        // The field's formatted text, taken before the press can leave the screen. The request
        // carries bare digits instead, and the code screen is handed this form.
        const std::string displayed = phone->text();
        const std::size_t before = transport->calls("SignUp").size();
        markEvents();
        signUp();

        auto alert = alertOn(*screen);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), VerifyPhoneScreen::kProgressMessage);

        bool alertUpWhenLeft = false;
        ASSERT_TRUE(settle([&] {
            switch (c.end) {
                case End::message:
                    return alertOn(*screen) == nullptr && !screen->errorLabel()->text().value_or("").empty();
                case End::codeScreen:
                case End::firstScreen:
                    if (top<VerifyPhoneScreen>()) return false;
                    // Kept once true, so an alert seen over the screen after it was left is
                    // reported even if it has gone down by the last poll.
                    alertUpWhenLeft = alertUpWhenLeft || alertOn(*screen) != nullptr;
                    return c.end == End::codeScreen ? shown<ConfirmRegisterViewController>() != nullptr
                                                    : shown<WelcomeViewController>() != nullptr;
            }
            return false;
        }));
        EXPECT_FALSE(alertUpWhenLeft);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(newEvents(), (std::vector<std::string>{"register_button_click", c.event}));
        EXPECT_EQ(screen->errorLabel()->text().value_or(""), c.message);

        const auto calls = transport->calls("SignUp");
        ASSERT_EQ(calls.size(), before + 1);
        const auto& body = calls.back().body;
        auto person = RegisterServiceImpl::sharedInstance()->getUser();
        EXPECT_EQ(body.value("Username", ""), "5551234567");
        EXPECT_EQ(body.value("Password", ""), person->password.value_or(""));
        passwords.insert(body.value("Password", ""));
        // The search for an exact fragment works because dump writes no spaces and sorts the keys,
        // putting Name before Value. The number goes out with +1 here, while Username is the ten
        // digits alone.
        EXPECT_NE(body.dump().find(R"({"Name":"phone_number","Value":"+15551234567"})"), std::string::npos)
            << body.dump();

        if (c.end == End::codeScreen) {
            // The code screen confirms and signs in with these, and shows the number as typed here.
            auto credentials = ConfirmRegisterServiceImpl::sharedInstance();
            EXPECT_EQ(credentials->getUserName(), "5551234567");
            EXPECT_EQ(credentials->getPassword(), person->password.value_or(""));
            EXPECT_EQ(credentials->getPhone(), displayed);
        }
    }
    EXPECT_EQ(passwords.size(), cases.size()) << "every press signs up with a new password";
}

TEST_F(VerifyPhoneTest, ComingBackToTheScreenClearsTheMessage) {
    phone->setText("+1 555");
    signUp();
    ASSERT_EQ(screen->errorLabel()->text(), VerifyPhoneScreen::kIncompleteMessage);

    screen->navigationController()->pushViewController(std::make_shared<uikit::UIViewController>(), false);
    idle(0.5);
    stack()->popViewController(false);
    // The same object comes back, so the cleared message is the work of its reappearing and not of
    // a new screen.
    ASSERT_EQ(waitFor<VerifyPhoneScreen>(), screen);
    EXPECT_EQ(screen->errorLabel()->text(), "");
    EXPECT_TRUE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->phoneLabel()->textColor(), FieldError::kNormalCaptionColor);
    EXPECT_FALSE(stack()->isNavigationBarHidden());
}

}  // namespace
