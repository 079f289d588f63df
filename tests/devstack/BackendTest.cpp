#include "Backend.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using devstack::Backend;
using devstack::StackState;
using nlohmann::json;

const std::vector<std::string> kQuestions = {"q1", "q2", "q3"};

// The backend on a free loopback port. A token "good:<user>" is accepted for <user>; the token
// check itself has its own tests.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "devstack-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        folder = tmpl;
        start();
    }

    void TearDown() override {
        stop();
        std::filesystem::remove_all(folder);
    }

    void start() {
        state = std::make_unique<StackState>(folder / "state.json", StackState::SurveyIds{kQuestions});
        Backend::Options options;
        options.verifyToken = [](const std::string& token) -> devstack::TokenVerifier::Result {
            if (token.rfind("good:", 0) != 0) return {std::nullopt, "bad"};
            return {json{{"cognito:username", token.substr(5)}, {"given_name", "Alice"}, {"email", "a@example.com"}}, {}};
        };
        options.migrateAccount = [](const json&) { return std::string("new-password1"); };
        options.clearPool = [this] { ++poolClears; };
        options.commandKey = "key";
        backend = std::make_unique<Backend>(*state, options);
        server = std::make_unique<httplib::Server>();
        backend->install(*server);
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(60);
    }

    void stop() {
        server->stop();
        thread.join();
    }

    httplib::Result send(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", token);
        if (method == "GET") return client->Get(path.c_str(), headers);
        if (method == "PUT") return client->Put(path.c_str(), headers, body, "application/json");
        if (method == "PATCH") return client->Patch(path.c_str(), headers, body, "application/json");
        return client->Post(path.c_str(), headers, body, "application/json");
    }

    static json bodyOf(const httplib::Result& res) { return json::parse(res->body, nullptr, false); }

    std::filesystem::path folder;
    std::unique_ptr<StackState> state;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<httplib::Client> client;
    std::thread thread;
    int port = 0;
    int poolClears = 0;
};

TEST_F(BackendTest, MalformedBodiesGet400WithAJsonError) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"POST", "/v1/client/precheck", "{not json"},
        {"POST", "/v1/client/precheck", "[]"},
        {"POST", "/v1/client/precheck", R"({"first_name":"alice","last_name":"nguyen"})"},
        {"POST", "/v1/client/precheck", R"({"first_name":1,"last_name":"nguyen","last_four_ssn":"1234"})"},
        {"POST", "/v1/client/precheck", R"({"first_name":"a","last_name":"b","last_four_ssn":1234})"},
        {"POST", "/v1/client/precheck", R"({"first_name":"a","last_name":"b","last_four_ssn":"1","date_of_birth":5})"},
        {"POST", "/v1/client/surveys/onboarding", R"({"id":"q1"})"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"entered_value":"Yes"}])"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"id":7,"entered_value":"Yes"}])"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"id":"q1"}])"},
        {"POST", "/v1/client/surveys/onboarding", R"([1])"},
        {"POST", "/v1/client/budget", "\xff\xfe"},
        {"POST", "/v1/client/budget", R"({})"},
        {"POST", "/v1/client/budget", R"({"questions":null})"},
        {"POST", "/v1/client/budget", R"({"questions":[1]})"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":3}]})"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","value":1.5}]})"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","value":"12"}]})"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","value":9223372036854775808}]})"},
        {"PUT", "/v1/login", R"({})"},
        {"PUT", "/v1/login", R"({"device_push_id":42})"},
        {"PATCH", "/v1/login", R"("dkrause")"},
        {"PATCH", "/v1/login", R"({"username":null})"},
        {"POST", "/2015-03-31/functions/devstack-pre-sign-up/invocations", "nope"},
    };
    for (const auto& c : cases) {
        auto res = send(c.method, c.path, c.body, "good:5550100001");
        ASSERT_TRUE(res) << c.path << " " << c.body;
        EXPECT_EQ(res->status, 400) << c.method << " " << c.path << " " << c.body;
        EXPECT_TRUE(bodyOf(res).contains("error")) << res->body;
    }
    // Nothing of it reached the state.
    EXPECT_FALSE(state->snapshot()["users"]["5550100001"].contains("budget"));
}

