// The keyboard's stops on the real welcome, sign-in and registration screens, in the order Tab
// visits them: top to bottom, then left to right, every control a person can touch and nothing
// hidden (the screens' "Contact us" buttons stay hidden).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SignInRoadsFixture.h"
#include "support/FocusOrder.h"

namespace {

using signintest::FakeTransport;
using signintest::RegistrationScreensTest;
using testsupport::ScriptedResponse;
using Names = std::vector<std::string>;

class FocusOrderTest : public RegistrationScreensTest {
  protected:
    void TearDown() override {
        uikit::UIFocus::clear();
        RegistrationScreensTest::TearDown();
    }
    // Keeps the front screen's order under `screen`.
    void note(const std::string& screen) { seen[screen] = testsupport::focusOrder(); }
    // The code boxes are stops left to right, first box first.
    static void expectBoxesInOrder(const CodeConfirmationViewController& screen) {
        const auto order = uikit::UIFocus::order();
        ASSERT_GE(order.size(), 7u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i) + 1].view, screen.digit(static_cast<std::size_t>(i))) << i;
    }
    std::map<std::string, Names> seen;
};

TEST_F(FocusOrderTest, EachScreenOfTheRoadsInReadingOrder) {
    const std::map<std::string, Names> expected = {
        {"welcome", {"[pages]", "Sign In", "Register"}},
        {"create account",
         {"< Back", "First Name", "Last Name", "Last 4 digits of SSN", "Email", "Next", "Terms of Service"}},
        {"birth date", {"< Back", "yyyy-mm-dd", "Next"}},
        // The wheels come up where the keyboard would be, below Next, while the date is edited.
        {"birth date, edited", {"< Back", "yyyy-mm-dd", "Next", "[month]", "[day]", "[year]"}},
        {"phone", {"< Back", "Mobile Number", "Register"}},
        // The progress alert has no buttons: nothing beneath it is a stop while it is up.
        {"progress alert", {}},
        {"registration code", {"< Back", "Verification code", "Verification code", "Verification code",
                               "Verification code", "Verification code", "Verification code", "Confirm",
                               "Send a new code"}},
        {"sign in", {"Back", "+1 (555) 555-5555", "Sign In"}},
        {"sign-in code", {"< Back", "Verification code", "Verification code", "Verification code",
                          "Verification code", "Verification code", "Verification code", "Confirm",
                          "Send a new code"}},
    };

    // Registration, with the birth date asked for.
    note("welcome");
    auto form = openCreateAccount();
    ASSERT_NE(form, nullptr);
    note("create account");
    fillForm(*form, "Ada", "Lovelace", "1234", "ada@example.com");
    server.enqueue(ScriptedResponse(404));
    ASSERT_TRUE(uikit::UserInput::tap(form->createButton()));
    auto dob = waitFor<VerifyDOBViewController>();
    ASSERT_NE(dob, nullptr);
    note("birth date");
    ASSERT_TRUE(uikit::UserInput::tap(dob->dateField()));
    note("birth date, edited");
    ASSERT_TRUE(uikit::UserInput::pickDay(
        std::dynamic_pointer_cast<uikit::UIDatePicker>(dob->dateField()->inputView()), 1984, 2, 7));
    ASSERT_TRUE(uikit::UserInput::pressReturn(dob->dateField()));
    server.enqueue(ScriptedResponse(200));
    ASSERT_TRUE(uikit::UserInput::tap(dob->verifyButton()));
    auto phone = waitFor<VerifyPhoneViewController>();
    ASSERT_NE(phone, nullptr);
    note("phone");

    // The sign-up is held while the progress alert is up: Tab finds nothing to go to.
    uikit::UserInput::type(phone->phoneText(), "5551234567");
    ASSERT_TRUE(uikit::UserInput::tap(phone->signInButton()));
    ASSERT_TRUE(transport->waitForCalls("SignUp", 1));
    note("progress alert");
    EXPECT_FALSE(uikit::UIFocus::moveNext());
    EXPECT_FALSE(uikit::UIFocus::focused());
    ASSERT_TRUE(transport->answer("SignUp", FakeTransport::ok({{"UserConfirmed", false}, {"UserSub", "sub-1"}})));
    auto registrationCode = waitFor<ConfirmRegisterViewController>();
    ASSERT_NE(registrationCode, nullptr);
    idle(0.5);
    note("registration code");
    expectBoxesInOrder(*registrationCode);

    // Sign-in.
    stack()->popToRootViewController(false);
    auto signIn = showSignIn();
    ASSERT_NE(signIn, nullptr);
    note("sign in");
    uikit::UserInput::type(signIn->phoneText(), signintest::kTypedPhone);
    ASSERT_TRUE(uikit::UserInput::tap(signIn->signInButton()));
    ASSERT_TRUE(transport->waitForCalls("ForgotPassword", 1));
    ASSERT_TRUE(transport->answer("ForgotPassword", codeSent()));
    ASSERT_TRUE(settle([&] { return shown<ConfirmSignInViewController>() != nullptr; }));
    idle(0.5);
    note("sign-in code");
    expectBoxesInOrder(*shown<ConfirmSignInViewController>());

    for (const auto& [screen, order] : expected) {
        ASSERT_TRUE(seen.contains(screen)) << screen;
        EXPECT_EQ(seen.at(screen), order) << screen;
    }
}

}  // namespace
