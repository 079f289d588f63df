/*
 * Drives the code screen with simulated keys, pastes and taps and checks the boxes, focus,
 * messages, alerts, requests and logged events. Two scripted parties stand behind it: `transport`
 * answers the identity calls by name, and `server` answers the state request that follows a login.
 * SetUp reaches the screen through the real sign-in screen, so one "ForgotPassword" call and two
 * events already exist when a test body starts. Answers have to be scripted before the input that
 * needs them, because filling the sixth box sends the code without a button press. Results that
 * arrive later are awaited with `settle` and its helpers, while checks placed directly after an
 * input cover what the screen does at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SignInScreensFixture.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "platform/uikit/UserInput.h"
#include "signin/CodeBoxes.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/FieldError.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using signintest::kShownPhone;
using signintest::kTypedPhone;
using signintest::kUser;
using testsupport::ScriptedResponse;
using uikit::UserInput;

// This and the two functions below have the handler signature that `transport->on` and ConfirmRoad
// take. They ignore the request body, so the outcome depends on which handler is installed and not
// on the code typed.
FakeTransport::Response refusedAnswer(const json&) {
    return FakeTransport::failure(400, "CodeMismatchException", "Invalid verification code provided.");
}
FakeTransport::Response notAuthorizedAnswer(const json&) {
    return FakeTransport::failure(400, "NotAuthorizedException", "Incorrect username or password.");
}
FakeTransport::Response acceptedAnswer(const json&) {
    return FakeTransport::ok();
}

// The road so far: the sign-in screen had the pool text a code, and the code screen is shown.
class CodeScreenTest : public signintest::SignInScreensTest {
  protected:
    // A failed ASSERT here leaves SetUp early, and gtest then skips the test body, so the tests
    // may use `screen` without a null check.
    void SetUp() override {
        SignInScreensTest::SetUp();
        auto signIn = showSignIn();
        ASSERT_NE(signIn, nullptr);
        UserInput::type(signIn->phoneText(), kTypedPhone);
        ASSERT_TRUE(UserInput::tap(signIn->signInButton()));
        // The call has to have arrived before it can be answered by hand on the next line; the tap
        // alone does not guarantee that.
        ASSERT_TRUE(transport->waitForCalls("ForgotPassword", 1));
        ASSERT_TRUE(transport->answer("ForgotPassword", codeSent()));
        ASSERT_TRUE(settle([&] { return top<ConfirmSignInViewController>() != nullptr; }));
        idle(0.5);
        screen = top<ConfirmSignInViewController>();
        // The sign-in screen made this password up itself, so it has to be read from there. Later
        // tests compare it with what the confirmation and the login send.
        password = signIn->password().value_or("");
    }

    // Box numbers run from 1 to 6 in these tests while `digit` counts from 0, so box(1) is
    // digit(0) and box(6) is digit(5).
    std::shared_ptr<uikit::UITextField> box(int number) const { return screen->digit(number - 1); }
    // Empty boxes are included as "", so a comparison also proves which boxes stayed empty. An
    // entry can be longer than one character, since a paste stays whole in its box.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (int i = 1; i <= 6; ++i) texts.push_back(box(i)->text());
        return texts;
    }
    // The box (1 to 6) that has the focus; 0 when none has.
    int focusedBox() const {
        for (int i = 1; i <= 6; ++i) {
            if (box(i)->isFirstResponder()) return i;
        }
        return 0;
    }
    std::string message() const { return screen->errorLabel()->text().value_or(""); }
    // Waits until a message stands and no alert covers it. A message left over from an earlier
    // attempt would satisfy this at once, so it proves something new only if the attempt, or the
    // test, has cleared the old one first.
    bool hasSettledOnMessage() {
        return settle([&] { return !message().empty() && !alertOn(*screen); });
    }

    // Holding the controller here keeps it alive after another stack has replaced it, so
    // `alertOn(*screen)` can still be asked at the end of a road.
    std::shared_ptr<ConfirmSignInViewController> screen;
    std::string password;
};

// The header is compared with kShownPhone and not with the kTypedPhone entered in SetUp: the code
// screen has to repeat the number in its displayed form.
TEST_F(CodeScreenTest, ShowsThePhoneAsTheSignInScreenDisplayedItAndWaitsInTheFirstBox) {
    EXPECT_EQ(screen->headerLabel()->text(), std::string("Enter the code sent to ") + kShownPhone);
    EXPECT_EQ(focusedBox(), 1);
    EXPECT_FALSE(stack()->isNavigationBarHidden());
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(box(i)->autocorrectionType(), uikit::UITextAutocorrectionType::no);
}

// Typing, pasting and deleting as a user would, in the boxes the focus leads to.
TEST_F(CodeScreenTest, BoxesTakeOneEntryEachAndMoveTheFocus) {
    enum class Kind { type, paste, backspace, tap };
    struct Act {
        // The box where the act starts. Further typed characters land wherever the focus has gone
        // by then, so typing "12345" from box 1 fills boxes 1 to 5. `text` stays empty for taps
        // and deletions.
        Kind kind;
        int box;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Act> acts;
        std::vector<std::string> boxes;
        int focus;
    };
    // Two rows worth tracing. In "deleting moves back", typing "1234" leaves the focus in box 5,
    // the tap returns it to box 4, and the deletion empties box 4 and steps to box 3. In the paste
    // row all six characters stay in box 1 and the focus moves one box on, to 2; box 6 stays
    // empty, so nothing is sent.
    const std::vector<Case> cases = {
        {"typing moves box by box", {{Kind::type, 1, "123"}}, {"1", "2", "3", "", "", ""}, 4},
        {"a filled box is typed over and the focus moves on",
         {{Kind::type, 1, "12"}, {Kind::tap, 1, ""}, {Kind::type, 1, "7"}},
         {"7", "2", "", "", "", ""},
         2},
        {"a row of filled boxes is typed over box by box",
         {{Kind::type, 1, "12345"}, {Kind::tap, 1, ""}, {Kind::type, 1, "987"}},
         {"9", "8", "7", "4", "5", ""},
         4},
        {"a paste goes whole into the empty box",
         {{Kind::paste, 1, "123456"}},
         {"123456", "", "", "", "", ""},
         2},
        {"deleting moves back",
         {{Kind::type, 1, "1234"}, {Kind::tap, 4, ""}, {Kind::backspace, 4, ""}},
         {"1", "2", "3", "", "", ""},
         3},
        {"deleting in an empty box does nothing",
         {{Kind::type, 1, "12"}, {Kind::backspace, 3, ""}},
         {"1", "2", "", "", "", ""},
         3},
        {"deleting in the first box only clears it",
         {{Kind::type, 1, "1"}, {Kind::tap, 1, ""}, {Kind::backspace, 1, ""}},
         {"", "", "", "", "", ""},
         1},
        {"a box holding a paste keeps it on delete",
         {{Kind::paste, 1, "123456"}, {Kind::tap, 1, ""}, {Kind::backspace, 1, ""}},
         {"123456", "", "", "", "", ""},
         1},
        {"letters are taken like digits", {{Kind::type, 1, "ab"}}, {"a", "b", "", "", "", ""}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen, so both the texts and the focus are put back. Without this,
        // a case would start with the digits and the focus of the one before.
        for (int i = 1; i <= 6; ++i) box(i)->setText("");
        box(1)->becomeFirstResponder();
        for (const auto& act : c.acts) {
            switch (act.kind) {
                case Kind::type:
                    UserInput::type(box(act.box), act.text);
                    break;
                case Kind::paste:
                    UserInput::paste(box(act.box), act.text);
                    break;
                case Kind::backspace:
                    UserInput::backspace(box(act.box));
                    break;
                case Kind::tap:
                    UserInput::tap(box(act.box));
                    break;
            }
        }
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(focusedBox(), c.focus);
    }
    EXPECT_TRUE(transport->calls("ConfirmForgotPassword").empty()) << "no box six was filled";
    EXPECT_EQ(alertOn(*screen), nullptr);
}

TEST_F(CodeScreenTest, TheFocusedBoxHasItsMarkerInTheFocusColour) {
    auto root = screen->view();
    // A marker has no accessor of its own and is found by tag: the tag of its box plus
    // kMarkerTagOffset. The two tags have to stay in step, or the lookup no longer leads to the
    // marker of that box.
    auto marker = [&](int number) {
        return root->viewWithTag(box(number)->tag() + CodeBoxes::kMarkerTagOffset);
    };
    EXPECT_EQ(marker(1)->backgroundColor(), ConfirmSignInViewController::kFocusMarkerColor);
    EXPECT_EQ(marker(2)->backgroundColor(), CodeBoxes::kRestMarkerColor);

    ASSERT_TRUE(UserInput::tap(box(2)));
    EXPECT_EQ(marker(1)->backgroundColor(), CodeBoxes::kRestMarkerColor);
    // The colour is written out in numbers here, while the check on box 1 above uses the constant.
    // Changing kFocusMarkerColor therefore fails this line even though the first check would
    // follow the change.
    EXPECT_EQ(marker(2)->backgroundColor(), (uikit::UIColor{0.2, 0.604, 0.839, 1.0}));
    EXPECT_EQ(screen->activeField(), box(2));
}

// Two presses of the button. With six empty boxes the screen refuses by itself, with a message but
// no alert and no request. With "123" it sends, since a code of fewer than six characters is left
// for the service to judge.
TEST_F(CodeScreenTest, TheConfirmButtonSendsWhatTheBoxesHold) {
    transport->on("ConfirmForgotPassword", refusedAnswer);
    ASSERT_TRUE(UserInput::tap(screen->confirmButton()));
    EXPECT_EQ(message(), ConfirmSignInViewController::kInvalidCodeMessage);
    EXPECT_EQ(screen->codeLabel()->textColor(), FieldError::kErrorCaptionColor);
    EXPECT_EQ(alertOn(*screen), nullptr);
    // Gives a request that should not exist time to show up; checked straight after the tap, the
    // empty call list would prove little.
    idle();
    EXPECT_TRUE(transport->calls("ConfirmForgotPassword").empty());

    UserInput::type(box(1), "123");
    ASSERT_TRUE(UserInput::tap(screen->confirmButton()));
    // These checks run directly after the tap with no waiting between, so they catch the state in
    // which the old message has gone, the caption has its normal colour again and the progress
    // alert is up.
    EXPECT_EQ(message(), "") << "the old message goes before the attempt";
    EXPECT_EQ(screen->codeLabel()->textColor(), FieldError::kNormalCaptionColor);
    auto alert = alertOn(*screen);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), ConfirmSignInViewController::kProgressMessage);
    ASSERT_TRUE(transport->waitForCalls("ConfirmForgotPassword", 1));
    const auto request = transport->calls("ConfirmForgotPassword")[0].body;
    EXPECT_EQ(request.at("ConfirmationCode"), "123") << "a short code goes out unchanged";
    EXPECT_EQ(request.at("Username"), kUser);
    EXPECT_EQ(request.at("Password"), password) << "the password the sign-in screen generated";
    EXPECT_EQ(screen->code(), "123");
    // This has to be read before waiting for the message: the refusal adds "sign_in_failed" to the
    // list, and the click would no longer be last.
    EXPECT_EQ(events().back(), "confirm_login_click");
    ASSERT_TRUE(hasSettledOnMessage());
    EXPECT_EQ(message(), ConfirmSignInViewController::kConfirmFailedMessage);
}

// A refusedAnswer code, then the right one typed over it: the keys alone do it, as on a fresh screen.
TEST_F(CodeScreenTest, TheRightCodeIsTypedOverARefusedOne) {
    transport->on("ConfirmForgotPassword", refusedAnswer);
    UserInput::type(box(1), "111111");
    ASSERT_TRUE(hasSettledOnMessage());
    idle();
    // The focus is back in box 1 while the boxes still hold "111111". Each key of the next code
    // then replaces one digit and moves on, and the sixth sends again without a tap or a deletion.
    ASSERT_EQ(focusedBox(), 1);
    // Replaces the refusing handler from here on. The login needs no handler of its own because
    // the fixture's successful one applies.
    transport->on("ConfirmForgotPassword", acceptedAnswer);
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, R"({"survey":{"type":"none"}})"));
    UserInput::type(box(1), "246810");
    ASSERT_TRUE(settlesOn("UserHomeNavController")) << "shown: " << shownStack() << ", message: " << message();
    const auto confirmations = transport->calls("ConfirmForgotPassword");
    // Exactly two: one for each complete code. Typing over filled boxes must not send a mixture
    // such as "211111" after the first key.
    ASSERT_EQ(confirmations.size(), 2u);
    EXPECT_EQ(confirmations[1].body.at("ConfirmationCode"), "246810");
}

// Each road from the sixth character on: confirmation, login, stored name, mobile state. Every one
// ends either on the next stack or on the code screen with its message, never under an alert.
struct ConfirmRoad {
    const char* name;
    std::function<FakeTransport::Response(const json&)> confirm;
    std::function<FakeTransport::Response(const json&)> login;  // empty: the fixture's success
    // The answer to the state request, which is made after a successful login. The wrongCode and
    // loginRefused roads end before it matters and pass a plain `{}`.
    ScriptedResponse state;
    const char* stack;              // where the road ends; empty: on the code screen
    const char* message;            // the code screen's message when it stays
    std::vector<std::string> tail;  // the screen's events after "confirm_login_click"
};

// gtest finds this through the type's namespace and uses it to print the parameter in failures.
// Without it, the struct would be printed as raw bytes.
void PrintTo(const ConfirmRoad& road, std::ostream* out) {
    *out << road.name;
}

class CodeScreenRoadTest : public CodeScreenTest, public ::testing::WithParamInterface<ConfirmRoad> {};

TEST_P(CodeScreenRoadTest, EndsOnTheNextStackOrWithAMessage) {
    const auto& road = GetParam();
    transport->on("ConfirmForgotPassword", road.confirm);
    // An empty std::function converts to false, which leaves the fixture's successful login in
    // place.
    if (road.login) transport->on("InitiateAuth", road.login);
    server.respond("GET", signintest::kStatePath, road.state);

    UserInput::type(box(1), "246810");
    // Read right after the sixth key and before any waiting, so the alert seen is the one raised
    // by the typing itself.
    EXPECT_NE(alertOn(*screen), nullptr) << "the code goes without a button press";

    // Looks at the first character: an empty name means the road ends on the code screen, and
    // `message` is compared instead.
    if (*road.stack) {
        ASSERT_TRUE(settlesOn(road.stack)) << "shown: " << shownStack();
        EXPECT_EQ(defaults->string(ConfirmSignInViewController::kUsernameKey), kUser);
        const auto logins = transport->calls("InitiateAuth");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].body.at("AuthParameters").at("USERNAME"), kUser);
        EXPECT_EQ(logins[0].body.at("AuthParameters").at("PASSWORD"), password);
        const auto requests = server.requests();
        // One request in total, so the state is fetched once and nothing else goes to the backend.
        // It has to carry a non-empty Authorization header, which shows that the login result was
        // used.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].header("Authorization").value_or("").empty());
    } else {
        ASSERT_TRUE(hasSettledOnMessage());
        idle();
        EXPECT_EQ(message(), road.message);
        EXPECT_EQ(shownStack(), "SignInNavController");
        EXPECT_EQ(top<ConfirmSignInViewController>(), screen);
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"2", "4", "6", "8", "1", "0"}))
            << "the boxes keep the code";
        EXPECT_EQ(focusedBox(), 1) << "the first box is ready for the code to be typed again";
    }
    EXPECT_EQ(alertOn(*screen), nullptr);
    EXPECT_EQ(transport->calls("ConfirmForgotPassword").at(0).body.at("ConfirmationCode"), "246810");

    // The first two events come from SetUp and the third from sending the code. The onboarding
    // road thus expects six events, with "sign_in_success" twice: once for the sign-in screen and
    // once for the accepted confirmation.
    std::vector<std::string> expected{"sign_in_click", "sign_in_success", "confirm_login_click"};
    expected.insert(expected.end(), road.tail.begin(), road.tail.end());
    EXPECT_EQ(events(), expected);
}

// The tail of both roads that reach a new stack. Failing roads differ from it where they break
// off: a refused login ends in "confirm_login_failed" without "user_authenticated", while a failed
// state request keeps all three and adds "fetch_state_failed".
const std::vector<std::string> kSignedIn{"sign_in_success", "login", "user_authenticated"};

// The lambda at the end turns each road's name into the test's suffix. gtest needs these to be
// unique and made of letters, digits or underscores, so a new road cannot have spaces in its name,
// unlike the cases traced with SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CodeScreenRoadTest,
    ::testing::Values(ConfirmRoad{"onboarding",
                           acceptedAnswer,
                           {},
                           ScriptedResponse::json(200,
                                                  R"({"survey":{"type":"onboarding","questionIds":["q1"]}})"),
                           "SurveyNavController",
                           "",
                           kSignedIn},
                      ConfirmRoad{"nothingOwed",
                           acceptedAnswer,
                           {},
                           ScriptedResponse::json(200, R"({"survey":{"type":"none"}})"),
                           "UserHomeNavController",
                           "",
                           kSignedIn},
                      ConfirmRoad{"wrongCode",
                           refusedAnswer,
                           {},
                           ScriptedResponse::json(200, "{}"),
                           "",
                           ConfirmSignInViewController::kConfirmFailedMessage,
                           {"sign_in_failed"}},
                      ConfirmRoad{"loginRefused",
                           acceptedAnswer,
                           notAuthorizedAnswer,
                           ScriptedResponse::json(200, "{}"),
                           "",
                           ConfirmSignInViewController::kLoginFailedMessage,
                           {"sign_in_success", "login", "confirm_login_failed"}},
                      ConfirmRoad{"backendDown",
                           acceptedAnswer,
                           {},
                           ScriptedResponse::json(500, R"({"message":"down"})"),
                           "",
                           ConfirmSignInViewController::kLoginFailedMessage,
                           {"sign_in_success", "login", "user_authenticated", "fetch_state_failed"}},
                      ConfirmRoad{"backendUnreachable",
                           acceptedAnswer,
                           {},
                           ScriptedResponse::reset(),
                           "",
                           ConfirmSignInViewController::kLoginFailedMessage,
                           {"sign_in_success", "login", "user_authenticated", "fetch_state_failed"}}),
    [](const ::testing::TestParamInfo<ConfirmRoad>& info) { return std::string(info.param.name); });

// Success and failure share one label and one look: even the notice that a new code was sent
// appears with the error caption colour. The cases run in order on one screen, so the second also
// proves that the first message is cleared by the tap.
TEST_F(CodeScreenTest, ANewCodeIsAskedForUnderTheAlertAndEitherAnswerIsShown) {
    struct Case {
        const char* name;
        std::function<FakeTransport::Response(const json&)> answer;
        const char* message;
        const char* event;
    };
    const Case cases[] = {
        {"sent", [](const json&) { return codeSent(); }, ConfirmSignInViewController::kCodeResentMessage,
         "resend_code_success"},
        {"refusedAnswer",
         [](const json&) {
             return FakeTransport::failure(400, "LimitExceededException", "Attempt limit exceeded");
         },
         ConfirmSignInViewController::kResendFailedMessage, "resend_code_failed"},
    };
    // A half-typed code, put in before the resends so that the boxes can show afterwards that
    // neither answer touched it.
    UserInput::type(box(1), "12");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->on("ForgotPassword", c.answer);
        ASSERT_TRUE(UserInput::tap(screen->resendButton()));
        EXPECT_EQ(message(), "") << "an earlier message goes first";
        ASSERT_TRUE(hasSettledOnMessage());
        idle();
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(screen->codeLabel()->textColor(), FieldError::kErrorCaptionColor);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(events().back(), c.event);
    }
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"1", "2", "", "", "", ""}));
    const auto requests = transport->calls("ForgotPassword");
    ASSERT_EQ(requests.size(), 3u);  // the sign-in screen's and two new ones
    // Index 0 is the call from SetUp, so index 2 is the second resend, the one that was refused.
    // It has to name the same user as the sign-in did.
    EXPECT_EQ(requests[2].body.at("Username"), kUser);
    EXPECT_EQ(parametersOf("resend_code_click"), (json{{"username", kUser}}));
}

// Calls the screen's handlers directly with results that the scripted services do not produce
// here. Anything other than a clear success has to end like a failure, or the user would stay
// locked behind the progress alert.
TEST_F(CodeScreenTest, AnAnswerThatIsNeitherSuccessNorErrorStillTakesTheAlertDown) {
    for (auto status : {Status::PENDING, Status::UNCONFIRMED}) {
        // No request is made in this test, so the alert that an attempt would have raised is put
        // up by hand.
        screen->showAlert();
        screen->handleConfirmSignIn(std::make_shared<RegisterResponse>(status, "", ""));
        ASSERT_TRUE(hasSettledOnMessage());
        EXPECT_EQ(message(), ConfirmSignInViewController::kConfirmFailedMessage);
        // Clears the message so that the next wait needs a new one and cannot be met by this
        // round's.
        screen->hideError();
    }
    screen->showAlert();
    // A null login result counts as a failed login and must not be dereferenced.
    screen->handleLoginComplete(nullptr);
    ASSERT_TRUE(hasSettledOnMessage());
    EXPECT_EQ(message(), ConfirmSignInViewController::kLoginFailedMessage);
}

}  // namespace
