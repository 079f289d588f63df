// Whole roads through sign-in and registration, from the launch: the person types and taps through
// the interface model, the user pool answers from a fake transport that keeps its accounts, and the
// backend is played by the test server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "SignInRoadsFixture.h"
#include "home/UserHomeViewController.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/chat/Messenger.h"
#include "platform/webkit/WKWebsiteDataStore.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/SignInViewController.h"
#include "shell/Unreachable.h"
#include "signin/VerifyDOBViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using signintest::Registration;
using testsupport::ScriptedResponse;

// A returning user the pool knows, and the number of a person who registers.
constexpr const char* kScenarioMember = "5551230001";
constexpr const char* kScenarioNewcomer = "5551234567";
constexpr const char* kNewcomerShown = "+1 (555) 123-4567";
constexpr const char* kScenarioCode = "135790";
constexpr const char* kLambdaRejection = "UserLambdaValidationException";

std::string stateAnswer(const std::string& type) {
    return json{{"survey", {{"type", type}, {"questionIds", json::array({"q1"})}}}}.dump();
}

// The user pool's accounts behind the fake transport. A sign-up makes an unconfirmed account with
// its password, the texted code confirms it, a sign-in code replaces the password, and a login needs
// a confirmed account and its current password: a road that mixes up user names, codes or passwords
// fails here as it would against the pool.
class PoolAccounts {
  public:
    void add(const std::string& username, const std::string& password, bool confirmed) {
        std::lock_guard lock(mutex_);
        accounts_[username] = {password, confirmed};
    }
    // The pool's pre-sign-up check refuses every sign-up, naming `marker` as its reason.
    void refuseSignUpsWith(const std::string& marker) {
        std::lock_guard lock(mutex_);
        refusal_ = marker;
    }
    std::string lastIdToken() const {
        std::lock_guard lock(mutex_);
        return lastIdToken_;
    }

    static void install(const std::shared_ptr<PoolAccounts>& self, FakeTransport& transport) {
        transport.on("SignUp", [self](const json& body) { return self->signUp(body); });
        transport.on("ConfirmSignUp", [self](const json& body) { return self->confirm(body, false); });
        transport.on("ForgotPassword", [self](const json& body) { return self->forgotPassword(body); });
        transport.on("ConfirmForgotPassword", [self](const json& body) { return self->confirm(body, true); });
        transport.on("InitiateAuth", [self](const json& body) { return self->initiateAuth(body); });
    }

  private:
    struct Account {
        std::string password;
        bool confirmed = false;
    };

    static FakeTransport::Response unknownUser() {
        return FakeTransport::failure(400, "UserNotFoundException",
                                      "Username/client id combination not found.");
    }

    FakeTransport::Response signUp(const json& body) {
        std::lock_guard lock(mutex_);
        if (!refusal_.empty())
            return FakeTransport::failure(400, kLambdaRejection,
                                          "PreSignUp failed with error " + refusal_ + ".");
        const auto username = body.value("Username", "");
        if (accounts_.count(username))
            return FakeTransport::failure(400, "UsernameExistsException", "exists");
        accounts_[username] = {body.value("Password", ""), false};
        return FakeTransport::ok({{"UserConfirmed", false}, {"UserSub", "sub-" + username}});
    }

    FakeTransport::Response confirm(const json& body, bool setsPassword) {
        std::lock_guard lock(mutex_);
        auto account = accounts_.find(body.value("Username", ""));
        if (account == accounts_.end()) return unknownUser();
        if (body.value("ConfirmationCode", "") != kScenarioCode)
            return FakeTransport::failure(400, "CodeMismatchException",
                                          "Invalid verification code provided.");
        if (setsPassword) {
            account->second.password = body.value("Password", "");
        } else {
            account->second.confirmed = true;
        }
        return FakeTransport::ok();
    }

    FakeTransport::Response forgotPassword(const json& body) {
        std::lock_guard lock(mutex_);
        if (!accounts_.count(body.value("Username", ""))) return unknownUser();
        return FakeTransport::ok({{"CodeDeliveryDetails",
                                   {{"Destination", "+*******0001"},
                                    {"DeliveryMedium", "SMS"},
                                    {"AttributeName", "phone_number"}}}});
    }

