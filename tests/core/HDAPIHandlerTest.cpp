/*
 * Runs the backend client against a scripted local server and checks both ends of each call: the
 * request that arrived and the completion that came back. Tests hand a call to `run`, which gives
 * it a recording handler, pumps the main queue until the handler fires and checks that it fired
 * once and on the main thread. The recorded requests are then compared with the expected method,
 * path, headers and body. Calls the client refuses to send skip `run`, because their timing is
 * itself under test.
 */
#include "core/HDAPIHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/Budget.h"
#include "core/UIDevice.h"
#include "core/User.h"
#include "platform/foundation/Bundle.h"
#include "support/BackendFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using testsupport::ScriptedResponse;
using testsupport::TestHttpServer;

// The headers the client itself sets; anything else on the wire (Host, User-Agent, Content-Length)
// belongs to the transport.
const std::set<std::string> kClientHeaders = {"Content-Type", "X-QM-AppVersion", "X-QM-Model",
                                              "X-QM-OS-Name", "X-QM-OS-Version", "Authorization"};

// What one call delivered. `calls` is a count and not a flag, so that a second completion shows.
struct Outcome {
    int calls = 0;
    bool onMain = false;
    std::optional<foundation::Data> data;
    std::optional<foundation::HTTPURLResponse> response;
    std::optional<foundation::Error> error;
};

class HDAPIHandlerTest : public testsupport::BackendTest {
protected:
    // Takes out a main bundle that a test put in place before the base class cleans up, so that
    // the replacement doesn't reach the next test.
    void TearDown() override {
        foundation::Bundle::setMain(nullptr);
        BackendTest::TearDown();
    }

    // The handler holds `outcome` by reference, so the Outcome must outlive the call. A repeated
    // completion overwrites the values but still raises the count.
    HDAPICompletionHandler recorder(Outcome& outcome) {
        return [this, &outcome](auto data, auto response, auto error) {
            ++outcome.calls;
            outcome.onMain = queue().isMainThread();
            outcome.data = std::move(data);
            outcome.response = std::move(response);
            outcome.error = std::move(error);
        };
    }

    // Runs one call and waits for its completion, then makes sure no second one follows.
    Outcome run(const std::function<void(HDAPICompletionHandler)>& call) {
        Outcome outcome;
        call(recorder(outcome));
        // Ends as soon as the handler has fired; 60.0 is just the upper limit for a call that
        // never completes.
        EXPECT_TRUE(queue().runUntil([&] { return outcome.calls > 0; }, 60.0));
        // The condition is never true, so the queue keeps running for the whole interval and a
        // late second completion gets its chance to be counted.
        queue().runUntil([] { return false; }, 0.1);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        return outcome;
    }

    // Keeps the order in which the headers were recorded, so comparing the result with a list
    // checks order as well as names and values.
    static std::vector<std::pair<std::string, std::string>> clientHeaders(const testsupport::RecordedRequest& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& h : r.headers) {
            if (kClientHeaders.count(h.first)) out.push_back(h);
        }
        return out;
    }

    // Listed in the order the client sends them, since the lists are compared element by element.
    // The value() call throws unless the main bundle has a version string.
    static std::vector<std::pair<std::string, std::string>> standardHeaders() {
        return {{"Content-Type", "application/json"},
                {"X-QM-AppVersion", foundation::Bundle::main()->stringForInfoKey("CFBundleShortVersionString").value()},
                {"X-QM-Model", UIDevice::modelName()},
                {"X-QM-OS-Name", UIDevice::systemName()},
                {"X-QM-OS-Version", UIDevice::systemVersion()}};
    }

    HDAPIHandler& api() { return *HDAPIHandler::sharedInstance(); }
};

// The second line has an id and nothing else, so a submitted body that wrote absent fields as null
// would not match.
Budget twoLineBudget() {
    auto budget = Budget::decode(foundation::dataFromString(
        R"({"questions":[{"name":"Rent","description":"<b>Monthly</b>","value":1200,"id":"q1"},{"id":"q2"}]})"));
    return *budget;
}

