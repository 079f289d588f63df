/*
 * Runs the user pool client against a local emulator process over HTTP, from sign-up to sign-out,
 * and checks both the results and the service errors that come back. The fixture starts an
 * emulator for each test, registers a pool that points at it, and gives the client a clock that
 * can be moved ahead of real time. Requests return tasks, and the two await helpers block on them
 * and turn an unexpected outcome into a test failure. A derived fixture adds a small HTTP server
 * that plays the sign-up trigger. Where the emulator is not installed, the tests are skipped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/userpool/ServiceError.h"
#include "platform/userpool/SessionToken.h"
#include "platform/userpool/User.h"
#include "platform/userpool/UserPool.h"
#include "support/CognitoLocal.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CognitoLocal;
using userpool::AttributeType;

// Failures here are recorded without stopping the test, and the caller then gets an empty
// optional. Callers that go on to use the result therefore assert on it first.
template <typename T>
std::optional<T> await(const userpool::Task<T>& task) {
    EXPECT_TRUE(task.waitFor(60)) << "the request did not complete";
    if (auto error = task.error()) ADD_FAILURE() << "the request failed: " << error->userInfo.dump();
    return task.result();
}

// Gives the error's "__type" as JSON, not as a string, so that a success or a missing type comes
// back as null and simply compares unequal to the expected name.
template <typename T>
nlohmann::json awaitErrorType(const userpool::Task<T>& task) {
    EXPECT_TRUE(task.waitFor(60)) << "the request did not complete";
    auto error = task.error();
    EXPECT_TRUE(error) << "the request succeeded";
    if (!error) return nullptr;
    EXPECT_EQ(error->domain, userpool::kServiceErrorDomain);
    EXPECT_TRUE(error->userInfo.contains("message"));
    return error->userInfo.value("__type", nlohmann::json());
}

// A password the pool's default policy accepts, different on every run.
std::string generatedPassword() {
    // Three fixed characters, eight random digits and three fixed characters make 14 in all, for
    // example Qm-12345678aZ!, so upper case, lower case, digits and symbols are present whatever
    // the digits turn out to be.
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string password = "Qm-";
    for (int i = 0; i < 8; ++i) password += static_cast<char>('0' + digit(device));
    return password + "aZ!";
}

class CognitoLocalTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        // The skip returns from SetUp and the test body does not run, so `local` and `pool` stay
        // null only where nothing uses them.
        if (!CognitoLocal::executable()) GTEST_SKIP() << CognitoLocal::notInstalledReason();
        // options() is virtual and is called here, not in a constructor, so a derived fixture's
        // override and its members are ready by now.
        local = std::make_unique<CognitoLocal>(options());
        userpool::ServiceConfiguration configuration("local", userpool::LogLevel::Error);
        configuration.setEndpoint(local->endpoint());
        // The clock function holds its own reference to the offset, so it stays valid even if it
        // is called after the fixture has gone.
        configuration.setClock(
            [offset = offset_] { return std::chrono::system_clock::now() + offset->load() * 1s; });
        userpool::UserPool::registerPool(configuration, {local->clientId(), local->userPoolId()}, "Pool");
        pool = userpool::UserPool::pool("Pool");
    }

    // The emulator's start settings; a derived fixture overrides this to change them before the
    // process starts.
    virtual CognitoLocal::Options options() { return {}; }

    // Signs up a user and expects it to be unconfirmed. `username` must be a ten-digit number,
    // because the phone number is made by putting +1 in front: 5551234567 becomes +15551234567.
    // The first test later expects its code to go to that number.
    void signUp(const std::string& username, const std::string& password) {
        auto signUp = await(pool->signUp(username, password,
                                         std::vector<AttributeType>{{"given_name", "Ada"},
                                                                    {"family_name", "Lovelace"},
                                                                    {"birthdate", "1990-12-10"},
                                                                    {"custom:ssn", "1234"},
                                                                    {"email", "ada@example.test"},
                                                                    {"phone_number", "+1" + username},
                                                                    {"custom:referringGuid", "ref-guid-1"},
                                                                    {"custom:device_push_id", "a1b2c3"}},
                                         std::nullopt));
        // A failed assertion leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(signUp && signUp->user);
        EXPECT_FALSE(signUp->userConfirmed);
        EXPECT_EQ(signUp->user->confirmedStatus(), userpool::UserStatus::Unconfirmed);
    }

    // Moves the client's clock (the emulator keeps its own).
    void advanceClientClock(std::chrono::seconds seconds) { *offset_ += seconds.count(); }

    std::unique_ptr<CognitoLocal> local;
    std::shared_ptr<userpool::UserPool> pool;

  private:
    std::shared_ptr<std::atomic<std::int64_t>> offset_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

// One user's whole life in a single test, because each step needs the state left by the one
// before: confirmation before the password reset, the reset before signing in with the new
// password, and a session before tokens, details and sign-out.
TEST_F(CognitoLocalTest, SignUpConfirmResetPasswordAndSignIn) {
    const std::string username = "5551234567";
    signUp(username, "Initial-Pass-1!");
    auto user = pool->getUser(username);
    // A new code for the unconfirmed user goes where the sign-up's went, and confirms.
    auto resent = await(user->resendConfirmationCode());
    ASSERT_TRUE(resent && resent->codeDeliveryDetails);
    EXPECT_EQ(resent->codeDeliveryDetails->destination, "+1" + username);
    EXPECT_EQ(resent->codeDeliveryDetails->deliveryMedium, "SMS");
    await(user->confirmSignUp(CognitoLocal::kCode, true));
    EXPECT_EQ(user->confirmedStatus(), userpool::UserStatus::Confirmed);

    auto forgot = await(user->forgotPassword());
    ASSERT_TRUE(forgot && forgot->codeDeliveryDetails);
    EXPECT_TRUE(forgot->codeDeliveryDetails->destination);
    const auto password = generatedPassword();
    await(user->confirmForgotPassword(CognitoLocal::kCode, password));
    // These attributes are set before the sign-in because the ID token is issued then, and its
    // claims are checked against them below.
    local->adminUpdateUserAttributes(
        username, {{"custom:guid", "guid-42"}, {"custom:company", "acme"}, {"custom:fetchState", "1"}});

    auto session = await(user->getSession(username, password, std::nullopt));
    ASSERT_TRUE(session && session->refreshToken);
    EXPECT_TRUE(user->isSignedIn());
    ASSERT_NE(pool->currentUser(), nullptr);
    EXPECT_EQ(pool->currentUser()->username(), username);

    auto token = await(pool->token());
    EXPECT_EQ(token, session->idToken) << "a valid token is served from the store";
    auto claims = userpool::SessionToken::claims(token.value_or(""));
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["cognito:username"], username);
    EXPECT_EQ((*claims)["custom:guid"], "guid-42");
    EXPECT_EQ((*claims)["custom:company"], "acme");
    EXPECT_EQ((*claims)["custom:fetchState"], "1");

    auto details = await(user->getDetails());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->username, username);
    // The first attribute with the name decides; a name that is absent counts as a mismatch.
    auto has = [&](const std::string& name, const std::string& value) {
        for (const auto& attribute : details->userAttributes) {
            if (attribute.name == name) return attribute.value == value;
        }
        return false;
    };
    EXPECT_TRUE(has("email", "ada@example.test"));
    EXPECT_TRUE(has("custom:ssn", "1234"));
    EXPECT_TRUE(has("custom:guid", "guid-42"));

    // Once the ID token has lapsed, the stored refresh token gets a new one.
    advanceClientClock(2h);
    auto refreshed = await(pool->token());
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(userpool::SessionToken::claims(*refreshed));

    // Signing out forgets the session here and revokes the refresh token at the pool.
    user->signOut();
    EXPECT_FALSE(user->isSignedIn());
    // The request goes straight to the emulator with the token kept in `session`, since the client
    // has already dropped its own copy and could not show whether the pool still accepts it.
    nlohmann::json refresh = {{"AuthFlow", "REFRESH_TOKEN_AUTH"},
                              {"ClientId", local->clientId()},
                              {"AuthParameters", {{"REFRESH_TOKEN", *session->refreshToken}}}};
    // The revocation may reach the emulator after signOut() has returned, so the refresh is
    // repeated every 50 ms while it is still answered with 200, for at most 60 seconds.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    CognitoLocal::Answer answer;
    do {
        answer = local->call("InitiateAuth", refresh);
        if (answer.status != 200) break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body.value("__type", ""), "NotAuthorizedException");
}

// The emulator's error answers reach the caller with the service's error type.
TEST_F(CognitoLocalTest, FailuresCarryTheServiceErrorType) {
    const std::string username = "5557654321";
    signUp(username, "Initial-Pass-1!");
    auto known = pool->getUser(username);
    // getUser() hands out a user object for a name nobody signed up; the lack of an account shows
    // only when a request is made.
    auto unknown = pool->getUser("5550000000");

    // The wrong code has to be tried before the right one, while the user is still unconfirmed.
    EXPECT_EQ(awaitErrorType(known->confirmSignUp("000000", true)), "CodeMismatchException");
    await(known->confirmSignUp(CognitoLocal::kCode, true));
    // Starts a reset, so that the wrong code on the next line is compared with a pending one.
    await(known->forgotPassword());
    EXPECT_EQ(awaitErrorType(known->confirmForgotPassword("000000", generatedPassword())),
              "CodeMismatchException");
    EXPECT_EQ(awaitErrorType(unknown->forgotPassword()), "UserNotFoundException");
    EXPECT_EQ(awaitErrorType(known->getSession(username, "Wrong-Pass-1!", std::nullopt)),
              "InvalidPasswordException");
    EXPECT_EQ(awaitErrorType(known->resendConfirmationCode()), "InvalidParameterException")
        << "a confirmed user gets no new sign-up code";
    EXPECT_EQ(awaitErrorType(unknown->resendConfirmationCode()), "UserNotFoundException");
    // Neither the failed sign-in nor the other calls left a session behind.
    EXPECT_FALSE(known->isSignedIn());
}

// The emulator calls a PreSignUp trigger at the Lambda endpoint it is given; a rejection reaches the
// caller as UserLambdaValidationException with the trigger's message in it.
class CognitoLocalTriggerTest : public CognitoLocalTest {
  protected:
    // Maps the trigger to a function named PreSignUp; that name becomes part of the path the
    // emulator posts to, which the test scripts below.
    CognitoLocal::Options options() override {
        CognitoLocal::Options options;
        options.lambdaEndpoint = lambda.baseURL();
        options.triggerFunctions = {{"PreSignUp", "PreSignUp"}};
        return options;
    }

    // Being a member, the server exists before SetUp() runs, so options() can already ask for its
    // address.
    testsupport::TestHttpServer lambda;
};

TEST_F(CognitoLocalTriggerTest, APreSignUpRejectionReachesTheCaller) {
    // Lambda reports a function that threw with status 200 and the X-Amz-Function-Error header, so
    // it is the header that makes this answer a rejection. It has to be scripted before the
    // sign-up sets off the call.
    lambda.respond("POST", "/2015-03-31/functions/PreSignUp/invocations",
                   testsupport::ScriptedResponse(
                       200, {{"Content-Type", "application/json"}, {"X-Amz-Function-Error", "Unhandled"}},
                       R"({"errorMessage":"USER_NOT_FOUND"})"));
    auto task = pool->signUp("5551112222", "Initial-Pass-1!",
                             std::vector<AttributeType>{{"email", "x@example.test"}}, std::nullopt);
    EXPECT_EQ(awaitErrorType(task), "UserLambdaValidationException");
    auto message = task.error().value_or(foundation::Error{}).userInfo.value("message", "");
    EXPECT_NE(message.find("USER_NOT_FOUND"), std::string::npos) << message;
    // A single invocation shows that the rejected sign-up was not tried again.
    EXPECT_EQ(lambda.requestCount(), 1u);
}

}  // namespace