TEST_F(BackendTest, EndpointsForASignedInPersonRefuseAMissingOrBadToken) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"GET", "/v1/client/mobilestate", ""},
        {"GET", "/v1/client/budget", ""},
        {"POST", "/v1/client/budget", R"({"questions":[]})"},
        {"POST", "/v1/client/surveys/onboarding", R"([])"},
        {"PUT", "/v1/login", R"({"device_push_id":"p"})"},
    };
    for (const auto& c : cases) {
        for (const char* token : {"", "bad", "Bearer good:5550100001"}) {
            auto res = send(c.method, c.path, c.body, token);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << c.method << " " << c.path << " with '" << token << "'";
        }
    }
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, ANewPersonIsOnboardedUntilTheSurveyIsAnswered) {
    const std::string token = "good:5550100001";
    auto first = send("GET", "/v1/client/mobilestate", "", token);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(bodyOf(first), (json{{"survey", {{"type", "onboarding"}, {"questionIds", kQuestions}}}}));

    auto answered = send("POST", "/v1/client/surveys/onboarding", R"([{"id":"q1","entered_value":"Yes"}])", token);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/mobilestate", "", token))["survey"]["type"], "none");

    // The check-in command asks for a fresh fetch through the token's fetch state.
    ASSERT_TRUE(state->startCheckin("5550100001"));
    EXPECT_EQ(state->tokenClaims("5550100001", json::object())["custom:fetchState"], "1");
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/mobilestate", "", token))["survey"]["type"], "checkin");
    EXPECT_EQ(state->tokenClaims("5550100001", json::object())["custom:fetchState"], "0");
    EXPECT_FALSE(state->startCheckin("5550109999"));
}

TEST_F(BackendTest, TheBudgetIsKeptPerPersonAndSurvivesARestart) {
    auto fetched = bodyOf(send("GET", "/v1/client/budget", "", "good:5550100001"));
    ASSERT_TRUE(fetched["questions"].is_array());
    ASSERT_FALSE(fetched["questions"].empty());
    EXPECT_NE(fetched["questions"][0]["description"].get<std::string>().find("<b>"), std::string::npos);

    const json submitted = {{"questions", {{{"id", "housing"}, {"name", "Housing"}, {"value", 1250}}}}};
    EXPECT_EQ(send("POST", "/v1/client/budget", submitted.dump(), "good:5550100001")->status, 200);
    EXPECT_NE(bodyOf(send("GET", "/v1/client/budget", "", "good:5550100002")), submitted);

    stop();
    start();
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/budget", "", "good:5550100001")), submitted);
}

