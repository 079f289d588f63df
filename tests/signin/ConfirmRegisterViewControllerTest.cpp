#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SignInScreensFixture.h"
#include "identity/ConfirmRegisterServiceImpl.h"
#include "platform/uikit/UIStoryboardSegue.h"
#include "platform/uikit/UserInput.h"
#include "signin/CodeBoxes.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/FieldError.h"
#include "signin/SignInStoryboard.h"
#include "shell/Unreachable.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using signintest::kShownPhone;
using signintest::kUser;
using testsupport::ScriptedResponse;
using uikit::UserInput;

constexpr const char* kPassword = "Gen3ratedPw";
constexpr const char* kRegistrationStack = "RegistrationStack";

// Stands in for the phone verification screen: it hands the credentials over while the segue is
// prepared, as that screen does.
class PhoneScreenStandIn : public uikit::UIViewController {
  public:
    // A test can change these three values, but a change counts only if it is made before the
    // segue runs, as they are read in prepare.
    std::string username = kUser;
    std::string password = kPassword;
    std::string phone = kShownPhone;
    std::weak_ptr<ConfirmRegisterViewController> destination;

    void prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject*) override {
        if (auto codeScreen = std::dynamic_pointer_cast<ConfirmRegisterViewController>(segue.destination())) {
            destination = codeScreen;
            ConfirmRegisterServiceImpl::sharedInstance()->setCredential(username, password, phone);
        }
    }
};

FakeTransport::Response refused(const json&) {
    return FakeTransport::failure(400, "CodeMismatchException", "Invalid verification code provided.");
}
FakeTransport::Response notAuthorized(const json&) {
    return FakeTransport::failure(400, "NotAuthorizedException", "Incorrect username or password.");
}
FakeTransport::Response accepted(const json&) {
    return FakeTransport::ok();
}

// The registration stack with the phone screen on top, about to lead to the code screen.
class RegisterCodeScreenTest : public signintest::SignInScreensTest {
  protected:
    void SetUp() override {
        SignInScreensTest::SetUp();
        // The factory returns the fixture's own phoneScreen instead of a new controller, so tests
        // can change its credentials and start its segue. Both scenes are registered before the
        // root shows the stack, because the stack's factory looks the phone scene up by name at
        // that point.
        uikit::UIStoryboard::registerScene(
            "Main", SignInStoryboard::kVerifyPhoneScene, [this](uikit::UIStoryboard&) { return phoneScreen; },
            SignInStoryboard::kVerifyPhoneScene);
        uikit::UIStoryboard::registerScene(
            "Main", kRegistrationStack,
            [](uikit::UIStoryboard& board) {
                return uikit::UINavigationController::make(
                    board.instantiateViewController(SignInStoryboard::kVerifyPhoneScene));
            },
            kRegistrationStack);
        launch();
        root()->showViewController(kRegistrationStack);
        ASSERT_TRUE(settlesOn(kRegistrationStack));
    }

    void openCodeScreen() {
        // Waits until the code screen is on top and then half a second more for remaining work to
        // finish. The screen member is set last, so the helpers that read it may be used only
        // after this has succeeded.
        phoneScreen->performSegue(SignInStoryboard::kConfirmRegisterSegue, phoneScreen.get());
        ASSERT_TRUE(settle([&] { return top<ConfirmRegisterViewController>() != nullptr; }));
        idle(0.5);
        screen = top<ConfirmRegisterViewController>();
    }

    std::string message() const { return screen->errorLabel()->text().value_or(""); }
    bool hasSettledOnMessage() {
        // A message alone is not enough, because the alert may still be coming down; both
        // conditions together mark the end of a request.
        return settle([&] { return !message().empty() && !alertOn(*screen); });
    }

    std::shared_ptr<PhoneScreenStandIn> phoneScreen = std::make_shared<PhoneScreenStandIn>();
    std::shared_ptr<ConfirmRegisterViewController> screen;
};

