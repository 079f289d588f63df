// The sign-up and passwordless sign-in roads through the identity services' public interfaces,
// against the local user-pool emulator, with the backend played by a test server.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/RegisterResponse.h"
#include "core/User.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmRegisterServiceImpl.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/LoginServiceImpl.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/SignInServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "identity/FakeAWSCognito.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/UserPool.h"
#include "support/CognitoLocal.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using identitytest::eventually;
using testsupport::CognitoLocal;
using testsupport::ScriptedResponse;

// Records every outcome a screen would receive, from whichever thread it arrives on.
class Screen : public AlertDelegate,
               public SignInDelegate,
               public ConfirmSignInDelegate,
               public LoginDelegate,
               public RegisterPreCheckDelegate,
               public RegistrationDelegate,
               public ConfirmRegistrationDelegate {
public:
    // Each override turns its callback into a short event name, and the tests wait on those names.
    // Renaming one here means changing the matching waitFor calls.
    void showAlert() override { add("showAlert"); }
    void handleSignInResponse(std::shared_ptr<RegisterResponse> r) override { add("signIn", r); }
    void handleConfirmSignIn(std::shared_ptr<RegisterResponse> r) override { add("confirmSignIn", r); }
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> r) override { add("resend", r); }
    bool providesHandleLoginComplete() const override { return true; }
    void handleLoginComplete(std::shared_ptr<RegisterResponse> r) override { add("login", r); }
    void handleRegistrationPreCheck() override { add("preCheck"); }
    void handleRegistrationPreCheckError() override { add("preCheckError"); }
    void handleAlreadyRegisteredUnConfirmedUser() override { add("alreadyUnconfirmed"); }
    void handleRegistrationError(const std::string& title, const std::string& message) override {
        // The message becomes part of the event name, so a test can wait for one particular error.
        // The title is not recorded.
        add("registrationError:" + message);
    }
    void handleUnConfirmedUser() override { add("unconfirmed"); }
    void handleConfirmedUser() override { add("confirmed"); }
    void handleConfirmRegistration(std::shared_ptr<RegisterResponse> r) override { add("confirmRegistration", r); }

    // The response stays null for callbacks that carry none, such as "unconfirmed" or "preCheck".
    struct Event {
        std::string name;
        std::shared_ptr<RegisterResponse> response;
    };
    // The first event of that name, once it has arrived.
    std::optional<Event> waitFor(const std::string& name, double seconds = 60.0) {
        std::optional<Event> found;
        eventually(
            [&] {
                // The lock is taken afresh on each poll and released between polls, so a callback
                // on another thread can add its event while this one waits.
                std::lock_guard lock(mutex_);
                for (const auto& e : events_) {
                    // Matching is by prefix, anchored at position 0: "unconfirmed" does not match
                    // "alreadyUnconfirmed", while "registrationError:" would match an error with
                    // any message.
                    if (e.name.rfind(name, 0) == 0) found = e;
                }
                return found.has_value();
            },
            seconds);
        return found;
    }

private:
    void add(std::string name, std::shared_ptr<RegisterResponse> r = nullptr) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(name), std::move(r)});
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// A timed-out wait, a null response and a response without a status all come back as PENDING. A
// test that compares the result with SUCCESS or ERROR then fails cleanly instead of dereferencing
// nothing.
Status statusOf(const std::optional<Screen::Event>& e) {
    return e && e->response && e->response->status ? *e->response->status : Status::PENDING;
}

class IdentityRoadsTest : public testsupport::MainQueueTest {
protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        // Skipping here returns from SetUp and the test body is not run, but gtest still calls
        // TearDown. TearDown must therefore not touch local, which is still null in that case.
        if (!CognitoLocal::executable()) GTEST_SKIP() << CognitoLocal::notInstalledReason();
        CognitoLocal::Options options;
        // The services' generated passwords are ten letters and digits.
        options.passwordPolicy = nlohmann::json{{"MinimumLength", 8},       {"RequireUppercase", false},
                                                {"RequireLowercase", false}, {"RequireNumbers", false},
                                                {"RequireSymbols", false}};
        // The emulator calls its triggers over HTTP at this address, so the lambda server has to
        // be listening before the options are built.
        options.lambdaEndpoint = lambda.baseURL();
        // The function name on the right is the one that appears in the invocation path scripted
        // by allowSignUps and rejectSignUpsWith; the three must agree.
        options.triggerFunctions = {{"PreSignUp", "PreSignUp"}};
        local = std::make_unique<CognitoLocal>(options);
        allowSignUps();