TEST_F(HDAPIHandlerTest, EachOperationSendsItsMethodPathHeadersAndBody) {
    // Authorization comes last and carries the bare token, without a scheme word in front.
    auto withToken = [](std::vector<std::pair<std::string, std::string>> headers) {
        headers.emplace_back("Authorization", "token-abc");
        return headers;
    };
    struct Case {
        const char* name;
        std::function<void(HDAPIHandler&, HDAPICompletionHandler)> call;
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        // No value means the request must have an empty body, as for the GET calls.
        std::optional<nlohmann::json> body;
    };
    const auto standard = standardHeaders();
    // Fetching the terms is the one call here that carries none of the client's own headers, so
    // its list is empty. The migration call has the standard headers but no token.
    const std::vector<Case> cases = {
        {"terms", [](auto& a, auto c) { a.getCurrentTerms(c); }, "GET", "/v1/terms?deviceType=ios", {}, std::nullopt},
        {"push id", [](auto& a, auto c) { a.updateDevicePushId("device-1", "token-abc", c); }, "PUT", "/v1/login",
         withToken(standard), nlohmann::json{{"device_push_id", "device-1"}}},
        {"migration", [](auto& a, auto c) { a.setNewUsernameAndPassword("old.name", c); }, "PATCH", "/v1/login",
         standard, nlohmann::json{{"username", "old.name"}}},
        {"mobile state", [](auto& a, auto c) { a.fetchMobileState("token-abc", c); }, "GET",
         "/v1/client/mobilestate", withToken(standard), std::nullopt},
        {"survey", [](auto& a, auto c) {
             // The outer braces are the vector, the next pair is one JSON object and the innermost
             // are its members, so the body is an array with a single answer.
             a.submitSurvey("token-abc", {{{"id", "q1"}, {"entered_value", "Yes"}}}, c);
         }, "POST", "/v1/client/surveys/onboarding", withToken(standard),
         nlohmann::json::parse(R"([{"id":"q1","entered_value":"Yes"}])")},
        {"fetch budget", [](auto& a, auto c) { a.fetchBudget("token-abc", c); }, "GET", "/v1/client/budget",
         withToken(standard), std::nullopt},
        {"submit budget", [](auto& a, auto c) { a.submitBudget("token-abc", twoLineBudget(), c); }, "POST",
         "/v1/client/budget", withToken(standard),
         nlohmann::json::parse(
             R"({"questions":[{"name":"Rent","description":"<b>Monthly</b>","value":1200,"id":"q1"},{"id":"q2"}]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case recorded; otherwise the request count below would grow
        // with each case.
        server.reset();
        server.enqueue(ScriptedResponse::json(200, R"({"ok":true})"));
        auto outcome = run([&](HDAPICompletionHandler h) { c.call(api(), h); });
        // Must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(server.requestCount(), 1u);
        const auto request = server.requests().front();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(clientHeaders(request), c.headers);
        if (c.body) {
            EXPECT_EQ(nlohmann::json::parse(request.body), *c.body);
            // nlohmann::json keeps object keys sorted and dump() adds no whitespace, so this also
            // fixes the raw text: an answer goes out as {"entered_value":"Yes","id":"q1"}.
            EXPECT_EQ(request.body, c.body->dump());  // compact
        } else {
            EXPECT_TRUE(request.body.empty());
        }
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        EXPECT_EQ(foundation::stringFromData(outcome.data.value()), R"({"ok":true})");
        EXPECT_FALSE(outcome.error);
    }
}

// An absent birth date leaves its member out, while an empty one is sent as "". Absent names
// behave differently: their members stay, with null as the value.
TEST_F(HDAPIHandlerTest, PrecheckBodyFollowsTheRecord) {
    struct Case {
        const char* name;
        std::function<void(User&)> edit;
        nlohmann::json body;
    };
    // Lower-casing has to work beyond ASCII: "ÉLODIE" becomes "élodie", and the single character İ
    // becomes two, a plain i followed by the combining dot U+0307.
    const std::vector<Case> cases = {
        {"names lower-cased, no birth date: three members", [](User&) {},
         {{"first_name", "ada élodie"}, {"last_name", "lovelace"}, {"last_four_ssn", "1234"}}},
        {"birth date added as given", [](User& u) { u.birthdate = "1990-02-03"; },
         {{"first_name", "ada élodie"}, {"last_name", "lovelace"}, {"date_of_birth", "1990-02-03"},
          {"last_four_ssn", "1234"}}},
        {"empty birth date is still sent", [](User& u) { u.birthdate = ""; },
         {{"first_name", "ada élodie"}, {"last_name", "lovelace"}, {"date_of_birth", ""}, {"last_four_ssn", "1234"}}},
        {"absent names are null", [](User& u) { u.firstname.reset(), u.lastname.reset(); },
         {{"first_name", nullptr}, {"last_name", nullptr}, {"last_four_ssn", "1234"}}},
        {"dotted capital I lower-cases the same in every locale", [](User& u) { u.firstname = "İz"; },
         {{"first_name", "i\u0307z"}, {"last_name", "lovelace"}, {"last_four_ssn", "1234"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.enqueue(ScriptedResponse(200));
        // Built anew for each case, so one case's edit doesn't carry into the next. The e-mail
        // address is in the record but in none of the expected bodies.
        User user("Ada ÉLODIE", "LoveLace", "1234", "ada@example.com");
        c.edit(user);
        run([&](HDAPICompletionHandler h) { api().precheck(user, h); });
        ASSERT_EQ(server.requestCount(), 1u);
        const auto request = server.requests().front();
        EXPECT_EQ(request.target, "/v1/client/precheck");
        // The precheck takes no token, so the header must be missing altogether and not just
        // empty.
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
        EXPECT_EQ(nlohmann::json::parse(request.body), c.body);
    }
}

// An empty token and an absent one are different to the client: "" goes out as an empty header,
// whereas nullopt is refused before sending. SurveyServiceImpl relies on this and turns an empty
// token into nullopt before it calls submitSurvey.
TEST_F(HDAPIHandlerTest, EmptyTokenIsSentAsAnEmptyAuthorizationAndAnEmptySurveyAsBrackets) {
    server.respond("POST", "/v1/client/surveys/onboarding", ScriptedResponse(200));
    run([&](HDAPICompletionHandler h) { api().submitSurvey("", {}, h); });
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), std::optional<std::string>(""));
    EXPECT_EQ(request.body, "[]");
}

TEST_F(HDAPIHandlerTest, WithoutABundleVersionTheVersionHeaderIsLeftOut) {
    // The version is the number 7 and not a string, so the bundle has an entry under the key but
    // no text to send.
    foundation::Bundle::setMain(std::make_shared<foundation::Bundle>(
        nlohmann::json{{"CFBundleIdentifier", "quillmoret-dev"}, {"CFBundleShortVersionString", 7}}, ""));
    server.respond("GET", "/v1/client/mobilestate", ScriptedResponse(200));
    run([&](HDAPICompletionHandler h) { api().fetchMobileState("t", h); });
    ASSERT_EQ(server.requestCount(), 1u);
    std::vector<std::string> names;
    for (const auto& h : clientHeaders(server.requests().front())) names.push_back(h.first);
    // The other headers keep their usual order; a missing version doesn't hold back the request.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-QM-Model", "X-QM-OS-Name", "X-QM-OS-Version",
                                               "Authorization"}));
}