TEST_F(RegisterCodeScreenTest, ShowsThePhoneAsTypedAndMarksTheFocusedBox) {
    openCodeScreen();
    EXPECT_EQ(screen->headerLabel()->text(), std::string("Enter the code sent to ") + kShownPhone);
    EXPECT_TRUE(screen->firstDigit()->isFirstResponder());

    ASSERT_TRUE(UserInput::tap(screen->thirdDigit()));
    auto marker = screen->view()->viewWithTag(screen->thirdDigit()->tag() + CodeBoxes::kMarkerTagOffset);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->backgroundColor(), (uikit::UIColor{0.2, 0.604, 0.84, 1.0}));
    // The first box had the focus on opening, so its marker must have gone back to the resting
    // colour when the third box was tapped.
    EXPECT_EQ(screen->view()
                  ->viewWithTag(screen->firstDigit()->tag() + CodeBoxes::kMarkerTagOffset)
                  ->backgroundColor(),
              CodeBoxes::kRestMarkerColor);
}

struct Road {
    const char* name;
    std::function<FakeTransport::Response(const json&)> confirm;
    std::function<FakeTransport::Response(const json&)> login;  // empty: the fixture's success
    ScriptedResponse state;
    const char* stack;    // where the road ends; empty: on the code screen
    const char* message;  // the code screen's message when it stays
    std::vector<std::string> events;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the road's name in its
// messages instead of the object's raw bytes.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class RegisterCodeRoadTest : public RegisterCodeScreenTest, public ::testing::WithParamInterface<Road> {};

TEST_P(RegisterCodeRoadTest, EndsOnTheNextStackOrWithAMessage) {
    const auto& road = GetParam();
    // The answers are in place before anything is typed, because the sixth character sends the
    // code without a tap on the button.
    transport->on("ConfirmSignUp", road.confirm);
    if (road.login) transport->on("InitiateAuth", road.login);
    server.respond("GET", signintest::kStatePath, road.state);
    openCodeScreen();

    UserInput::type(screen->firstDigit(), "135790");
    auto alert = alertOn(*screen);
    ASSERT_NE(alert, nullptr) << "the sixth character sends the code";
    EXPECT_EQ(alert->message(), ConfirmRegisterViewController::kProgressMessage);
    // A click on Confirm or on "Send a new code" that arrives while the code is checked sends nothing.
    screen->confirm(screen->confirmButton().get());
    // Like confirm above, this is called directly and not by a tap, so it is up to the screen to
    // drop the request. The counts further down expect one confirmation and no resend.
    screen->resend(screen->resendButton().get());

    if (*road.stack) {
        ASSERT_TRUE(settlesOn(road.stack)) << "shown: " << shownStack();
        EXPECT_EQ(defaults->string(ConfirmRegisterViewController::kUsernameKey), kUser);
    } else {
        ASSERT_TRUE(hasSettledOnMessage());
        idle();
        EXPECT_EQ(message(), road.message);
        EXPECT_EQ(top<ConfirmRegisterViewController>(), screen);
    }
    EXPECT_EQ(alertOn(*screen), nullptr);

    ASSERT_EQ(transport->calls("ConfirmSignUp").size(), 1u);
    EXPECT_TRUE(transport->calls("ResendConfirmationCode").empty());
    const auto confirmation = transport->calls("ConfirmSignUp").at(0).body;
    EXPECT_EQ(confirmation.at("Username"), kUser);
    EXPECT_EQ(confirmation.at("ConfirmationCode"), "135790");
    EXPECT_EQ(confirmation.at("ForceAliasCreation"), true);
    // On the road with the wrong code no login follows, so this loop may have nothing to check;
    // the event list shows whether a login was due.
    for (const auto& login : transport->calls("InitiateAuth")) {
        EXPECT_EQ(login.body.at("AuthParameters").at("USERNAME"), kUser);
        EXPECT_EQ(login.body.at("AuthParameters").at("PASSWORD"), kPassword);
    }
    EXPECT_EQ(events(), road.events);
}

const std::vector<std::string> kRegistered{"confirm_register_click", "confirm_register_success", "login",
                                           "user_authenticated"};

// The last three roads each fail one step later: at the code, at the login, at the backend's
// state. The final two end in the same message, so their events tell them apart:
// confirm_login_failed comes in place of user_authenticated, while fetch_state_failed follows it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RegisterCodeRoadTest,
    ::testing::Values(
        Road{"onboarding",
             accepted,
             {},
             ScriptedResponse::json(200, R"({"survey":{"type":"onboarding","questionIds":["q1"]}})"),
             "SurveyNavController",
             "",
             kRegistered},
        Road{"wrongCode",
             refused,
             {},
             ScriptedResponse::json(200, "{}"),
             "",
             ConfirmRegisterViewController::kConfirmFailedMessage,
             {"confirm_register_click", "confirm_register_failed"}},
        Road{"loginRefused",
             accepted,
             notAuthorized,
             ScriptedResponse::json(200, "{}"),
             "",
             ConfirmRegisterViewController::kLoginFailedMessage,
             {"confirm_register_click", "confirm_register_success", "login", "confirm_login_failed"}},
        Road{"backendDown",
             accepted,
             {},
             ScriptedResponse::json(503, R"({"message":"down"})"),
             "",
             ConfirmRegisterViewController::kLoginFailedMessage,
             {"confirm_register_click", "confirm_register_success", "login", "user_authenticated",
              "fetch_state_failed"}}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

TEST_F(RegisterCodeScreenTest, ANewCodeIsAskedForAndEitherAnswerIsShown) {
    struct Case {
        const char* name;
        std::function<FakeTransport::Response(const json&)> answer;
        const char* message;
        const char* event;
    };
    const Case cases[] = {
        {"sent",
         [](const json&) {
             return FakeTransport::ok({{"CodeDeliveryDetails", json::object()}});
         },
         ConfirmRegisterViewController::kCodeResentMessage, "resend_code_success"},
        {"refused",
         [](const json&) { return FakeTransport::failure(400, "LimitExceededException", "Too many"); },
         ConfirmRegisterViewController::kResendFailedMessage, "resend_code_failed"},
    };
    openCodeScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->on("ResendConfirmationCode", c.answer);
        ASSERT_TRUE(UserInput::tap(screen->resendButton()));
        screen->resend(screen->resendButton().get());  // a second click while the first request runs
        // In the second pass the first pass's message was still showing when the button was
        // tapped, so this checks that it is cleared at once and not when the answer comes.
        EXPECT_EQ(message(), "") << "an earlier message goes first";
        EXPECT_NE(alertOn(*screen), nullptr);
        ASSERT_TRUE(hasSettledOnMessage());
        idle();
        EXPECT_EQ(message(), c.message);
        // Both answers give the caption the error colour, the successful resend included.
        EXPECT_EQ(screen->codeLabel()->textColor(), FieldError::kErrorCaptionColor);
        EXPECT_EQ(alertOn(*screen), nullptr);
        EXPECT_EQ(events().back(), c.event);
    }
    const auto requests = transport->calls("ResendConfirmationCode");
    // Two cases with two clicks each make two requests, so the second click of each was dropped.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body.at("Username"), kUser);
    EXPECT_EQ(parametersOf("resend_code_click"), std::nullopt);
}

// With no answer from the pool, the person is told the service could not be reached: a wrong code
// or a refused resend would have them type the code again or wait for one that never comes. The
// caption keeps its colour, which is for a wrong entry.
TEST_F(RegisterCodeScreenTest, NoAnswerFromThePoolIsSaidAsSuchOnEveryStep) {
    struct Case {
        const char* name;
        const char* operation;  // the pool operation that gets no answer
        std::function<void()> act;
        const char* event;
    };
    // The three steps run in turn on one screen. In the third, ConfirmSignUp gets its accepted
    // answer again, so the tap on Confirm gets as far as InitiateAuth. That step types nothing
    // itself and works with what the first has left in the boxes.
    const Case cases[] = {
        {"confirm", "ConfirmSignUp", [&] { UserInput::type(screen->firstDigit(), "135790"); },
         "confirm_register_failed"},
        {"resend", "ResendConfirmationCode", [&] { ASSERT_TRUE(UserInput::tap(screen->resendButton())); },
         "resend_code_failed"},
        {"login after the code", "InitiateAuth", [&] { ASSERT_TRUE(UserInput::tap(screen->confirmButton())); },
         "confirm_login_failed"},
    };
    transport->on("ConfirmSignUp", accepted);
    openCodeScreen();
    for (const auto& c : cases) {
        // One error stands for a connection that could not be made, the other for a wait that ran
        // out. With three steps this makes six passes, and the message must be the same in each.
        for (long code : {foundation::URLErrorCannotConnectToHost, foundation::URLErrorTimedOut}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            transport->onFail(c.operation, foundation::makeError(foundation::kURLErrorDomain, code, "no answer"));
            c.act();
            ASSERT_TRUE(hasSettledOnMessage());
            idle();
            EXPECT_EQ(message(), kServiceUnreachableMessage);
            EXPECT_EQ(screen->codeLabel()->textColor(), FieldError::kNormalCaptionColor)
                << "the caption's red would blame the person's code";
            EXPECT_EQ(top<ConfirmRegisterViewController>(), screen);
            EXPECT_EQ(events().back(), c.event);
            // Lifts the failure, so that the answer registered with on applies again in later
            // steps.
            transport->clearFail(c.operation);
        }
    }
}

TEST_F(RegisterCodeScreenTest, MissingCredentialsEndInTheCodeMessageWithoutALogin) {
    // Cleared before the segue, since prepare hands the values over at that moment; afterwards it
    // would be too late.
    phoneScreen->username.clear();
    phoneScreen->password.clear();
    openCodeScreen();
    UserInput::type(screen->firstDigit(), "135790");
    ASSERT_TRUE(hasSettledOnMessage());
    EXPECT_EQ(message(), ConfirmRegisterViewController::kInvalidCodeMessage);
    EXPECT_TRUE(transport->calls("InitiateAuth").empty());
}

TEST_F(RegisterCodeScreenTest, AnAnswerThatIsNeitherSuccessNorErrorStillTakesTheAlertDown) {
    openCodeScreen();
    // The alert is raised by hand because no request runs here, and the PENDING answer goes
    // straight into the handler. The wait below then succeeds only if the alert has gone and a
    // message has been written.
    screen->showAlert();
    screen->handleConfirmRegistration(std::make_shared<RegisterResponse>(Status::PENDING, "", ""));
    ASSERT_TRUE(hasSettledOnMessage());
    EXPECT_EQ(message(), ConfirmRegisterViewController::kConfirmFailedMessage);
}

TEST_F(RegisterCodeScreenTest, AfterARecordedSignOutTheStackGoesBackToItsRoot) {
    defaults->set("signout", "1");
    // The segue is started directly because openCodeScreen would wait for the code screen to be on
    // top, and here the stack returns to the phone screen by itself. The idle time covers the way
    // there and back.
    phoneScreen->performSegue(SignInStoryboard::kConfirmRegisterSegue, phoneScreen.get());
    idle(2.0);
    auto codeScreen = phoneScreen->destination.lock();
    ASSERT_NE(codeScreen, nullptr);
    EXPECT_TRUE(codeScreen->headerLabel()->text().has_value()) << "it was shown";
    EXPECT_EQ(stack()->viewControllers().size(), 1u);
    EXPECT_EQ(stack()->topViewController(), phoneScreen);
}

}  // namespace
