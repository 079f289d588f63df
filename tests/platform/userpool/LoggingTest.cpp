/*
 * Runs one user through sign-up, confirmation, password reset, a refused and an accepted sign-in,
 * a token refresh, a details request and sign-out, and captures stderr the whole time. The
 * transport's scripts decide which steps succeed, so both good and bad outcomes reach the log. The
 * captured text is then searched twice: for operation and error names that have to be there, and
 * for passwords, codes and tokens that must not be.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/userpool/UserPoolFixture.h"

namespace {

using userpooltest::await;
using userpooltest::awaitError;
using userpooltest::FakeTransport;

class LoggingTest : public userpooltest::UserPoolTest {
  public:
    userpool::LogLevel logLevel() const override { return userpool::LogLevel::Verbose; }
};

// At the most talkative level the log names operations and outcomes, and never a password, a code
// or a token — on success and on failure alike.
TEST_F(LoggingTest, VerboseLogCarriesNoSecrets) {
    const std::string signUpPassword = "Sign-Up-Secret-71";
    const std::string newPassword = "Reset-Secret-93";
    const std::string goodCode = "code-584213";
    const std::string badCode = "code-000917";
    // InitiateAuth gets no script in this test, so the sign-ins below depend on this entry: the
    // reset password is accepted and "Wrong-Secret-55" is refused.
    passwords["5551230001"] = newPassword;
    transport->on("SignUp", [](const nlohmann::json&) {
        return FakeTransport::ok({{"UserConfirmed", false}});
    });
    transport->on("ConfirmSignUp", [&](const nlohmann::json& body) {
        return body["ConfirmationCode"] == goodCode
                   ? FakeTransport::ok()
                   : FakeTransport::failure(400, "CodeMismatchException",
                                            "Invalid verification code provided");
    });
    transport->on("ForgotPassword", [](const nlohmann::json&) {
        return FakeTransport::ok({{"CodeDeliveryDetails", {{"Destination", "+*******0001"}}}});
    });
    transport->on("ConfirmForgotPassword", [](const nlohmann::json&) { return FakeTransport::ok(); });
    transport->on("GetUser", [](const nlohmann::json&) {
        return FakeTransport::ok({{"Username", "5551230001"}});
    });
    transport->on("RevokeToken", [](const nlohmann::json&) { return FakeTransport::ok(); });

    testing::internal::CaptureStderr();
    auto user = pool->getUser("5551230001");
    await(pool->signUp("5551230001", signUpPassword,
                       std::vector<userpool::AttributeType>{{"email", "a@example.test"}}, std::nullopt));
    awaitError(user->confirmSignUp(badCode, true));
    await(user->confirmSignUp(goodCode, true));
    await(user->forgotPassword());
    await(user->confirmForgotPassword(goodCode, newPassword));
    awaitError(user->getSession("5551230001", "Wrong-Secret-55", std::nullopt));
    auto session = await(user->getSession("5551230001", newPassword, std::nullopt));
    // Sessions here last one hour, so two hours later the stored ID token has expired and token()
    // has to refresh. That puts a second ID token in play, which must stay out of the log too.
    advance(std::chrono::hours(2));
    auto refreshed = await(pool->token());
    await(user->getDetails());
    user->signOut();
    ASSERT_TRUE(transport->waitForCompletions("RevokeToken", 1));  // the revocation's outcome is logged
    const std::string log = testing::internal::GetCapturedStderr();

    // Both values are dereferenced in the list of secrets, so the test has to stop here if either
    // is empty.
    ASSERT_TRUE(session && refreshed);
    // An empty log would pass the search for secrets, so this first proves that logging took
    // place, including the refused code.
    for (const auto& operation :
         {"SignUp", "ConfirmSignUp", "CodeMismatchException", "InitiateAuth", "GetUser", "RevokeToken"}) {
        EXPECT_NE(log.find(operation), std::string::npos) << operation << " is not in the log:\n" << log;
    }
    const std::vector<std::string> secrets{signUpPassword,
                                           newPassword,
                                           goodCode,
                                           badCode,
                                           "Wrong-Secret-55",
                                           session->idToken,
                                           session->accessToken,
                                           *session->refreshToken,
                                           *refreshed};
    for (const auto& secret : secrets) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log:\n" << log;
    }
}

}  // namespace