        // Defaults held in memory keep the values the services store during a test out of the
        // machine's persistent settings.
        foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
        foundation::URLSession::setConnectToForTesting({"127.0.0.1:8480:127.0.0.1:" + std::to_string(backend.port())});
        // What the launch does before any service exists.
        userpool::ServiceConfiguration configuration("us-west-2", userpool::LogLevel::Error);
        // Without this override the pool client would address the real regional service instead of
        // the emulator.
        configuration.setEndpoint(local->endpoint());
        userpool::UserPool::registerPool(configuration, {local->clientId(), local->userPoolId()},
                                         Config::AWSCognitoUserPoolsSignInProviderKey());
    }
    void TearDown() override {
        // The redirect is process-wide and names the port of this fixture's own server, so it is
        // cleared before that server goes away.
        foundation::URLSession::setConnectToForTesting({});
        MainQueueTest::TearDown();
    }

    void allowSignUps() {
        // The earlier script is dropped first, so an acceptance set here does not compete with a
        // rejection set before it.
        lambda.reset();
        lambda.respond("POST", "/2015-03-31/functions/PreSignUp/invocations",
                       ScriptedResponse::json(200, R"({"response":{}})"));
    }
    void rejectSignUpsWith(const std::string& errorMessage) {
        lambda.reset();
        // A failing function still answers its invocation with HTTP 200. The X-Amz-Function-Error
        // header marks the failure, and errorMessage in the body carries the text the pool passes
        // on.
        lambda.respond("POST", "/2015-03-31/functions/PreSignUp/invocations",
                       ScriptedResponse(200, {{"Content-Type", "application/json"}, {"X-Amz-Function-Error", "Unhandled"}},
                                        nlohmann::json{{"errorMessage", errorMessage}}.dump()));
    }

    // The registration screens' road up to the sign-up outcome.
    std::shared_ptr<User> registerPerson(const std::shared_ptr<Screen>& self, const std::string& phone) {
        // The service is one shared instance that outlives a single call, so each registration
        // hooks up its own screen before starting anything.
        auto service = RegisterServiceImpl::sharedInstance();
        service->registerAlert(self);
        service->registerDelegate(self);
        service->registerPreCheckDelegate(self);
        service->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
        service->setDeviceToken("a1b2c3d4");
        auto user = std::make_shared<User>("Ada", "Lovelace", "1234", "ada@example.test");
        service->validatePII(user);
        // The backend must already have a script for the precheck path, or this wait runs out.
        // runUntil does the waiting and keeps the main queue turning; waitFor with 0 seconds only
        // looks at what has been recorded so far.
        EXPECT_TRUE(queue().runUntil([&] { return self->waitFor("preCheck", 0).has_value(); }, 60.0));
        user->birthdate = "1990-12-10";
        // The phone doubles as the username, which is why the tests later compare getUserName()
        // with the phone.
        user->username = phone;
        user->phone = phone;
        service->generatePassword(user);
        // This starts the sign-up and the function returns without waiting for its outcome.
        // Callers wait on the screen for "unconfirmed", "alreadyUnconfirmed" or a registration
        // error before relying on the returned user's password.
        service->validatePhone(user);
        return user;
    }

    // Members are destroyed in reverse order, so the emulator goes first and the two servers it
    // and the services talk to outlive it.
    testsupport::TestHttpServer backend;
    testsupport::TestHttpServer lambda;
    std::unique_ptr<CognitoLocal> local;
};

