/*
 * Drives the user pool client against a fake transport that records calls by operation name and
 * answers them from handlers set for that name. The tests with a pool set an answer, start an
 * operation on the pool or on one of its users, wait for its task, and then check the recorded
 * request, the result or the error. Operations finish asynchronously, so each task is awaited
 * before the test moves on and before the data its handler refers to goes away. The configuration
 * test at the end needs no transport and checks only how an endpoint is chosen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/userpool/ServiceError.h"
#include "platform/userpool/UserPoolFixture.h"

namespace {

using userpool::AttributeType;
using userpooltest::await;
using userpooltest::awaitError;
using userpooltest::FakeTransport;

class ClientTest : public userpooltest::UserPoolTest {};

// Gives valid JSON, such as "[[[]]]" for 3, so that an answer holding it can be refused for its
// depth alone and not for its syntax.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Waits, within a bound, for a task of any result type.
template <typename T>
std::function<bool()> completion(const userpool::Task<T>& task) {
    // The task is captured by value, so the waiter stays usable after the operation's own
    // temporaries are gone. Dropping the result type lets operations with different results share
    // one table; false means the bound ran out.
    return [task] { return task.waitFor(60.0); };
}

// Each operation goes to the endpoint as one JSON POST with the service's target header, carrying
// exactly the members the service expects.
TEST_F(ClientTest, RequestsCarryTheOperationAndItsMembers) {
    struct Case {
        const char* operation;
        // Starts the operation when called and returns the waiter for its completion, so the
        // request can be examined in between.
        std::function<std::function<bool()>(userpool::UserPool&)> start;
        nlohmann::json expected;
    };
    const std::vector<AttributeType> attributes{{"given_name", "Ada"}, {"custom:ssn", "1234"}};
    // The JSON library turns a braced list into an object when every element is a pair starting
    // with a string, and into an array otherwise. So {{"Name", ...}, {"Value", ...}} is an object,
    // while the list of two such objects under "UserAttributes" stays an array.
    const Case cases[] = {
        {"SignUp",
         [&](userpool::UserPool& p) {
             // No validation data is passed, and the expected body has no member for it; since
             // whole bodies are compared, a null or empty one would fail.
             return completion(p.signUp("5551230001", "Pw-1", attributes, std::nullopt));
         },
         {{"ClientId", kClientId},
          {"Username", "5551230001"},
          {"Password", "Pw-1"},
          {"UserAttributes",
           {{{"Name", "given_name"}, {"Value", "Ada"}}, {{"Name", "custom:ssn"}, {"Value", "1234"}}}}}},
        {"ConfirmSignUp",
         [](userpool::UserPool& p) {
             // The flag is what becomes "ForceAliasCreation" in the body.
             return completion(p.getUser("5551230001")->confirmSignUp("111222", true));
         },
         {{"ClientId", kClientId},
          {"Username", "5551230001"},
          {"ConfirmationCode", "111222"},
          {"ForceAliasCreation", true}}},
        {"ResendConfirmationCode",
         [](userpool::UserPool& p) { return completion(p.getUser("5551230001")->resendConfirmationCode()); },
         {{"ClientId", kClientId}, {"Username", "5551230001"}}},
        {"ForgotPassword",
         [](userpool::UserPool& p) { return completion(p.getUser("5551230001")->forgotPassword()); },
         {{"ClientId", kClientId}, {"Username", "5551230001"}}},
        {"ConfirmForgotPassword",
         [](userpool::UserPool& p) {
             return completion(p.getUser("5551230001")->confirmForgotPassword("333444", "New-Pass-9"));
         },
         {{"ClientId", kClientId},
          {"Username", "5551230001"},
          {"ConfirmationCode", "333444"},
          {"Password", "New-Pass-9"}}},
        {"InitiateAuth",
         [](userpool::UserPool& p) {
             return completion(
                 p.getUser("5551230001")->getSession("5551230001", "Initial-Pass-1", std::nullopt));
         },
         {{"AuthFlow", "USER_PASSWORD_AUTH"},
          {"ClientId", kClientId},
          {"AuthParameters", {{"USERNAME", "5551230001"}, {"PASSWORD", "Initial-Pass-1"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The sign-in keeps the answer it already has: it must yield a session, which the bare
        // "UserConfirmed" object could not supply. For the other operations that one object is
        // enough to complete them.
        if (std::string(c.operation) != "InitiateAuth") {
            transport->on(c.operation, [](const nlohmann::json&) {
                return FakeTransport::ok({{"UserConfirmed", false}});
            });
        }
        // Calls may have been recorded under this name already, so the wait is for one more than
        // there were and not for the first.
        auto before = transport->calls(c.operation).size();
        auto completed = c.start(*pool);
        // Stops the test when no call arrives, since back() on an empty list would be undefined.
        ASSERT_TRUE(transport->waitForCalls(c.operation, before + 1));
        const auto call = transport->calls(c.operation).back();
        // Compares the whole body, so an extra member fails just as a missing or changed one does.
        EXPECT_EQ(call.body, c.expected);
        EXPECT_EQ(call.request.url, "https://pool.example.test/");
        const foundation::HeaderFields headers{
            {"Content-Type", "application/x-amz-json-1.1"},
            {"X-Amz-Target", std::string("AWSCognitoIdentityProviderService.") + c.operation}};
        // The full set of headers is compared as well, so adding a header to the client's requests
        // means changing this test.
        EXPECT_EQ(call.request.headers, headers);
        // Its continuation (the sign-in writes the session store) must not outlive the test.
        EXPECT_TRUE(completed());
    }
}

TEST_F(ClientTest, SignUpWithoutAttributesOrValidationDataLeavesThemOut) {
    transport->on("SignUp", [](const nlohmann::json&) {
        return FakeTransport::ok({{"UserConfirmed", false}});
    });
    await(pool->signUp("5551230001", "Pw-1", std::nullopt, std::nullopt));
    auto body = transport->calls("SignUp").at(0).body;
    // Absent is meant literally: a member that is present with null or an empty list would fail.
    EXPECT_FALSE(body.contains("UserAttributes"));
    EXPECT_FALSE(body.contains("ValidationData"));

    await(pool->signUp("5551230001", "Pw-1", std::nullopt, std::vector<AttributeType>{{"k", "v"}}));
    // Index 1 is the second sign-up of this test; the calls are kept in the order they were made.
    EXPECT_EQ(transport->calls("SignUp").at(1).body["ValidationData"],
              nlohmann::json::parse(R"([{"Name":"k","Value":"v"}])"));
}

TEST_F(ClientTest, AnswersBecomeResults) {
    transport->on("SignUp", [](const nlohmann::json& body) {
        // The answer depends on the request's user name, so one handler serves both rounds of the
        // loop: "confirmed-user" gets true and "new-user" gets false.
        return FakeTransport::ok(
            {{"UserConfirmed", body["Username"] == "confirmed-user"}, {"UserSub", "sub-1"}});
    });
    for (bool confirmed : {false, true}) {
        auto response =
            await(pool->signUp(confirmed ? "confirmed-user" : "new-user", "Pw", std::nullopt, std::nullopt));
        // Both the response and the user in it are optional, so they are checked before the lines
        // below dereference them.
        ASSERT_TRUE(response && response->user);
        EXPECT_EQ(response->userConfirmed, confirmed);
        EXPECT_EQ(response->userSub, "sub-1");
        EXPECT_EQ(response->user->confirmedStatus(),
                  confirmed ? userpool::UserStatus::Confirmed : userpool::UserStatus::Unconfirmed);
        EXPECT_EQ(response->user->username(), confirmed ? "confirmed-user" : "new-user");
    }

    transport->on("ForgotPassword", [](const nlohmann::json&) {
        return FakeTransport::ok({{"CodeDeliveryDetails",
                                   {{"Destination", "+*******0001"},
                                    {"DeliveryMedium", "SMS"},
                                    {"AttributeName", "phone_number"}}}});
    });
    auto forgot = await(pool->getUser("5551230001")->forgotPassword());
    ASSERT_TRUE(forgot && forgot->codeDeliveryDetails);
    EXPECT_EQ(forgot->codeDeliveryDetails->destination, "+*******0001");
    EXPECT_EQ(forgot->codeDeliveryDetails->deliveryMedium, "SMS");
    EXPECT_EQ(forgot->codeDeliveryDetails->attributeName, "phone_number");

    transport->on("ResendConfirmationCode", [](const nlohmann::json&) {
        // An empty details object still counts as details: the result has them, with the members
        // unset. This differs from an answer that lacks "CodeDeliveryDetails" altogether.
        return FakeTransport::ok({{"CodeDeliveryDetails", nlohmann::json::object()}});
    });
    auto resent = await(pool->getUser("5551230001")->resendConfirmationCode());
    ASSERT_TRUE(resent && resent->codeDeliveryDetails);
    EXPECT_FALSE(resent->codeDeliveryDetails->destination);

    transport->on("GetUser", [](const nlohmann::json&) {
        return FakeTransport::ok({{"Username", "5551230001"},
                                  {"UserAttributes",
                                   {{{"Name", "email"}, {"Value", "a@example.test"}},
                                    {{"Name", "custom:guid"}, {"Value", "g-1"}}}}});
    });
    // The details request carries an access token, so a session has to exist before getDetails()
    // is called.
    signIn("5551230001");
    auto details = await(pool->getUser("5551230001")->getDetails());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->username, "5551230001");
    EXPECT_EQ(details->userAttributes,
              (std::vector<AttributeType>{{"email", "a@example.test"}, {"custom:guid", "g-1"}}));
    // Builds the token again from the same user, expiry and label, and expects the same text. This
    // holds only while now() gives the same time as at the sign-in, so the clock must not be moved
    // in between.
    EXPECT_EQ(transport->calls("GetUser").at(0).body["AccessToken"],
              userpooltest::makeToken("5551230001", now() + std::chrono::hours(1), "access-1"));
}

// The service's error answers become errors of the service domain whose user information holds
// "__type" (without namespace prefix or trailing detail) and "message" as sent.
TEST_F(ClientTest, ErrorAnswersKeepTheServiceTypeAndMessage) {
    struct Case {
        const char* name;
        FakeTransport::Response response;
        // May hold any JSON value and not just text, because a "__type" of another kind is
        // expected to come through as it was sent.
        nlohmann::json expectedType;  // null: absent
        nlohmann::json expectedMessage;
        userpool::ServiceErrorCode code;
    };
    const Case cases[] = {
        {"plain type",
         {400, {}, R"({"__type":"UserNotFoundException","message":"User does not exist."})"},
         "UserNotFoundException",
         "User does not exist.",
         userpool::ServiceErrorCode::UserNotFound},
        {"prefix and suffix",
         {400,
          {},
          R"({"__type":"com.amazonaws.cognito#CodeMismatchException:http://internal/","message":"Invalid code"})"},
         "CodeMismatchException",
         "Invalid code",
         userpool::ServiceErrorCode::CodeMismatch},
        {"emulator's own type",
         {500, {}, R"({"__type":"CognitoLocal#Unsupported","message":"unsupported feature"})"},
         "Unsupported",
         "unsupported feature",
         userpool::ServiceErrorCode::Unknown},
        {"type in the header",
         {400, {{"x-amzn-ErrorType", "NotAuthorizedException:http://x/"}}, R"({"Message":"Token revoked"})"},
         "NotAuthorizedException",
         "Token revoked",
         userpool::ServiceErrorCode::NotAuthorized},
        {"type that is not a text",
         {400, {}, R"({"__type":17,"message":"odd"})"},
         17,
         "odd",
         userpool::ServiceErrorCode::Unknown},
        {"lambda rejection",
         {400,
          {},
          R"({"__type":"UserLambdaValidationException","message":"PreSignUp failed with error USER_NOT_FOUND."})"},
         "UserLambdaValidationException",
         "PreSignUp failed with error USER_NOT_FOUND.",
         userpool::ServiceErrorCode::UserLambdaValidation},
        {"not JSON",
         {502, {}, "<html>Bad Gateway</html>"},
         nullptr,
         nullptr,
         userpool::ServiceErrorCode::Unknown},
        // Read on a worker thread: nesting this deep must be refused, not copied into the error.
        {"message nested too deep",
         {400, {}, R"({"__type":"UserNotFoundException","message":)" + nested(100000) + "}"},
         nullptr,
         nullptr,
         userpool::ServiceErrorCode::Unknown},
        {"type nested too deep",
         {400, {}, R"({"__type":)" + nested(100000) + R"(,"message":"m"})"},
         nullptr,
         nullptr,
         userpool::ServiceErrorCode::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the loop's case; that works because the error is awaited within
        // the same round.
        transport->on("ForgotPassword", [&](const nlohmann::json&) { return c.response; });
        auto error = awaitError(pool->getUser("5551230001")->forgotPassword());
        EXPECT_EQ(error.domain, userpool::kServiceErrorDomain);
        EXPECT_EQ(error.code, static_cast<long>(c.code));
        // A missing key reads as null here, which is how the table marks a member that must be
        // absent.
        EXPECT_EQ(error.userInfo.value("__type", nlohmann::json()), c.expectedType);
        EXPECT_EQ(error.userInfo.value("message", nlohmann::json()), c.expectedMessage);
    }
}

TEST_F(ClientTest, TransportErrorsPassThroughAndUnreadableAnswersFail) {
    auto refused = foundation::makeError(foundation::kURLErrorDomain, foundation::URLErrorCannotConnectToHost,
                                         "refused");
    // Makes the call fail without any answer, so there is no service error to read and the
    // transport's own error has to arrive with domain, code and user information unchanged.
    transport->onFail("ConfirmSignUp", refused);
    auto error = awaitError(pool->getUser("5551230001")->confirmSignUp("1", true));
    EXPECT_EQ(error.domain, foundation::kURLErrorDomain);
    EXPECT_EQ(error.code, foundation::URLErrorCannotConnectToHost);
    EXPECT_EQ(error.userInfo, refused.userInfo);

    struct Case {
        const char* name;
        std::string body;
    };
    // Each body fails at a different point: the syntax, the top-level kind, the required
    // "UserConfirmed", and the depth. The last one does have "UserConfirmed", so only its nesting
    // can be the cause.
    const Case unreadable[] = {
        {"not JSON", "<html/>"},
        {"not an object", "[1,2]"},
        {"missing UserConfirmed", R"({"UserSub":"s"})"},
        {"nested too deep", R"({"UserConfirmed":true,"UserSub":)" + nested(100000) + "}"}};
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        // The status is 200, so the failure comes from reading the answer and belongs to the
        // client's error domain, not the service's.
        transport->on("SignUp", [&](const nlohmann::json&) {
            return FakeTransport::Response{200, {}, c.body};
        });
        auto failure = awaitError(pool->signUp("u", "p", std::nullopt, std::nullopt));
        EXPECT_EQ(failure.domain, userpool::kClientErrorDomain);
        EXPECT_EQ(failure.code, static_cast<long>(userpool::ClientErrorCode::MalformedResponse));
    }
}

TEST(ServiceConfigurationTest, EndpointComesFromTheSettingTheBuildOrTheRegion) {
    userpool::ServiceConfiguration configuration("us-west-2");
    // Depends on how the tests were built and may be empty; the next check accepts both cases,
    // falling back to the endpoint of the configuration's region.
    const auto built = userpool::ServiceConfiguration::buildEndpoint();
    EXPECT_EQ(configuration.endpoint(),
              built.empty() ? "https://cognito-idp.us-west-2.amazonaws.com/" : built);
    // Works from its argument alone, whatever region the configuration above was made with.
    EXPECT_EQ(userpool::ServiceConfiguration::regionalEndpoint("eu-central-1"),
              "https://cognito-idp.eu-central-1.amazonaws.com/");
    // An endpoint set at run time wins over both the built-in one and the region's.
    configuration.setEndpoint("http://127.0.0.1:9229/");
    EXPECT_EQ(configuration.endpoint(), "http://127.0.0.1:9229/");
}

}  // namespace