    FakeTransport::Response initiateAuth(const json& body) {
        const auto& parameters = body.at("AuthParameters");
        if (body.value("AuthFlow", "") == "REFRESH_TOKEN_AUTH") return refresh(parameters.value("REFRESH_TOKEN", ""));
        const auto username = parameters.value("USERNAME", "");
        std::lock_guard lock(mutex_);
        auto account = accounts_.find(username);
        if (account == accounts_.end()) return unknownUser();
        if (!account->second.confirmed)
            return FakeTransport::failure(400, "UserNotConfirmedException", "User is not confirmed.");
        if (parameters.value("PASSWORD", "") != account->second.password)
            return FakeTransport::failure(400, "NotAuthorizedException", "Incorrect username or password.");
        lastIdToken_ = signintest::idToken(username);
        return FakeTransport::ok({{"AuthenticationResult",
                                   {{"IdToken", lastIdToken_},
                                    {"AccessToken", "access-" + username},
                                    {"RefreshToken", "refresh-" + username},
                                    {"ExpiresIn", 3600}}},
                                  {"ChallengeParameters", json::object()}});
    }

    // A refresh token is one this pool issued to a confirmed account; anything else is refused as
    // the pool refuses a revoked or damaged one.
    FakeTransport::Response refresh(const std::string& refreshToken) {
        std::lock_guard lock(mutex_);
        for (const auto& [username, account] : accounts_) {
            if (account.confirmed && refreshToken == "refresh-" + username) {
                lastIdToken_ = signintest::idToken(username);
                return FakeTransport::ok({{"AuthenticationResult",
                                           {{"IdToken", lastIdToken_}, {"AccessToken", "access-" + username}, {"ExpiresIn", 3600}}},
                                          {"ChallengeParameters", json::object()}});
            }
        }
        return FakeTransport::failure(400, "NotAuthorizedException", "Invalid Refresh Token");
    }

    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::string refusal_;
    std::string lastIdToken_;
};

class SignInScenarioTest : public signintest::SignInRoadsTest {
  protected:
    void choosePool() override {
        PoolAccounts::install(accounts, *transport);
        accounts->add(kScenarioMember, "password-of-last-time", true);
    }

    static std::optional<std::string> attribute(const json& signUp, const std::string& name) {
        for (const auto& entry : signUp.value("UserAttributes", json::array())) {
            if (entry.value("Name", "") == name) return entry.value("Value", "");
        }
        return std::nullopt;
    }

    std::shared_ptr<PoolAccounts> accounts = std::make_shared<PoolAccounts>();
};

// ---- Registration

struct RegistrationRoad {
    const char* name;
    Registration how;
    const char* surveyType;
    const char* stack;
    std::vector<std::string> events;
};
void PrintTo(const RegistrationRoad& road, std::ostream* out) {
    *out << road.name;
}

class RegistrationRoadTest : public SignInScenarioTest,
                             public ::testing::WithParamInterface<RegistrationRoad> {};

// From the welcome screen to the stack the mobile state names: details, the eligibility check (and
// the birth date when the first check does not pass), the phone, the texted code, the login with the
// password generated for the sign-up, and the routing. The person then holds a confirmed account and
// is remembered under the ten national digits.
TEST_P(RegistrationRoadTest, EndsSignedInOnTheStackTheMobileStateNames) {
    const auto& road = GetParam();
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer(road.surveyType)));

    auto end = walkRegistration(road.how, kScenarioNewcomer, kScenarioCode);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(settlesOn(road.stack)) << "shown: " << shownStack() << ", message: " << messageOn(*end);
    EXPECT_FALSE(alertUp());
    EXPECT_EQ(events(), road.events);

    EXPECT_EQ(shownPhone, kNewcomerShown);
    EXPECT_EQ(header, std::string(ConfirmRegisterViewController::kHeaderPrefix) + kNewcomerShown);
    EXPECT_EQ(defaults->string("username"), kScenarioNewcomer);

    // The birth date goes only with the second check, and from there into the account.
    const auto checks = preCheckBodies();
    ASSERT_EQ(checks.size(), road.how.preChecks.size());
    EXPECT_FALSE(checks.front().contains("date_of_birth"));
    const bool withBirthDate = checks.size() > 1;
    if (withBirthDate) {
        EXPECT_EQ(checks.back().value("date_of_birth", ""), kBirthDate);
    }

    const auto signUps = transport->calls("SignUp");
    ASSERT_EQ(signUps.size(), 1u);
    const auto& signUp = signUps[0].body;
    EXPECT_EQ(signUp.value("Username", ""), kScenarioNewcomer);
    EXPECT_EQ(attribute(signUp, "phone_number"), std::string("+1") + kScenarioNewcomer);
    EXPECT_EQ(attribute(signUp, "given_name"), "Ada");
    EXPECT_EQ(attribute(signUp, "email"), "ada@example.com");
    EXPECT_EQ(attribute(signUp, "birthdate"),
              withBirthDate ? std::optional<std::string>(kBirthDate) : std::nullopt);
    const auto confirmations = transport->calls("ConfirmSignUp");
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].body.value("Username", ""), kScenarioNewcomer);

    const auto routing = stateRequests();
    ASSERT_EQ(routing.size(), 1u);
    EXPECT_EQ(routing[0].header("Authorization"), accounts->lastIdToken());
}