TEST_F(IdentityRoadsTest, RegistrationThenPasswordlessSignInReachTheClaims) {
    backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, "{}"));
    const std::string phone = "5551234567";

    auto screen = std::make_shared<Screen>();
    auto user = registerPerson(screen, phone);
    EXPECT_TRUE(screen->waitFor("unconfirmed"));
    // An assertion rather than an expectation, because the password is dereferenced from here on.
    ASSERT_TRUE(user->password);
    EXPECT_EQ(user->password->size(), 10u);

    auto confirm = ConfirmRegisterServiceImpl::sharedInstance();
    confirm->registerAlert(screen);
    confirm->registerDelegate(screen);
    confirm->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirm->setCredential(phone, *user->password, "(555) 123-4567");
    confirm->confirm(CognitoLocal::kCode);
    EXPECT_EQ(statusOf(screen->waitFor("confirmRegistration")), Status::SUCCESS);

    auto login = LoginServiceImpl::sharedInstance();
    // postRegistrationLogin reports to this delegate, which is registered separately from the one
    // login() uses further down.
    login->registerPostRegistrationLoginDelegate(screen);
    login->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    login->postRegistrationLogin(phone, *user->password);
    EXPECT_EQ(statusOf(screen->waitFor("login")), Status::SUCCESS);
    EXPECT_EQ(AWSCognitoHandler::sharedInstance()->getUserName(), phone);

    // The backend sets these on the account; the token carries them from then on.
    local->adminUpdateUserAttributes(phone,
                                     {{"custom:guid", "guid-42"}, {"custom:company", "acme"}, {"custom:fetchState", "1"}});

    // Sign out, then come back by SMS code alone.
    auto home = UserHomeServiceImpl::sharedInstance();
    home->signOut();
    EXPECT_FALSE(AWSCognitoHandler::sharedInstance()->isUserSignedIn());

    // A fresh screen is needed because the first one already holds a "login" event, which would
    // satisfy the later wait before the second login had finished.
    auto signInScreen = std::make_shared<Screen>();
    auto signIn = SignInServiceImpl::sharedInstance();
    signIn->registerAlert(signInScreen);
    signIn->registerDelegate(signInScreen);
    signIn->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    // The registration password plays no part in this half. This newly generated one goes to the
    // confirm step together with the code, and the final login uses what that step hands back.
    const std::string password = signIn->generatePassword();
    signIn->initiateSignIn(phone);
    EXPECT_EQ(statusOf(signInScreen->waitFor("signIn")), Status::SUCCESS);

    auto confirmSignIn = ConfirmSignInServiceImpl::sharedInstance();
    confirmSignIn->registerAlert(signInScreen);
    confirmSignIn->registerDelegate(signInScreen);
    confirmSignIn->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirmSignIn->setCredential(phone, password, "(555) 123-4567");
    confirmSignIn->confirm(CognitoLocal::kCode);
    EXPECT_EQ(statusOf(signInScreen->waitFor("confirmSignIn")), Status::SUCCESS);

    // The shared login service still has its authentication delegate from the first login; only
    // the screen for login() is new.
    login->registerDelegate(signInScreen);
    login->login(confirmSignIn->getUserName(), confirmSignIn->getPassword());
    EXPECT_EQ(statusOf(signInScreen->waitFor("login")), Status::SUCCESS);
    EXPECT_TRUE(AWSCognitoHandler::sharedInstance()->isUserSignedIn());

    const auto token = home->getIDToken();
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->empty());
    // These values were put on the account after the first login, so finding them here shows that
    // they came with the second sign-in.
    EXPECT_EQ(home->getFetchState(), "1");
    EXPECT_EQ(home->getGuid(), "guid-42");
    EXPECT_EQ(home->getCompany(), "acme");
    EXPECT_EQ(home->getUserName(), phone);
}