// A caller that waits for its completion, for example to take down a progress alert, must get one
// even when no request is made. These cases therefore expect an error with the client's own domain
// and neither data nor response.
TEST_F(HDAPIHandlerTest, CallsThatCannotBeSentStillCompleteOnceWithAnErrorAndSendNothing) {
    struct Case {
        const char* name;
        std::function<void(HDAPIHandler&, HDAPICompletionHandler)> call;
        long code;
    };
    const std::vector<Case> cases = {
        {"push id without device id", [](auto& a, auto c) { a.updateDevicePushId(std::nullopt, "t", c); },
         HDAPIHandler::MissingArgument},
        {"push id without token", [](auto& a, auto c) { a.updateDevicePushId("d", std::nullopt, c); },
         HDAPIHandler::MissingArgument},
        {"mobile state without token", [](auto& a, auto c) { a.fetchMobileState(std::nullopt, c); },
         HDAPIHandler::MissingArgument},
        {"survey without token", [](auto& a, auto c) { a.submitSurvey(std::nullopt, {}, c); },
         HDAPIHandler::MissingArgument},
        {"fetch budget without token", [](auto& a, auto c) { a.fetchBudget(std::nullopt, c); },
         HDAPIHandler::MissingArgument},
        {"submit budget without token", [](auto& a, auto c) { a.submitBudget(std::nullopt, Budget({}), c); },
         HDAPIHandler::MissingArgument},
        {"survey body that is not UTF-8", [](auto& a, auto c) {
             // The bytes 0xFF and 0xFE are never valid in UTF-8, so the JSON can't be written out.
             // The token is present, which lets the call get past the argument check and fail at
             // the body.
             a.submitSurvey("t", {{{"id", "q1"}, {"entered_value", std::string("\xff\xfe")}}}, c);
         }, HDAPIHandler::CannotCreateBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing starts before the call, so that output written during the call and output
        // written by the queued completion are both caught.
        testing::internal::CaptureStdout();
        Outcome outcome;
        c.call(api(), recorder(outcome));
        // The completion is queued and not run inside the call, so a caller can finish its own
        // setup before the answer arrives.
        EXPECT_EQ(outcome.calls, 0);  // never synchronously
        queue().runUntilIdle();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        EXPECT_FALSE(outcome.data);
        EXPECT_FALSE(outcome.response);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, HDAPIHandler::kHDAPIErrorDomain);
        EXPECT_EQ(outcome.error->code, c.code);
        // Just the body failure is reported on the console; a missing argument is told to the
        // handler alone.
        EXPECT_EQ(console, c.code == HDAPIHandler::CannotCreateBody ? "Error: cannot create JSON body\n" : "");
    }
    // Checked after the loop, so it covers the cases together: none of them reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

// An HTTP error status is not an `error` here. The caller has to look at the status itself, as
// SurveyServiceImpl::send does when it accepts nothing but 200.
TEST_F(HDAPIHandlerTest, AnswersArePassedOnUnreadWhateverTheirStatusOrBody) {
    server.enqueue(ScriptedResponse(500, {{"Content-Type", "application/json"}}, "{not json"));
    auto outcome = run([&](HDAPICompletionHandler h) { api().fetchBudget("t", h); });
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 500);
    EXPECT_EQ(foundation::stringFromData(*outcome.data), "{not json");
    EXPECT_FALSE(outcome.error);
}