const std::vector<std::string> kCodeToLogin{"register_button_click",
                                            "register_unconfirm",
                                            "confirm_register_click",
                                            "confirm_register_success",
                                            "login",
                                            "user_authenticated"};

std::vector<std::string> then(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RegistrationRoadTest,
    ::testing::Values(
        RegistrationRoad{"eligibleAtOnce",
                         {false, {ScriptedResponse(200)}},
                         "onboarding",
                         "SurveyNavController",
                         then({"register_next_click", "register_precheck_successful"}, kCodeToLogin)},
        // Reads the terms first; the details alone do not find the person, the birth date does.
        RegistrationRoad{
            "eligibleWithBirthDate",
            {true, {ScriptedResponse::json(404, R"({"message":"no match"})"), ScriptedResponse(200)}},
            "none",
            "UserHomeNavController",
            then({"register_next_click", "register_precheck_failed", "register_dob_next_click",
                  "register_dob_successful"},
                 kCodeToLogin)}),
    [](const ::testing::TestParamInfo<RegistrationRoad>& info) { return std::string(info.param.name); });

// ---- Sign-in

// A returning user, signed out on a device that remembers them.
class ReturningUserTest : public SignInScenarioTest {
  protected:
    void choosePool() override {
        SignInScenarioTest::choosePool();
        rememberUser(kScenarioMember);
    }
};

// A device that remembers nobody: the welcome screen's sign-in still asks the pool, which has no
// session and asks for an interactive sign-in, so the sign-in screen comes up.
TEST_F(SignInScenarioTest, ANewDeviceReachesTheSignInScreenFromTheWelcomeScreen) {
    auto welcome = top<WelcomeViewController>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(uikit::UserInput::tap(welcome->loginButton()));
    EXPECT_NE(waitFor<SignInViewController>(), nullptr);
}

// The returning user mistypes the number, is told so, corrects it and signs in with the texted
// code. The login uses the password the code set, not the account's earlier one nor that of the
// first attempt.
TEST_F(ReturningUserTest, ACorrectedNumberSignsInWithTheTextedCodeAndRoutes) {
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("checkin")));

    auto firstTry = walkSignIn("5551239999", kScenarioCode);
    auto signIn = std::dynamic_pointer_cast<SignInViewController>(firstTry);
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(messageOn(*signIn), SignInViewController::kNotRegisteredMessage);
    EXPECT_FALSE(alertUp());

    auto end = signInFrom(signIn, kScenarioMember, kScenarioCode);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(settlesOn("CheckInNavController"))
        << "shown: " << shownStack() << ", message: " << messageOn(*end);
    EXPECT_FALSE(alertUp());
    // Cleared and typed again while still focused, the number comes without the country code.
    EXPECT_EQ(shownPhone, "(555) 123-0001");
    EXPECT_EQ(header, std::string(ConfirmSignInViewController::kHeaderPrefix) + shownPhone);
    EXPECT_EQ(defaults->string("username"), kScenarioMember);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"welcome_click_loggedout", "sign_in_click", "sign_in_failed",
                                        "sign_in_click", "sign_in_success", "confirm_login_click",
                                        "sign_in_success", "login", "user_authenticated"}));

    const auto codeRequests = transport->calls("ForgotPassword");
    ASSERT_EQ(codeRequests.size(), 2u);
    EXPECT_EQ(codeRequests[0].body.value("Username", ""), "5551239999");
    EXPECT_EQ(codeRequests[1].body.value("Username", ""), kScenarioMember);
    const auto newPassword = transport->calls("ConfirmForgotPassword").at(0).body.value("Password", "");
    EXPECT_EQ(newPassword, signIn->password());
    const auto logins = transport->calls("InitiateAuth");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].body.at("AuthParameters").value("PASSWORD", ""), newPassword);

    const auto routing = stateRequests();
    ASSERT_EQ(routing.size(), 1u);
    EXPECT_EQ(routing[0].header("Authorization"), accounts->lastIdToken());
}