// A person who backed out of the code screen registers again with the same phone: a new code goes
// out, it confirms, and the sign-in that follows works; registering once more is refused as an
// existing account.
TEST_F(IdentityRoadsTest, RegisteringAgainWithAnUnconfirmedPhoneSendsANewCodeAndSignsIn) {
    backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, "{}"));
    const std::string phone = "5552223333";
    // Counts the delivery notices in everything the emulator has printed so far. The total only
    // grows, so the test compares it with an earlier count, for example 1 before and 2 after.
    auto deliveries = [&] {
        const auto output = local->output();
        std::size_t count = 0;
        for (auto at = output.find("Confirmation Code Delivery"); at != std::string::npos;
             at = output.find("Confirmation Code Delivery", at + 1))
            ++count;
        return count;
    };

    auto first = std::make_shared<Screen>();
    const auto firstRecord = registerPerson(first, phone);
    ASSERT_TRUE(first->waitFor("unconfirmed"));
    const auto codesSent = deliveries();

    auto again = std::make_shared<Screen>();
    const auto record = registerPerson(again, phone);
    ASSERT_TRUE(again->waitFor("alreadyUnconfirmed")) << local->output();
    // Polled because the emulator's output may arrive later than the delegate call.
    EXPECT_TRUE(eventually([&] { return deliveries() == codesSent + 1; })) << "a new code went out";
    // The second record is a new User that went through generatePassword itself, yet it must end
    // up with the first password, since that is the one the pool knows for this account.
    EXPECT_EQ(record->password, firstRecord->password) << "the pool's password, for the sign-in";

    auto confirm = ConfirmRegisterServiceImpl::sharedInstance();
    confirm->registerAlert(again);
    confirm->registerDelegate(again);
    confirm->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirm->setCredential(phone, record->password.value_or(""), "(555) 222-3333");
    confirm->confirm(CognitoLocal::kCode);
    EXPECT_EQ(statusOf(again->waitFor("confirmRegistration")), Status::SUCCESS);
    auto login = LoginServiceImpl::sharedInstance();
    login->registerPostRegistrationLoginDelegate(again);
    login->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    login->postRegistrationLogin(phone, record->password.value_or(""));
    EXPECT_EQ(statusOf(again->waitFor("login")), Status::SUCCESS);

    auto confirmed = std::make_shared<Screen>();
    // The sign-up trigger still accepts everyone at this point, so the refusal comes from the
    // account already being confirmed and not from a scripted rejection.
    registerPerson(confirmed, phone);
    EXPECT_TRUE(confirmed->waitFor(std::string("registrationError:") + RegisterServiceImpl::kAlreadyRegisteredMessage));
}

TEST_F(IdentityRoadsTest, AWrongCodeAndAnUnknownUserReachTheScreensAsFailures) {
    backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, "{}"));
    const std::string phone = "5559876543";
    auto registration = std::make_shared<Screen>();
    auto user = registerPerson(registration, phone);
    ASSERT_TRUE(registration->waitFor("unconfirmed"));

    auto screen = std::make_shared<Screen>();
    auto confirm = ConfirmRegisterServiceImpl::sharedInstance();
    confirm->registerAlert(screen);
    confirm->registerDelegate(screen);
    confirm->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirm->setCredential(phone, *user->password, "");
    confirm->confirm("000000");
    auto wrong = screen->waitFor("confirmRegistration");
    // ERROR can only come from a response that exists, since statusOf gives PENDING otherwise. The
    // assertion therefore also guards the dereference on the next line.
    ASSERT_EQ(statusOf(wrong), Status::ERROR);
    EXPECT_EQ(wrong->response->exception, "CodeMismatchException");

    auto signIn = SignInServiceImpl::sharedInstance();
    signIn->registerAlert(screen);
    signIn->registerDelegate(screen);
    signIn->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    // This number is not registered in this test, so the pool has no such user.
    signIn->initiateSignIn("5550000000");
    auto unknown = screen->waitFor("signIn");
    ASSERT_EQ(statusOf(unknown), Status::ERROR);
    EXPECT_EQ(unknown->response->exception, "UserNotFoundException");
}

TEST_F(IdentityRoadsTest, PreSignUpRejectionsReachTheirOwnDelegateCalls) {
    backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, "{}"));
    struct Case {
        std::string lambdaMessage;
        std::string event;
    };
    // The first three texts each have an outcome of their own; the last is one the service does
    // not recognise and shows the general failure message.
    const std::vector<Case> cases = {
        {"ALREADY_REGISTERED_UNCONFIRMED", "alreadyUnconfirmed"},
        {"ALREADY_REGISTERED_CONFIRMED", std::string("registrationError:") + RegisterServiceImpl::kAlreadyRegisteredMessage},
        {"USER_NOT_FOUND", std::string("registrationError:") + RegisterServiceImpl::kNotProvisionedMessage},
        {"SOMETHING_ELSE", std::string("registrationError:") + RegisterServiceImpl::kRegistrationFailedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lambdaMessage);
        rejectSignUpsWith(c.lambdaMessage);
        // Three of the cases end in a registration error, so each gets its own screen and cannot
        // be satisfied by an event from the case before.
        auto screen = std::make_shared<Screen>();
        // The same phone serves for all the cases because a sign-up rejected by this trigger
        // creates no account.
        registerPerson(screen, "5552223333");
        EXPECT_TRUE(screen->waitFor(c.event));
    }
}

}  // namespace