TEST_F(HDAPIHandlerTest, TransportFailuresReachTheCallerOnceOnTheMainQueue) {
    // The connection breaks without an HTTP answer, so there is an error and no response, the
    // reverse of a 500.
    server.enqueue(ScriptedResponse::reset());
    auto reset = run([&](HDAPICompletionHandler h) { api().fetchMobileState("t", h); });
    ASSERT_TRUE(reset.error);
    EXPECT_EQ(reset.error->domain, foundation::kURLErrorDomain);
    EXPECT_FALSE(reset.response);

    // Sends connections meant for port 8480 to a local port that refuses them, which gives a
    // connect failure without touching the server. It has to come after the reset case, which
    // needs the scripted server.
    foundation::URLSession::setConnectToForTesting(
        {"127.0.0.1:8480:127.0.0.1:" + std::to_string(testsupport::refusingLoopbackPort())});
    auto refused = run([&](HDAPICompletionHandler h) { api().getCurrentTerms(h); });
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, foundation::URLErrorCannotConnectToHost);
}

// Nothing is sent: the request is only built and inspected. The method comes from the argument,
// and the body stays unset for the calling operation to fill in.
TEST_F(HDAPIHandlerTest, RequestsUseTheDefaultCachePolicyAndASixtySecondTimeout) {
    auto url = foundation::URL::parse("https://api.quillmoret.example/v1/login").value();
    auto request = api().createURLRequest(url, "PUT");
    EXPECT_EQ(request.httpMethod, "PUT");
    EXPECT_EQ(request.cachePolicy, foundation::URLRequest::CachePolicy::UseProtocolCachePolicy);
    EXPECT_DOUBLE_EQ(request.timeoutInterval, 60.0);
    EXPECT_FALSE(request.httpBody);
}

}  // namespace