TEST_F(BackendTest, PrecheckAcceptsRosterPeopleAndAsksForTheBirthDateOtherwise) {
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {R"({"first_name":"alice","last_name":"nguyen","last_four_ssn":"1234"})", 200},
        {R"({"first_name":"alice","last_name":"nguyen","last_four_ssn":"9999"})", 404},
        {R"({"first_name":"pat","last_name":"gomez","last_four_ssn":"2468"})", 404},
        {R"({"first_name":"pat","last_name":"gomez","last_four_ssn":"2468","date_of_birth":"1992-07-04"})", 200},
        {R"({"first_name":"pat","last_name":"gomez","last_four_ssn":"2468","date_of_birth":"1992-07-05"})", 404},
        {R"({"first_name":null,"last_name":null,"last_four_ssn":"1234"})", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(send("POST", "/v1/client/precheck", c.body)->status, c.status) << c.body;
}

TEST_F(BackendTest, PreSignUpRefusesWithTheMarkersTheAppKnows) {
    auto invoke = [&](const std::string& user, const json& attributes) {
        json event = {{"userName", user}, {"request", {{"userAttributes", attributes}}}};
        return send("POST", std::string("/2015-03-31/functions/") + Backend::kPreSignUp + "/invocations", event.dump());
    };
    const json alice = {{"given_name", "Alice"}, {"family_name", "Nguyen"}, {"custom:ssn", "1234"}};
    auto stranger = invoke("5550100009", {{"given_name", "Eve"}, {"family_name", "X"}, {"custom:ssn", "0000"}});
    EXPECT_EQ(stranger->get_header_value("X-Amz-Function-Error"), "Unhandled");
    EXPECT_EQ(bodyOf(stranger)["errorMessage"], "USER_NOT_FOUND");

    auto admitted = invoke("5550100001", alice);
    EXPECT_FALSE(admitted->has_header("X-Amz-Function-Error"));
    EXPECT_EQ(bodyOf(admitted)["response"]["autoConfirmUser"], false);
    EXPECT_EQ(bodyOf(invoke("5550100002", alice))["errorMessage"], "ALREADY_REGISTERED_UNCONFIRMED");
    state->confirmSignUp("5550100001");
    EXPECT_EQ(bodyOf(invoke("5550100002", alice))["errorMessage"], "ALREADY_REGISTERED_CONFIRMED");

    json tokenEvent = {{"userName", "5550100001"},
                       {"request", {{"userAttributes", {{"given_name", "Alice"}, {"phone_number", "+15550100001"}}}}}};
    auto claims = bodyOf(send("POST", std::string("/2015-03-31/functions/") + Backend::kPreTokenGeneration +
                                          "/invocations", tokenEvent.dump()))["response"]["claimsOverrideDetails"];
    EXPECT_EQ(claims["claimsToAddOrOverride"]["custom:company"], "Harbor Freight Lines");
    EXPECT_EQ(claims["claimsToAddOrOverride"]["given_name"], "Alice");
    EXPECT_TRUE(claims["claimsToAddOrOverride"]["custom:guid"].is_string());
    EXPECT_EQ(claims["claimsToSuppress"], json({"custom:ssn"}));
}

TEST_F(BackendTest, PagesNeedAValidTokenAndGreetThePerson) {
    auto page = send("GET", "/mobile/feed", "", "good:5550100001");
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Hello, Alice!"), std::string::npos);
    EXPECT_NE(page->body.find("publishMessage"), std::string::npos);
    auto refused = send("GET", "/mobile/profile", "", "bad");
    EXPECT_EQ(refused->status, 401);
    EXPECT_NE(refused->body.find(R"(event: "AUTH")"), std::string::npos);
    EXPECT_EQ(send("GET", "/mobile/other", "", "good:5550100001")->status, 404);
}

TEST_F(BackendTest, CommandsNeedTheStacksKey) {
    EXPECT_EQ(send("POST", "/devstack/reset", "{}")->status, 403);
    EXPECT_EQ(poolClears, 0);
    send("GET", "/v1/client/mobilestate", "", "good:5550100001");
    auto reset = client->Post("/devstack/reset", httplib::Headers{{"X-Devstack-Key", "key"}}, "{}", "application/json");
    EXPECT_EQ(reset->status, 200);
    EXPECT_EQ(poolClears, 1);
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, MigrationGivesTheLegacyAccountsNewCredentials) {
    auto migrated = send("PATCH", "/v1/login", R"({"username":"dkrause"})");
    EXPECT_EQ(migrated->status, 200);
    EXPECT_EQ(bodyOf(migrated), (json{{"username", "5550100199"}, {"password", "new-password1"}}));
    EXPECT_EQ(send("PATCH", "/v1/login", R"({"username":"someone"})")->status, 404);
}

TEST(StackStateFile, ADamagedFileIsReportedNotOverwritten) {
    auto folder = std::filesystem::temp_directory_path() / ("devstack-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "state.json") << "{\"users\": {";
    EXPECT_THROW(StackState(folder / "state.json", {kQuestions}), std::runtime_error);
    std::ifstream in(folder / "state.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"users\": {");
    std::filesystem::remove_all(folder);
}

}  // namespace