// Two people on one installation: the first signs in, lands home and is signed out, by their own
// hand or because the pool refuses to refresh their session (its stored tokens damaged); the second
// signs in and goes where their own mobile state says (their onboarding survey), not where the first
// How the first person's session ends on the home screen, and the stack the app then shows.
struct Leaving {
    const char* name;
    std::function<void(UserHomeViewController&)> leave;
    const char* shownAfter;
};
void PrintTo(const Leaving& leaving, std::ostream* out) {
    *out << leaving.name;
}

class SecondPersonTest : public ReturningUserTest, public ::testing::WithParamInterface<Leaving> {};

// Two people on one installation: the first signs in, lands home and is signed out, by their own
// hand or because the pool refuses to refresh their session; the second signs in and goes where
// their own mobile state says (their onboarding survey), not where the first person's cached state
// would send them. Nothing the first person left stays for the second.
TEST_P(SecondPersonTest, FindsNothingOfTheFirstAndGetsTheirOwnSurvey) {
    constexpr const char* kSecond = "5551230002";
    accounts->add(kSecond, "their-password", true);
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("none")));
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("onboarding")));

    ASSERT_NE(walkSignIn(kScenarioMember, kScenarioCode), nullptr);
    ASSERT_TRUE(settlesOn("UserHomeNavController")) << "shown: " << shownStack();
    auto home = std::dynamic_pointer_cast<UserHomeViewController>(stack()->topViewController());
    ASSERT_NE(home, nullptr);
    // What the first person leaves besides what the road itself stored: the page hid its bar, the
    // chat was opened, the web application kept data.
    defaults->set("hidenav", true);
    defaults->set("chat", true);
    auto webData = home->webView()->configuration().websiteDataStore;
    webData->recordData("127.0.0.1", webkit::WKWebsiteDataStore::kLocalStorage);
    const char* const personKeys[] = {"mobilestate", "username", "hidenav", "chat", "RegisteredForIntercom"};
    for (const char* key : personKeys) ASSERT_TRUE(defaults->object(key)) << key;

    GetParam().leave(*home);
    ASSERT_TRUE(settlesOn(GetParam().shownAfter)) << "shown: " << shownStack();
    for (const char* key : personKeys) EXPECT_FALSE(defaults->object(key)) << key << " outlives the first person";
    EXPECT_TRUE(webData->dataRecords().empty());
    EXPECT_FALSE(chat::Messenger::shared()->calls().empty());
    EXPECT_EQ(chat::Messenger::shared()->calls().back(), "logout");

    auto signIn = top<SignInViewController>();
    auto end = signIn ? signInFrom(signIn, kSecond, kScenarioCode) : walkSignIn(kSecond, kScenarioCode);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(settlesOn("SurveyNavController")) << "shown: " << shownStack() << ", message: " << messageOn(*end);
    EXPECT_EQ(defaults->string("username"), kSecond);
    const auto routing = stateRequests();
    ASSERT_EQ(routing.size(), 2u) << "the second person's state comes from the backend";
    EXPECT_EQ(routing[1].header("Authorization"), accounts->lastIdToken());
}

