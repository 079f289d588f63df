// A registration and a sign-in walked through the screens, from the launch, against the local
// user-pool emulator; the backend is played by the test server and the pool's pre-sign-up check by a
// second one.

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/Transport.h"
#include "platform/userpool/URLSessionTransport.h"
#include "shell/ShellLaunch.h"
#include "signin/SignInRoadsFixture.h"
#include "support/CognitoLocal.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;
using testsupport::CognitoLocal;
using testsupport::ScriptedResponse;

constexpr const char* kPhone = "5557654321";

std::string stateAnswer(const std::string& type) {
    return json{{"survey", {{"type", type}, {"questionIds", json::array({"q1"})}}}}.dump();
}

// The launch registers the pool under the application's own app client id, and the emulator knows
// only the client it created for this test. This transport carries the application's requests over
// the application's own transport, naming the emulator's client instead.
class EmulatorClientTransport : public userpool::Transport {
  public:
    explicit EmulatorClientTransport(std::string clientId) : clientId_(std::move(clientId)) {}

    void send(Request request, Completion completion) override {
        auto body = json::parse(request.body, nullptr, false);
        if (body.is_object() && body.contains("ClientId")) {
            body["ClientId"] = clientId_;
            request.body = body.dump();
        }
        inner_->send(std::move(request), std::move(completion));
    }

  private:
    std::string clientId_;
    std::shared_ptr<userpool::URLSessionTransport> inner_ = std::make_shared<userpool::URLSessionTransport>();
};

// The claims of an identity token, unverified.
json claimsOf(const std::string& token) {
    std::error_code error;
    auto decoded = jwt::decode(jwt::string_view(token.data(), token.size()),
                               jwt::params::algorithms({"RS256"}), error, jwt::params::verify(false));
    return error ? json() : json::parse(decoded.payload().create_json_obj().dump());
}

class EmulatorRoadsTest : public signintest::SignInRoadsTest {
  protected:
    void choosePool() override {
        if (!CognitoLocal::executable()) GTEST_SKIP() << CognitoLocal::notInstalledReason();
        CognitoLocal::Options options;
        // The screens' generated passwords are ten letters and digits.
        options.passwordPolicy = json{{"MinimumLength", 8},
                                      {"RequireUppercase", false},
                                      {"RequireLowercase", false},
                                      {"RequireNumbers", false},
                                      {"RequireSymbols", false}};
        options.lambdaEndpoint = lambda.baseURL();
        options.triggerFunctions = {{"PreSignUp", "PreSignUp"}};
        local = std::make_unique<CognitoLocal>(options);
        lambda.respond("POST", "/2015-03-31/functions/PreSignUp/invocations",
                       ScriptedResponse::json(200, R"({"response":{}})"));

        ShellLaunch::setServiceConfigurationAdjuster(
            [endpoint = local->endpoint(), clientId = local->clientId()](userpool::ServiceConfiguration& c) {
                c.setEndpoint(endpoint);
                c.setTransport(std::make_shared<EmulatorClientTransport>(clientId));
            });
    }

    json poolUser(const std::string& username) const {
        return local->call("AdminGetUser", {{"UserPoolId", local->userPoolId()}, {"Username", username}})
            .body;
    }
    static std::string attribute(const json& user, const std::string& name) {
        for (const auto& entry : user.value("UserAttributes", json::array())) {
            if (entry.value("Name", "") == name) return entry.value("Value", "");
        }
        return "";
    }

    // Lets the road come to rest on `identifier`, with the longer wait a real pool needs.
    bool endsOn(const std::string& identifier) {
        return settle([&] { return shownStack() == identifier && !root()->isTransitioning(); }, 30.0);
    }

    testsupport::TestHttpServer lambda;
    std::unique_ptr<CognitoLocal> local;
};

TEST_F(EmulatorRoadsTest, ARegistrationEndsSignedInWithAConfirmedAccount) {
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("onboarding")));

    auto end = walkRegistration({false, {ScriptedResponse(200)}}, kPhone, CognitoLocal::kCode);
    ASSERT_NE(end, nullptr) << local->output();
    ASSERT_TRUE(endsOn("SurveyNavController"))
        << "shown: " << shownStack() << ", message: " << messageOn(*end);
    EXPECT_FALSE(alertUp());
    EXPECT_EQ(defaults->string("username"), kPhone);

    const auto account = poolUser(kPhone);
    EXPECT_EQ(account.value("UserStatus", ""), "CONFIRMED");
    EXPECT_EQ(attribute(account, "phone_number"), std::string("+1") + kPhone);
    EXPECT_EQ(attribute(account, "given_name"), "Ada");

    const auto routing = stateRequests();
    ASSERT_EQ(routing.size(), 1u);
    const auto claims = claimsOf(routing[0].header("Authorization").value_or(""));
    EXPECT_EQ(claims.value("cognito:username", ""), kPhone) << claims.dump();
}

// An account made through the pool's own interface; the device remembers it, signed out.
class EmulatorReturningUserTest : public EmulatorRoadsTest {
  protected:
    void choosePool() override {
        EmulatorRoadsTest::choosePool();
        if (IsSkipped()) return;
        const json attributes =
            json::array({json{{"Name", "phone_number"}, {"Value", std::string("+1") + kPhone}},
                         json{{"Name", "email"}, {"Value", "ada@example.com"}}});
        ASSERT_EQ(local
                      ->call("SignUp", {{"ClientId", local->clientId()},
                                        {"Username", kPhone},
                                        {"Password", "first-password-1"},
                                        {"UserAttributes", attributes}})
                      .status,
                  200);
        ASSERT_EQ(local
                      ->call("ConfirmSignUp", {{"ClientId", local->clientId()},
                                               {"Username", kPhone},
                                               {"ConfirmationCode", CognitoLocal::kCode}})
                      .status,
                  200);
        rememberUser(kPhone);
    }
};

TEST_F(EmulatorReturningUserTest, SignsInWithTheTextedCodeAndRoutes) {
    server.respond("GET", signintest::kStatePath, ScriptedResponse::json(200, stateAnswer("none")));

    auto end = walkSignIn(kPhone, CognitoLocal::kCode);
    ASSERT_NE(end, nullptr) << local->output();
    ASSERT_TRUE(endsOn("UserHomeNavController"))
        << "shown: " << shownStack() << ", message: " << messageOn(*end);
    EXPECT_FALSE(alertUp());
    EXPECT_EQ(defaults->string("username"), kPhone);

    const auto routing = stateRequests();
    ASSERT_EQ(routing.size(), 1u);
    const auto claims = claimsOf(routing[0].header("Authorization").value_or(""));
    EXPECT_EQ(claims.value("cognito:username", ""), kPhone) << claims.dump();

    // The code set the password the screens generated: the first one no longer opens the account.
    const auto old = local->call(
        "InitiateAuth", {{"ClientId", local->clientId()},
                         {"AuthFlow", "USER_PASSWORD_AUTH"},
                         {"AuthParameters", {{"USERNAME", kPhone}, {"PASSWORD", "first-password-1"}}}});
    EXPECT_NE(old.status, 200);
}

}  // namespace