INSTANTIATE_TEST_SUITE_P(
    Leavings, SecondPersonTest,
    ::testing::Values(
        Leaving{"signsOutAtHome", [](UserHomeViewController& home) { home.signOut(); }, "WelcomeNavController"},
        // Both stored tokens damaged: the pool refuses the refresh when the page next asks for a token,
        // and asks for a sign-in.
        Leaving{"losesTheSession",
                [](UserHomeViewController& home) {
                    userpool::SessionStore::forPath(userpool::SessionStore::defaultPath())
                        ->setSession(Config::CognitoIdentityUserPoolAppClientId(), kScenarioMember,
                                     {"damaged", "damaged", "damaged", std::chrono::system_clock::now()});
                    // The token the tab's page waits for comes only after a sign-in: the wait only
                    // has to end.
                    UserHomeServiceImpl::sharedInstance()->setTokenWaitForTesting(0.1);
                    ASSERT_TRUE(uikit::UserInput::selectTab(home.mainTabBar(), (*home.mainTabBar()->items())[0]));
                },
                "SignInNavController"}),
    [](const ::testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

// ---- Roads that end in a failure

enum class Walk { signIn, registration };

struct FailureRoad {
    const char* name;
    Walk walk;
    // Sign-in: the number typed and the code.
    const char* typed = "";
    const char* code = "";
    // Registration: how the person goes, the pool check's refusal, and an account this number left
    // unconfirmed on an earlier attempt.
    Registration how;
    const char* refusal = "";
    bool leftUnconfirmedBefore = false;
    // Where the person is left, and what that screen says.
    const char* scene;
    std::string message;
};
void PrintTo(const FailureRoad& road, std::ostream* out) {
    *out << road.name;
}

class FailureRoadTest : public SignInScenarioTest, public ::testing::WithParamInterface<FailureRoad> {
  protected:
    void choosePool() override {
        SignInScenarioTest::choosePool();
        if (GetParam().walk == Walk::signIn) rememberUser(kScenarioMember);
    }
};

// Every failure leaves the person on a screen that says what went wrong, with no progress alert in
// the way, and nothing more happens by itself.
TEST_P(FailureRoadTest, EndsWithItsMessageAndNoAlertLeftUp) {
    const auto& road = GetParam();
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("none")));
    if (*road.refusal) accounts->refuseSignUpsWith(road.refusal);
    if (road.leftUnconfirmedBefore) accounts->add(kScenarioNewcomer, "password-of-the-first-attempt", false);

    auto end = road.walk == Walk::signIn ? walkSignIn(road.typed, road.code)
                                         : walkRegistration(road.how, kScenarioNewcomer, kScenarioCode);
    ASSERT_NE(end, nullptr) << "the road never came to rest";
    idle();
    EXPECT_EQ(top<uikit::UIViewController>(), end);
    EXPECT_EQ(end->sceneIdentifier(), road.scene);
    EXPECT_EQ(messageOn(*end), road.message);
    EXPECT_FALSE(alertUp(/*progressOnly=*/true));
    EXPECT_TRUE(stateRequests().empty());
    EXPECT_FALSE(defaults->string("username"));
}

FailureRoad signInFails(const char* name, const char* typed, const char* code, const char* scene,
                        std::string message) {
    return {.name = name,
            .walk = Walk::signIn,
            .typed = typed,
            .code = code,
            .scene = scene,
            .message = std::move(message)};
}
FailureRoad registrationFails(const char* name, Registration how, const char* refusal,
                              bool leftUnconfirmedBefore, const char* scene, std::string message) {
    return {.name = name,
            .walk = Walk::registration,
            .how = std::move(how),
            .refusal = refusal,
            .leftUnconfirmedBefore = leftUnconfirmedBefore,
            .scene = scene,
            .message = std::move(message)};
}

const ScriptedResponse kRefused = ScriptedResponse::json(403, R"({"message":"not eligible"})");
const Registration kOnFirstCheck{false, {ScriptedResponse(200)}};
const Registration kWithBirthDate{false, {ScriptedResponse::json(404, "{}"), ScriptedResponse(200)}};

INSTANTIATE_TEST_SUITE_P(
    Roads, FailureRoadTest,
    ::testing::Values(
        signInFails("unknownNumber", "5559870000", kScenarioCode, "SignInViewController",
                    SignInViewController::kNotRegisteredMessage),
        signInFails("wrongCode", kScenarioMember, "000000", "ConfirmSignInViewController",
                    ConfirmSignInViewController::kConfirmFailedMessage),
        registrationFails("ineligiblePerson", {false, {kRefused, kRefused}}, "", false,
                          "VerifyDOBViewController", VerifyDOBViewController::kNotAvailableMessage),
        registrationFails("registeredAndConfirmed", kWithBirthDate, "ALREADY_REGISTERED_CONFIRMED", false,
                          "VerifyPhoneViewController", RegisterServiceImpl::kAlreadyRegisteredMessage),
        registrationFails("notProvisioned", kWithBirthDate, "USER_NOT_FOUND", false,
                          "VerifyPhoneViewController", RegisterServiceImpl::kNotProvisionedMessage),
        registrationFails("refusedForAnotherReason", kOnFirstCheck, "SOMETHING_NEW", false,
                          "VerifyPhoneViewController", RegisterServiceImpl::kRegistrationFailedMessage),
        // The code confirms the account of the earlier attempt, which keeps that attempt's password:
        // the login with the password generated this time is refused.
        registrationFails("registeredButNotConfirmed", kOnFirstCheck, "ALREADY_REGISTERED_UNCONFIRMED", true,
                          "ConfirmRegisterViewController",
                          ConfirmRegisterViewController::kLoginFailedMessage),
        // The check gets no answer: the person stays on the form, told to try again, not sent on
        // towards HR as if refused.
        registrationFails("backendDown", {false, {ScriptedResponse::reset()}}, "", false,
                          "CreateAccountViewController", kServiceUnreachableMessage)),
    [](const ::testing::TestParamInfo<FailureRoad>& info) { return std::string(info.param.name); });

}  // namespace
