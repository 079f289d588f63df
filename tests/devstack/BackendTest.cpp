#include "Backend.h"

#include "devstack/LoopbackServerTest.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <thread>

#include "JsonText.h"
#include "RequestSignature.h"
#include "StackServer.h"
#include "support/TestEnvironment.h"

namespace {

using devstack::Backend;
using devstack::StackState;
using devstack::textOf;
using nlohmann::json;

// The mobilestate route returns these ids as they stand, so the tests compare its answer with the
// same vectors that configured the state.
const std::vector<std::string> kQuestions = {"q1", "q2", "q3"};
const std::vector<std::string> kCheckInQuestions = {"q3"};
// One key pair serves both sides: invoke() signs with it by default and the fixture's
// triggerCaller verifies with it. A test that wants a refusal passes or signs with a different
// pair.
const devstack::RequestSignature kPoolCredentials{"devstack", "secret-of-this-run"};

// The path follows the Lambda invoke API. It is part of what gets signed, so signing and posting
// must both use the string built here.
std::string triggerPath(const char* function) {
    return std::string("/2015-03-31/functions/") + function + "/invocations";
}

// `depth` arrays, one inside the other.
std::string nested(size_t depth) {
    // For a depth of 2 this gives "[[]]". The brackets balance, so the text is valid JSON and a
    // refusal can only come from its depth.
    return std::string(depth, '[') + std::string(depth, ']');
}

// The backend on a free loopback port. A token "good:<user>" is accepted for <user> ("good-<company>:
// <user>" with that company); the token check itself has its own tests.
class BackendTest : public devstacktest::LoopbackServerTest {
protected:
    void SetUp() override {
        LoopbackServerTest::SetUp();
        start();
    }

    // Reads whatever state.json the folder holds, so a second call picks up what the previous run
    // of the server wrote. It replaces the state and backend that the installed routes work on, so
    // stop() has to come first once the server is running. maxStateBytes is read here and nowhere
    // later: a test that changes it must restart for it to count.
    void start() {
        state = std::make_unique<StackState>(folder / "state.json", StackState::SurveyIds{kQuestions, kCheckInQuestions}, maxStateBytes);
        Backend::Options options;
        options.verifyToken = [](const std::string& token) -> devstack::TokenVerifier::Result {
            // "good:<user>", or "good-<company>:<user>" for a token that carries a company.
            if (token.rfind("good", 0) != 0 || token.find(':') == std::string::npos) return {std::nullopt, "bad"};
            // For "good-harborfreight:5550100001" the colon is at index 18, so the user is what
            // follows it and the company is the 13 characters from index 5, "harborfreight". With
            // "good:5550100001" the character at index 4 is the colon itself, and no company claim
            // is added.
            const auto colon = token.find(':');
            json claims = {{"cognito:username", token.substr(colon + 1)}, {"given_name", "Alice"}, {"email", "a@example.com"}};
            if (token[4] == '-') claims["custom:company"] = token.substr(5, colon - 5);
            return {claims, {}};
        };
        // The pool takes each new name once.
        options.migrateAccount = [this](const json& account) -> std::optional<std::string> {
            // insert() reports false for a name already in the set, and the empty result then
            // tells the backend that the pool would not take the account. The set belongs to the
            // fixture, so it outlasts a stop() and start().
            if (!migrated.insert(account.value("newUsername", "")).second) return std::nullopt;
            return "new-password1";
        };
        options.clearPool = [this] { ++poolClears; };
        // Commands under /devstack must carry this value in the X-Devstack-Key header.
        options.commandKey = "key";
        // Verification uses the current clock, which is what makes a correctly computed but old
        // signature fail.
        options.triggerCaller = [](const httplib::Request& req) {
            return kPoolCredentials.verify(req, std::chrono::system_clock::now());
        };
        backend = std::make_unique<Backend>(*state, options);
        serve([this](httplib::Server& routes) { backend->install(routes); });
    }

    void stop() { stopServing(); }

    // The token goes into the Authorization header as it is, without a scheme in front. An empty
    // token sends no header at all, which is how the tests express a missing one. GET drops the
    // body, and a method other than GET, PUT or PATCH is sent as POST. The result is false when no
    // response came back, so it has to be checked before use where that is possible.
    httplib::Result send(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", token);
        if (method == "GET") return client->Get(path.c_str(), headers);
        if (method == "PUT") return client->Put(path.c_str(), headers, body, "application/json");
        if (method == "PATCH") return client->Patch(path.c_str(), headers, body, "application/json");
        return client->Post(path.c_str(), headers, body, "application/json");
    }

    // A trigger call as the user pool makes it: signed with the run's credentials.
    httplib::Result invoke(const char* function, const std::string& body,
                           const devstack::RequestSignature& credentials = kPoolCredentials) {
        const auto path = triggerPath(function);
        // The signature covers the host together with its port, so the text given here must equal
        // the Host header the client sends. The port differs from run to run and is therefore read
        // from the fixture.
        auto signature = credentials.sign("POST", path, "127.0.0.1:" + std::to_string(port), body,
                                          std::chrono::system_clock::now());
        return client->Post(path.c_str(),
                            {{"X-Amz-Date", signature.amzDate}, {"Authorization", signature.authorization}}, body,
                            "application/json");
    }

    // Parsing with exceptions off turns a body that is not JSON into a discarded value. contains()
    // is false on it, while indexing it with a key throws, so either way the test fails at the
    // place that expected JSON.
    static json bodyOf(const httplib::Result& res) { return json::parse(res->body, nullptr, false); }

    // Declared before the backend and so destroyed after it, because the backend is built over
    // this object.
    std::unique_ptr<StackState> state;
    std::unique_ptr<Backend> backend;
    int poolClears = 0;
    std::set<std::string> migrated;  // the new names the pool has taken
    std::size_t maxStateBytes = devstack::kMaxStateFileBytes;
};

TEST_F(BackendTest, MalformedBodiesGet400WithAJsonError) {
    // Syntax errors, wrong top-level kinds, missing members and wrong member types are all mixed
    // in here. The budget's value must be an integer: 1.5 and "12" are refused, and so is
    // 9223372036854775808, one more than the largest signed 64-bit number, which would otherwise
    // have to wrap or lose precision. The bytes ff fe are not valid UTF-8.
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
    };
    // Triggers are authenticated by signature instead of token, so this one goes through invoke()
    // and not through the table. The signature is good, which leaves the body as the reason for
    // the 400.
    ASSERT_EQ(invoke(Backend::kPreSignUp, "nope")->status, 400);
    for (const auto& c : cases) {
        // A good token goes with each request, so a 400 cannot be hiding a 401 on the routes that
        // need one.
        auto res = send(c.method, c.path, c.body, "good:5550100001");
        ASSERT_TRUE(res) << c.path << " " << c.body;
        EXPECT_EQ(res->status, 400) << c.method << " " << c.path << " " << c.body;
        EXPECT_TRUE(bodyOf(res).contains("error")) << res->body;
    }
    // Nothing of it reached the state.
    EXPECT_FALSE(state->snapshot()["users"]["5550100001"].contains("budget"));
}

TEST_F(BackendTest, EndpointsForASignedInPersonRefuseAMissingOrBadToken) {
    // The bodies are acceptable, which leaves the token as the only ground for refusal. The
    // precheck and the PATCH of /v1/login are absent because they are called by people who have
    // not signed in yet.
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
        // "Bearer good:5550100001" contains an acceptable token but does not begin with it, so it
        // shows that the header is passed on whole and no scheme is stripped.
        for (const char* token : {"", "bad", "Bearer good:5550100001"}) {
            auto res = send(c.method, c.path, c.body, token);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << c.method << " " << c.path << " with '" << token << "'";
        }
    }
    // A refused call must not leave a record behind for the person it named.
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, ANewPersonIsOnboardedUntilTheSurveyIsAnswered) {
    const std::string token = "good:5550100001";
    auto first = send("GET", "/v1/client/mobilestate", "", token);
    ASSERT_EQ(first->status, 200);
    // The parentheses around the json value keep the preprocessor from splitting the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(bodyOf(first), (json{{"survey", {{"type", "onboarding"}, {"questionIds", kQuestions}}}}));

    // One answer out of the three questions is enough: posting the survey ends the onboarding, not
    // answering it completely.
    auto answered = send("POST", "/v1/client/surveys/onboarding", R"([{"id":"q1","entered_value":"Yes"}])", token);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/mobilestate", "", token))["survey"]["type"], "none");

    // The check-in command asks for a fresh fetch through the token's fetch state; the check-in
    // lists the one question it asks.
    ASSERT_TRUE(state->startCheckin("5550100001"));
    // The order of these reads matters. startCheckin() raises the fetch state to "1", fetching the
    // mobile state delivers the check-in and lowers it to "0" again, so the token has to be looked
    // at once before and once after the fetch.
    EXPECT_EQ(state->tokenClaims("5550100001", json::object())["custom:fetchState"], "1");
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/mobilestate", "", token)),
              (json{{"survey", {{"type", "checkin"}, {"questionIds", kCheckInQuestions}}}}));
    EXPECT_EQ(state->tokenClaims("5550100001", json::object())["custom:fetchState"], "0");
    // A check-in can only be started for a person the state already knows; this number has not
    // been used before.
    EXPECT_FALSE(state->startCheckin("5550109999"));
}

TEST_F(BackendTest, TheBudgetIsKeptPerPersonAndSurvivesARestart) {
    // Someone who has submitted nothing gets a default budget, not an empty list, and its
    // descriptions carry HTML markup that the client is expected to receive unescaped.
    auto fetched = bodyOf(send("GET", "/v1/client/budget", "", "good:5550100001"));
    ASSERT_TRUE(fetched["questions"].is_array());
    ASSERT_FALSE(fetched["questions"].empty());
    EXPECT_NE(fetched["questions"][0]["description"].get<std::string>().find("<b>"), std::string::npos);

    const json submitted = {{"questions", {{{"id", "housing"}, {"name", "Housing"}, {"value", 1250}}}}};
    EXPECT_EQ(send("POST", "/v1/client/budget", submitted.dump(), "good:5550100001")->status, 200);
    // The second person still sees something other than the submitted budget, so one person's post
    // has not replaced the default for everyone.
    EXPECT_NE(bodyOf(send("GET", "/v1/client/budget", "", "good:5550100002")), submitted);

    // The new StackState starts from the folder alone, so the budget can only come back if the
    // POST had been written to disk.
    stop();
    start();
    EXPECT_EQ(bodyOf(send("GET", "/v1/client/budget", "", "good:5550100001")), submitted);
}

TEST_F(BackendTest, PrecheckAcceptsRosterPeopleAndAsksForTheBirthDateOtherwise) {
    // The cases separate "not found" from "malformed". Wrong digits, a missing birth date where
    // one is needed and a birth date one day off all give 404. Null names do too: they count as
    // well-formed but match nobody, even with digits that fit alice, whereas a number as the name
    // is a 400 in the malformed table.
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
    // Wraps the attributes in the event shape the trigger reads: the user name at the top, the
    // attributes under request.userAttributes.
    auto signUp = [&](const std::string& user, const json& attributes) {
        json event = {{"userName", user}, {"request", {{"userAttributes", attributes}}}};
        return invoke(Backend::kPreSignUp, event.dump());
    };
    const json alice = {{"given_name", "Alice"}, {"family_name", "Nguyen"}, {"custom:ssn", "1234"}};
    auto stranger = signUp("5550100009", {{"given_name", "Eve"}, {"family_name", "X"}, {"custom:ssn", "0000"}});
    // A refusal by a trigger is not an HTTP error status. As with a Lambda function that threw, it
    // is marked by this header and carries its marker text in errorMessage.
    EXPECT_EQ(stranger->get_header_value("X-Amz-Function-Error"), "Unhandled");
    EXPECT_EQ(bodyOf(stranger)["errorMessage"], "USER_NOT_FOUND");

    auto admitted = signUp("5550100001", alice);
    EXPECT_FALSE(admitted->has_header("X-Amz-Function-Error"));
    EXPECT_EQ(bodyOf(admitted)["response"]["autoConfirmUser"], false);
    // The roster entry is what counts, not the user name: alice was admitted as 5550100001, so the
    // same attributes under a second number are refused. Which marker comes back depends on
    // whether the first sign-up was confirmed, hence one attempt before confirmSignUp() and one
    // after it.
    EXPECT_EQ(bodyOf(signUp("5550100002", alice))["errorMessage"], "ALREADY_REGISTERED_UNCONFIRMED");
    state->confirmSignUp("5550100001");
    EXPECT_EQ(bodyOf(signUp("5550100002", alice))["errorMessage"], "ALREADY_REGISTERED_CONFIRMED");

    // Relies on the sign-up above. The event itself names no company, so the company claim has to
    // come from what the state recorded when the person was admitted.
    json tokenEvent = {{"userName", "5550100001"},
                       {"request", {{"userAttributes", {{"given_name", "Alice"}, {"phone_number", "+15550100001"}}}}}};
    auto claims = bodyOf(invoke(Backend::kPreTokenGeneration, tokenEvent.dump()))["response"]["claimsOverrideDetails"];
    // The company as the service issues it: an identifier that can be a link's host label.
    EXPECT_EQ(claims["claimsToAddOrOverride"]["custom:company"], "harborfreight");
    EXPECT_EQ(claims["claimsToAddOrOverride"]["given_name"], "Alice");
    EXPECT_TRUE(claims["claimsToAddOrOverride"]["custom:guid"].is_string());
    // The digits were needed to find the roster entry and are kept out of the issued token.
    EXPECT_EQ(claims["claimsToSuppress"], json({"custom:ssn"}));
}

TEST_F(BackendTest, PagesNeedAValidTokenAndGreetThePerson) {
    auto page = send("GET", "/mobile/feed", "", "good:5550100001");
    EXPECT_EQ(page->status, 200);
    // The name comes from the given_name claim, which the fixture's verifier sets to Alice for
    // each token it accepts.
    EXPECT_NE(page->body.find("Hello, Alice!"), std::string::npos);
    EXPECT_NE(page->body.find("publishMessage"), std::string::npos);
    // The profile names the company as people know it, not by the token's identifier.
    auto profile = send("GET", "/mobile/profile", "", "good-harborfreight:5550100001");
    EXPECT_NE(profile->body.find("<p>Harbor Freight Lines</p>"), std::string::npos) << profile->body;
    auto refused = send("GET", "/mobile/profile", "", "bad");
    EXPECT_EQ(refused->status, 401);
    // A page is shown inside the app, so a refusal must still carry a script that reports the
    // event; the 401 status alone would not reach the app's page handling.
    EXPECT_NE(refused->body.find(R"(event: "AUTH")"), std::string::npos);
    EXPECT_EQ(send("GET", "/mobile/other", "", "good:5550100001")->status, 404);
}

TEST_F(BackendTest, CommandsNeedTheStacksKey) {
    // send() has no way to add the command key, so this request arrives without it. The counter is
    // checked right after, because the refusal has to happen before the pool is touched.
    EXPECT_EQ(send("POST", "/devstack/reset", "{}")->status, 403);
    EXPECT_EQ(poolClears, 0);
    // A signed-in call goes first so that the reset acts on a stack that has been used.
    send("GET", "/v1/client/mobilestate", "", "good:5550100001");
    auto reset = client->Post("/devstack/reset", httplib::Headers{{"X-Devstack-Key", "key"}}, "{}", "application/json");
    EXPECT_EQ(reset->status, 200);
    EXPECT_EQ(poolClears, 1);
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, MigrationGivesTheLegacyAccountsNewCredentials) {
    // This local hides the fixture's set of the same name inside the test. The migrateAccount
    // callback captured the fixture, so it still fills the set.
    auto migrated = send("PATCH", "/v1/login", R"({"username":"dkrause"})");
    EXPECT_EQ(migrated->status, 200);
    // The user name is the new one from the legacy entry and the password is what the fixture's
    // migrateAccount returned, so the answer joins the state's part of the move with the pool's.
    EXPECT_EQ(bodyOf(migrated), (json{{"username", "5550100199"}, {"password", "new-password1"}}));
    EXPECT_EQ(send("PATCH", "/v1/login", R"({"username":"someone"})")->status, 404);
    // Moved once: the second time is a conflict that says where the account went.
    auto again = send("PATCH", "/v1/login", R"({"username":"dkrause"})");
    EXPECT_EQ(again->status, 409);
    EXPECT_NE(textOf(bodyOf(again), "error").find("5550100199"), std::string::npos) << again->body;
}

// A write cut short by a kill leaves its temporary file beside the state: the next start removes it,
// so a stack killed again and again gathers nothing, and leaves every other file alone.
TEST(StackStateFile, TheTemporaryFilesOfWritesCutShortAreRemovedAtStart) {
    testsupport::TempDir folder;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before StackState opens it.
    std::ofstream(folder.path() / "state.json") << StackState::seed().dump();
    std::filesystem::create_directory(folder.path() / "state");
    for (const char* name : {".state.json.AbC123", ".other.json.AbC123", "notes.txt", "state/.5550100002.json.AbC123"})
        std::ofstream(folder.path() / name) << "{";
    // The clean-up happens in this constructor. The sign-up that follows then writes a person's
    // file, showing that the folder is still usable afterwards.
    StackState state(folder.path() / "state.json", {kQuestions});
    state.confirmSignUp("5550100001");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        left.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    // Two of the planted files are gone: .state.json.AbC123, named after the state file, and
    // .5550100002.json.AbC123 in the folder of people. .other.json.AbC123 has the same pattern but
    // belongs to no file of the stack here, so it stays.
    EXPECT_EQ(left, (std::vector<std::string>{".other.json.AbC123", "notes.txt", "state", "state.json",
                                              "state/5550100001.json"}));
}

TEST(StackStateFile, AnEarlierStateGetsTheCompanyIdentifiers) {
    testsupport::TempDir folder;
    auto earlier = StackState::seed();
    // Turns the current seed back into the earlier layout, in which "company" held the display
    // name and there was no "companyName". The copy has to come before the erase.
    for (auto& entry : earlier["roster"]) {
        entry["company"] = entry["companyName"];
        entry.erase("companyName");
    }
    earlier["legacy"][0]["company"] = "Harbor Freight Lines";
    earlier["users"]["5550100001"] = {{"employeeId", "E-1001"},         {"company", "Harbor Freight Lines"},
                                      {"guid", "g"},                    {"confirmed", true},
                                      {"fetchState", "0"},              {"mobileState", json::object()},
                                      {"surveyAnswers", json::array()}, {"devicePushIds", json::array()}};
    std::ofstream(folder.path() / "state.json") << earlier.dump();

    StackState state(folder.path() / "state.json", {kQuestions});
    // The person and the legacy account were both stored with "Harbor Freight Lines" and must now
    // yield the identifier, so the upgrade reaches beyond the roster.
    EXPECT_EQ(state.tokenClaims("5550100001", json::object())["custom:company"], "harborfreight");
    EXPECT_EQ(state.legacyAccount("dkrause").value_or(json())["company"], "harborfreight");
    EXPECT_EQ(state.companyName("northwind"), "Northwind Clinics");
    // An identifier the roster does not have comes back unchanged, so a caller gets some text to
    // show in any case.
    EXPECT_EQ(state.companyName("elsewhere"), "elsewhere");
    // A second load from the same file would repeat the upgrade if it had stayed in memory, so the
    // roster is compared with the seed's, which has the current layout.
    StackState reloaded(folder.path() / "state.json", {kQuestions});
    EXPECT_EQ(reloaded.snapshot()["roster"], StackState::seed()["roster"]) << "the upgrade was saved";
}

TEST_F(BackendTest, DeeplyNestedBodiesAreRefusedOnEveryRoute) {
    const auto deep = nested(50'000);
    // Called on the spot. A depth of 2 would give {"a":{"a":1}}: objects nest through a different
    // branch of a parser than arrays do, so both shapes are sent.
    const auto deepObject = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
        return text + "1" + std::string(depth, '}');
    }(50'000);
    // The deep value sits at the top, inside a member the route reads, or inside one it does not
    // know. The last kind matters because a route that looks only at its own members could still
    // parse, copy or store the rest.
    const struct {
        const char* method;
        const char* path;
        std::string body;
    } cases[] = {
        {"POST", "/v1/client/precheck", deep},
        {"POST", "/v1/client/precheck", R"({"first_name":)" + deep + "}"},
        {"PUT", "/v1/login", deepObject},
        {"PATCH", "/v1/login", deep},
        {"POST", "/v1/client/surveys/onboarding", "[" + deep + "]"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"id":"q1","entered_value":)" + deepObject + "}]"},
        {"POST", "/v1/client/budget", R"({"questions":)" + deep + "}"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","name":)" + deepObject + "}]}"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","extra":)" + deep + "}]}"},
        {"POST", "/v1/client/budget", R"({"questions":[],"extra":)" + deepObject + "}"},
    };
    for (const auto& c : cases) {
        auto res = send(c.method, c.path, c.body, "good:5550100001");
        ASSERT_TRUE(res) << c.method << " " << c.path;
        // Only the first 60 characters go into the failure message, as a whole body runs to at
        // least 100,000.
        EXPECT_EQ(res->status, 400) << c.method << " " << c.path << " " << c.body.substr(0, 60);
    }
    const json event = {{"userName", "5550100001"}, {"request", {{"userAttributes", {{"given_name", "x"}}}}}};
    auto deepEvent = event.dump();
    // The last character of the dumped event is its closing brace. Inserting just before it adds a
    // further member and leaves the event well-formed, with the user name and attributes still
    // readable.
    deepEvent.insert(deepEvent.size() - 1, R"(,"callerContext":)" + deep);
    for (const char* function : {Backend::kPreSignUp, Backend::kPostConfirmation, Backend::kPreTokenGeneration}) {
        auto res = invoke(function, deepEvent);
        ASSERT_TRUE(res) << function;
        EXPECT_EQ(res->status, 400) << function;
    }
    auto command = client->Post("/devstack/checkin", httplib::Headers{{"X-Devstack-Key", "key"}}, deep, "application/json");
    EXPECT_EQ(command->status, 400);

    // The stack still serves, and nothing of it was kept (the state file is written whole).
    EXPECT_EQ(send("GET", "/health")->status, 200);
    EXPECT_TRUE(state->snapshot()["users"].empty()) << state->snapshot()["users"].dump().substr(0, 200);
    // Restarting checks the file as well as the memory: had a deep value been written, loading it
    // would fail here.
    stop();
    start();
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, BodiesWithMembersTheRouteDoesNotKnowAreRefused) {
    // Each body is complete and would be accepted without its surplus member, except the one whose
    // entered_value is an object, where a known member has the wrong kind. Refusing instead of
    // ignoring keeps unplanned data out of the state.
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"POST", "/v1/client/budget", R"({"questions":[],"owner":"someone else"})"},
        {"POST", "/v1/client/budget", R"({"questions":[{"id":"a","value":1,"note":"kept?"}]})"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"id":"q1","entered_value":"Yes","extra":[1]}])"},
        {"POST", "/v1/client/surveys/onboarding", R"([{"id":"q1","entered_value":{"nested":"object"}}])"},
        {"POST", "/v1/client/precheck", R"({"first_name":"alice","last_name":"nguyen","last_four_ssn":"1234","x":1})"},
        {"PUT", "/v1/login", R"({"device_push_id":"p","admin":true})"},
        {"PATCH", "/v1/login", R"({"username":"dkrause","password":"p"})"},
    };
    for (const auto& c : cases) {
        auto res = send(c.method, c.path, c.body, "good:5550100001");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.method << " " << c.path << " " << c.body;
    }
    // What the app sends is still taken.
    const json budget = {{"questions", {{{"id", "a"}, {"name", "A"}, {"description", "d"}, {"value", 5}}}}};
    EXPECT_EQ(send("POST", "/v1/client/budget", budget.dump(), "good:5550100001")->status, 200);
    EXPECT_EQ(state->snapshot()["users"]["5550100001"]["budget"], budget);
}

TEST_F(BackendTest, TwoAuthorizationHeadersAreRefusedWhicheverComesFirst) {
    const struct {
        const char* method;
        const char* path;
    } routes[] = {
        {"GET", "/v1/client/mobilestate"},
        {"GET", "/v1/client/budget"},
        {"POST", "/v1/client/budget"},
        {"POST", "/v1/client/surveys/onboarding"},
        {"PUT", "/v1/login"},
        {"GET", "/mobile/feed"},
    };
    // The third pair holds two acceptable tokens for different people. It is refused as well,
    // because taking either one would mean choosing whom the request is for.
    const std::pair<const char*, const char*> pairs[] = {
        {"good:5550100001", "bad"}, {"bad", "good:5550100001"}, {"good:5550100001", "good:5550100002"}};
    for (const auto& route : routes) {
        for (const auto& [first, second] : pairs) {
            // Headers is a multimap, so both entries are sent as separate header lines in this
            // order.
            httplib::Headers headers{{"Authorization", first}, {"Authorization", second}};
            // The methods are C strings, so one side is made a std::string to compare the text and
            // not the pointers.
            auto res = route.method == std::string("GET")
                           ? client->Get(route.path, headers)
                           : route.method == std::string("PUT")
                                 ? client->Put(route.path, headers, R"({"device_push_id":"p"})", "application/json")
                                 : client->Post(route.path, headers, "[]", "application/json");
            ASSERT_TRUE(res);
            // A single bad token gives 401, so on the GET routes the 400 shows that the number of
            // headers is judged before any token is.
            EXPECT_EQ(res->status, 400) << route.method << " " << route.path << " " << first << " / " << second;
        }
    }
    // Neither of the two people named in the headers may have gained a record.
    EXPECT_TRUE(state->snapshot()["users"].empty());
}

TEST_F(BackendTest, OnlyTheUserPoolsSignedCallsReachTheTriggers) {
    const json event = {{"userName", "5550100001"}, {"request", {{"userAttributes", {{"given_name", "Alice"}}}}}};
    const auto body = event.dump();
    const auto path = triggerPath(Backend::kPreTokenGeneration);
    const auto host = "127.0.0.1:" + std::to_string(port);
    const auto now = std::chrono::system_clock::now();
    // Path, body and time are those to be signed, while the request itself is later posted to
    // `path` with `body`. Passing something different here therefore gives a signature that is
    // sound in itself but belongs to another call.
    auto signedBy = [&](const devstack::RequestSignature& credentials, const std::string& signedPath,
                        const std::string& signedBody, std::chrono::system_clock::time_point at) {
        auto signature = credentials.sign("POST", signedPath, host, signedBody, at);
        return httplib::Headers{{"X-Amz-Date", signature.amzDate}, {"Authorization", signature.authorization}};
    };
    const auto good = signedBy(kPoolCredentials, path, body, now);
    // Starts from the accepted headers and changes one. The erase is needed because emplace() on a
    // multimap would add a second header beside the first; an empty value leaves the header out.
    auto with = [&](const char* name, const std::string& value) {
        auto headers = good;
        headers.erase(name);
        if (!value.empty()) headers.emplace(name, value);
        return headers;
    };
    const auto authorization = good.find("Authorization")->second;
    // The text to replace must occur in the header: find() would otherwise return npos and
    // replace() would throw. A change in the header's format thus shows up here and does not turn
    // a case into an unaltered copy.
    auto replaced = [&](const std::string& from, const std::string& to) {
        auto text = authorization;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case departs from the accepted call in one respect, or sends no credential. The dates
    // out of range or with a month 13 must be refused like any other mismatch, without an error
    // escaping from the date conversion. Leaving host out of the signed headers is refused too,
    // since the signature would then not be tied to this server.
    const struct {
        const char* name;
        httplib::Headers headers;
    } cases[] = {
        {"no credential", {}},
        {"no signature", with("Authorization", "")},
        {"another secret", signedBy({"devstack", "guessed"}, path, body, now)},
        {"another key id", signedBy({"someone", "secret-of-this-run"}, path, body, now)},
        {"signed for another function", signedBy(kPoolCredentials, triggerPath(Backend::kPreSignUp), body, now)},
        {"signed for another body", signedBy(kPoolCredentials, path, "{}", now)},
        {"signed an hour ago", signedBy(kPoolCredentials, path, body, now - std::chrono::hours(1))},
        {"date not the signed one", with("X-Amz-Date", "20200101T000000Z")},
        {"date past the clock's range", with("X-Amz-Date", "40520202T000000Z")},
        {"date with a thirteenth month", with("X-Amz-Date", "20261301T000000Z")},
        {"no date", with("X-Amz-Date", "")},
        {"signed headers without host", with("Authorization", replaced("host;x-amz-date", "x-amz-date"))},
        {"signature cut short", with("Authorization", authorization.substr(0, authorization.size() - 2))},
        {"another algorithm", with("Authorization", replaced("AWS4-HMAC-SHA256", "AWS4-HMAC-SHA1"))},
        {"two signatures", [&] {
             auto headers = good;
             headers.emplace("Authorization", authorization);
             return headers;
         }()},
    };
    for (const auto& c : cases) {
        auto res = client->Post(path.c_str(), c.headers, body, "application/json");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 403) << c.name;
        // The refusal must not carry any part of the trigger's answer, such as the claims.
        EXPECT_FALSE(bodyOf(res).contains("response")) << c.name;
    }
    EXPECT_TRUE(state->snapshot()["users"].empty());

    // The unaltered headers come last and are accepted, so the refusals above are owed to what
    // each case changed and not to the event or the path.
    auto accepted = client->Post(path.c_str(), good, body, "application/json");
    EXPECT_EQ(accepted->status, 200);
    EXPECT_TRUE(bodyOf(accepted)["response"].contains("claimsOverrideDetails"));
}

// A state file that is damaged or only part of one is refused at start, naming the file and the
// way out, and is left as it was.
TEST(StackStateFile, ADamagedOrPartialFileIsRefusedAtStartAndLeftAlone) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("devstack-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "state.json";
    auto without = [](const char* key) {
        auto state = StackState::seed();
        state.erase(key);
        return state.dump();
    };
    auto withUser = [](json record) {
        auto state = StackState::seed();
        state["users"]["5550100001"] = std::move(record);
        return state.dump();
    };
    // A complete record. The person cases change or remove one member of it, so each names the
    // single rule it breaks.
    const json person = {{"guid", "g"},           {"confirmed", true},         {"fetchState", "0"},
                         {"mobileState", json::object()}, {"surveyAnswers", json::array()}, {"devicePushIds", json::array()}};
    auto personWith = [&](const char* key, json value) {
        auto record = person;
        // A discarded value means "remove this member". Null could not serve for that, since it is
        // a value a file may really contain.
        if (value.is_discarded()) record.erase(key);
        else record[key] = std::move(value);
        return withUser(record);
    };
    // The list goes from text that does not parse, through missing top-level parts, to single
    // members of the wrong type. Depth is tested with 100,000 brackets, which must end in the same
    // orderly refusal and not exhaust the call stack.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", R"({"users": {)"},
        {"not an object", "[]"},
        {"nested too deep", nested(100'000)},
        {"no roster", without("roster")},
        {"no legacy accounts", without("legacy")},
        {"no terms", without("terms")},
        {"no users", without("users")},
        {"roster not an array", [] { auto s = StackState::seed(); s["roster"] = "all"; return s.dump(); }()},
        {"roster entry without id", [] { auto s = StackState::seed(); s["roster"][0].erase("id"); return s.dump(); }()},
        {"roster name not a text", [] { auto s = StackState::seed(); s["roster"][1]["lastName"] = 7; return s.dump(); }()},
        {"legacy account not an object", [] { auto s = StackState::seed(); s["legacy"][0] = 1; return s.dump(); }()},
        {"person not an object", withUser("5550100001")},
        {"confirmed not true or false", personWith("confirmed", "yes")},
        {"no guid", personWith("guid", json(json::value_t::discarded))},
        {"answers not an array", personWith("surveyAnswers", json::object())},
        {"push ids not texts", personWith("devicePushIds", {1, 2})},
        {"budget not an object", personWith("budget", "none")},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.text;
        // The constructor reports a refusal by throwing, so reaching the line after it is the
        // failure. The message has to hold the path and the command to run, because it is all that
        // the person starting the stack gets to see.
        try {
            StackState state(file, {kQuestions});
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find("devstack reset"), std::string::npos) << c.name << ": " << message;
        }
        // The text is compared as a whole: a refused start must not have tidied, upgraded or
        // shortened the file.
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text) << c.name;
    }

    // A person's record as the stack writes it, and the reset that sets a damaged file aside.
    std::ofstream(file, std::ios::trunc) << withUser(person);
    // The same record that the cases above altered is accepted when left intact, which shows that
    // their refusals came from the alteration.
    EXPECT_NO_THROW(StackState(file, {kQuestions}));
    std::ofstream(file, std::ios::trunc) << without("roster");
    StackState::startAfresh(file);
    // After startAfresh() a new start yields exactly the seed. The person loaded a moment ago is
    // gone as well, so the reset covers people's records and not just the damaged file, whose text
    // is kept under the .before-reset name.
    EXPECT_EQ(StackState(file, {kQuestions}).snapshot(), StackState::seed());
    std::ifstream aside(folder / "state.json.before-reset");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), without("roster"));
    std::filesystem::remove_all(folder);
}

// What the stack keeps is bounded as the service bounds it: a text or list beyond its bound is
// refused with a 400 naming the member, and nothing of it is kept; at the bound it is kept.
TEST_F(BackendTest, StoredTextsAndListsBeyondTheirBoundAreRefusedNamingTheMember) {
    // Starts from a line that is valid by itself and then sets one text to the given length,
    // either adding the member or overwriting "id". Length is thus the only thing that can be
    // wrong. survey() does the same for an answer.
    auto budgetLine = [](const char* key, size_t bytes) {
        json line = {{"id", "housing"}, {"value", 1}};
        line[key] = std::string(bytes, 'x');
        return json{{"questions", {line}}}.dump();
    };
    auto survey = [](const char* key, size_t bytes) {
        json answer = {{"id", "q1"}, {"entered_value", "Yes"}};
        answer[key] = std::string(bytes, 'x');
        return json::array({answer}).dump();
    };
    auto lines = [](size_t count) {
        json questions = json::array();
        for (size_t i = 0; i < count; ++i) questions.push_back({{"id", "l" + std::to_string(i)}, {"value", 1}});
        return json{{"questions", questions}}.dump();
    };
    // The ids run past the three configured questions, q99 being the last of 100. They are
    // accepted, so the route bounds how many answers there are without matching them to the
    // questions asked.
    auto answers = [](size_t count) {
        json all = json::array();
        for (size_t i = 0; i < count; ++i) all.push_back({{"id", "q" + std::to_string(i)}, {"entered_value", "Yes"}});
        return all.dump();
    };
    // The bounds tried are 200 for names and ids, 4000 for a description, 1000 for an entered
    // value, 512 for a push id and 100 for the entries of a list. The answers case looks for a
    // word without quotes because its body is a bare array, which has no member to name.
    const struct {
        const char* method;
        const char* path;
        std::string over;    // one beyond the bound: refused, naming `member`
        std::string at;      // at the bound: kept
        const char* member;
    } cases[] = {
        {"POST", "/v1/client/budget", budgetLine("name", 201), budgetLine("name", 200), "\"name\""},
        {"POST", "/v1/client/budget", budgetLine("id", 201), budgetLine("id", 200), "\"id\""},
        {"POST", "/v1/client/budget", budgetLine("description", 4001), budgetLine("description", 4000), "\"description\""},
        {"POST", "/v1/client/budget", lines(101), lines(100), "\"questions\""},
        {"POST", "/v1/client/surveys/onboarding", survey("entered_value", 1001), survey("entered_value", 1000),
         "\"entered_value\""},
        {"POST", "/v1/client/surveys/onboarding", survey("id", 201), survey("id", 200), "\"id\""},
        {"POST", "/v1/client/surveys/onboarding", answers(101), answers(100), "answers"},
        {"PUT", "/v1/login", json{{"device_push_id", std::string(513, 'a')}}.dump(),
         json{{"device_push_id", std::string(512, 'a')}}.dump(), "\"device_push_id\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.member);
        // Taken anew for each case, as earlier cases have already stored their accepted body. The
        // oversized request goes first, so that the comparison with this snapshot sees nothing but
        // its effect.
        const auto before = state->snapshot();
        auto refused = send(c.method, c.path, c.over, "good:5550100001");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_NE(textOf(bodyOf(refused), "error").find(c.member), std::string::npos) << refused->body;
        EXPECT_EQ(state->snapshot(), before) << "nothing of it was kept";
        auto kept = send(c.method, c.path, c.at, "good:5550100001");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200) << kept->body;
    }
}

// What one person sends again and again is bounded: a person's devices come and go, and only the
// newest push ids and survey posts are kept.
TEST_F(BackendTest, OnlyTheNewestDevicePushIdsAndSurveyPostsAreKept) {
    // The two lists store their entries differently: a push id is kept as a plain text, while a
    // survey post is wrapped in an object under "answers". `entry` builds the stored form to
    // compare with.
    const struct {
        const char* method;
        const char* path;
        std::function<std::string(const std::string&)> body;
        const char* list;
        std::function<json(const std::string&)> entry;  // as the list keeps it
        size_t kept;
    } cases[] = {
        {"PUT", "/v1/login", [](const std::string& id) { return json{{"device_push_id", id}}.dump(); }, "devicePushIds",
         [](const std::string& id) { return json(id); }, StackState::kKeptDevicePushIds},
        {"POST", "/v1/client/surveys/onboarding",
         [](const std::string& id) { return json::array({{{"id", "q1"}, {"entered_value", id}}}).dump(); },
         "surveyAnswers",
         [](const std::string& id) { return json{{"answers", {{{"id", "q1"}, {"entered_value", id}}}}}; },
         StackState::kKeptSurveyPosts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Sends 15 more than are kept, all for one person, because the limit is per person. The
        // ids id-0 to id-14 must drop out, leaving id-15 as the oldest. With a limit of 10, for
        // instance, 25 would be sent and id-15 to id-24 would remain.
        for (size_t i = 0; i < c.kept + 15; ++i)
            ASSERT_EQ(send(c.method, c.path, c.body("id-" + std::to_string(i)), "good:5550100001")->status, 200);
        const auto list = state->snapshot()["users"]["5550100001"][c.list];
        ASSERT_EQ(list.size(), c.kept);
        EXPECT_EQ(list.front(), c.entry("id-15"));
        EXPECT_EQ(list.back(), c.entry("id-" + std::to_string(c.kept + 14)));
    }
}

// The state never grows past what the stack reads at start: a write that would take it there is
// refused with a 507 that says so, and nothing of it is kept, in the file or in memory. The file
// stays one the stack starts from, and what fits is still kept.
TEST_F(BackendTest, AWriteThatWouldPassTheStatesBoundIsRefusedAndTheStateStaysReadable) {
    stop();
    // The bound is the size of the indented seed plus 65,536 bytes. A post takes a little over
    // 2,000 bytes, so roughly 30 of them fill the room.
    maxStateBytes = StackState::seed().dump(2).size() + 64 * 1024;
    start();
    const auto post = json::array({{{"id", "q1"}, {"entered_value", std::string(1000, 'x')}},
                                   {{"id", "q2"}, {"entered_value", std::string(1000, 'y')}}})
                          .dump();
    std::optional<json> beforeRefusal;
    int status = 0;
    std::string answer;
    // The upper limit of 200 ends the loop if nothing is ever refused, and the assertion after it
    // then reports that.
    for (int i = 0; i < 200 && !beforeRefusal; ++i) {
        // Rotates through 20 people, 5550100010 to 5550100029. With a single person, the limit on
        // kept survey posts could discard old ones fast enough that the total never reached the
        // bound.
        const auto token = "good:55501000" + std::to_string(10 + i % 20);
        const auto before = state->snapshot();
        auto res = send("POST", "/v1/client/surveys/onboarding", post, token);
        ASSERT_TRUE(res);
        if (res->status == 200) continue;
        beforeRefusal = before;
        status = res->status;
        answer = res->body;
    }
    ASSERT_TRUE(beforeRefusal) << "no write was refused";
    EXPECT_EQ(status, 507);
    // The message must state the bound in bytes, as configured for this run.
    EXPECT_NE(textOf(json::parse(answer, nullptr, false), "error").find(std::to_string(maxStateBytes)), std::string::npos)
        << answer;
    EXPECT_EQ(state->snapshot(), *beforeRefusal) << "nothing of it was kept";
    // People have files of their own beside the state file, so the bound is compared with the sum
    // over the folder and not with one file's size.
    std::uintmax_t stored = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) stored += entry.file_size();
    EXPECT_LE(stored, maxStateBytes);
    // A separate StackState reads the same folder with the same bound, so what is on disk agrees
    // with what the running backend has in memory.
    EXPECT_EQ(StackState(folder / "state.json", {kQuestions}, maxStateBytes).snapshot(), *beforeRefusal);
    // A write that fits is kept as ever.
    EXPECT_EQ(send("POST", "/v1/client/surveys/onboarding", "[]", "good:5550100010")->status, 200);
}

// The state file of an earlier stack holds everyone: its people move to files of their own at the
// first start, the state file keeps the rest, and the next start reads the same state.
TEST(StackStateFile, AnEarlierSingleFileMovesItsPeopleToTheirOwnFiles) {
    testsupport::TempDir before;
    json earlier;
    {
        StackState state(before.path() / "state.json", {kQuestions});
        state.confirmSignUp("5550100001");
        state.submitBudget("5550100002", {{"questions", json::array()}});
        // The user name contains a path step. It must not lead out of the folder of people, and
        // the count of three files found in that folder below includes this person.
        state.addDevicePushId("../5550100003", "push-1");
        earlier = state.snapshot();
    }
    testsupport::TempDir folder;
    const auto file = folder.path() / "state.json";
    // snapshot() returns the people together with the rest, so dumping it into one file gives the
    // earlier layout.
    std::ofstream(file) << earlier.dump(2);
    EXPECT_EQ(StackState(file, {kQuestions}).snapshot(), earlier);
    std::ifstream shared(file);
    // The people have left the shared file, yet "users" stays as an empty object: a state file
    // without that member is refused as damaged.
    EXPECT_EQ(json::parse(shared)["users"], json::object());
    EXPECT_EQ(devstack::PersonFiles(folder.path() / "state", devstack::kMaxStateFileBytes).load().size(), 3u);
    // This load takes the people from their own files, unlike the first one, which took them from
    // the shared file. Both must give the same state.
    EXPECT_EQ(StackState(file, {kQuestions}).snapshot(), earlier);
}

// A state written before the stack bounded what one person keeps holds every survey post, and may
// be past the bound: it is used, cut to each person's newest posts, when it then fits, and refused
// for its size (never as damaged) and left as it was when it does not.
TEST(StackStateFile, AnEarlierStateKeepsOnlyEachPersonsNewestSurveyPosts) {
    testsupport::TempDir folder;
    const auto file = folder.path() / "state.json";
    // Each post starts with its number, 0 to 39, so the first and last ones kept can be told apart
    // from their neighbours.
    json posts = json::array();
    for (int i = 0; i < 40; ++i)
        posts.push_back({{"answers", {{{"id", "q1"}, {"entered_value", std::to_string(i) + std::string(1000, 'x')}}}}});
    auto earlier = [&](int people) {
        auto state = StackState::seed();
        // The index becomes the last digit of a ten-digit user name, which suits up to ten people.
        for (int i = 0; i < people; ++i)
            state["users"]["555010000" + std::to_string(i)] = {
                {"guid", "g"},           {"confirmed", true},     {"fetchState", "0"},
                {"mobileState", json::object()}, {"surveyAnswers", posts}, {"devicePushIds", json::array()}};
        return state.dump(2);
    };
    // One person's posts fit in it once cut, three people's do not; uncut, all are within the room
    // an earlier stack's file is read with.
    const auto bound = StackState::seed().dump(2).size() + 34'000;
    const struct {
        const char* name;
        std::size_t bound;
        int people;
        bool used;
    } cases[] = {
        {"within the bound", devstack::kMaxStateFileBytes, 1, true},
        {"past the bound, within it once cut", bound, 1, true},
        {"past the bound even once cut", bound, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = earlier(c.people);
        std::ofstream(file, std::ios::trunc) << text;
        try {
            StackState state(file, {kQuestions}, c.bound);
            EXPECT_TRUE(c.used) << "used";
            const auto kept = state.snapshot()["users"]["5550100000"]["surveyAnswers"];
            ASSERT_EQ(kept.size(), StackState::kKeptSurveyPosts);
            // The oldest post kept has the index 40 minus the limit; if the limit were 20, that
            // would be post 20, with post 39 last.
            EXPECT_EQ(kept.front(), posts[40 - StackState::kKeptSurveyPosts]);
            EXPECT_EQ(kept.back(), posts.back());
            EXPECT_LE(std::filesystem::file_size(file), c.bound);
            EXPECT_EQ(StackState(file, {kQuestions}, c.bound).snapshot(), state.snapshot()) << "and saved";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_FALSE(c.used) << message;
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find("devstack reset"), std::string::npos) << message;
            // The file is intact and merely too large, so calling it damaged would send the reader
            // looking for the wrong cause.
            EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << "left as it was";
        }
    }
}

// /health answers ready only while the stack can sign people in.
TEST(BackendHealth, HealthSaysWhyTheStackIsNotReady) {
    const auto folder = std::filesystem::temp_directory_path() / ("devstack-health-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    StackState state(folder / "state.json", {kQuestions});
    // The callback below captures this by reference, so changing it between requests alters the
    // next answer without restarting the server. Each request has been answered before the next
    // change is made.
    std::optional<std::string> reason;
    Backend::Options options;
    options.unavailable = [&] { return reason; };
    Backend backend(state, options);
    devstack::StackServer server;
    backend.install(server);
    // Port 0 lets the system choose a free port. Binding comes before the serving thread starts,
    // so the client knows the port and can connect at once.
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.serve(); });
    httplib::Client client("127.0.0.1", port);
    for (const std::optional<std::string>& now :
         {std::optional<std::string>(), std::optional<std::string>("the user pool stopped")}) {
        reason = now;
        auto res = client.Get("/health");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, now ? 503 : 200);
        // A missing reason reads as an empty text, so the one comparison covers the ready answer
        // and the 503 with its explanation.
        EXPECT_EQ(json::parse(res->body).value("reason", ""), now.value_or("")) << res->body;
    }
    // The serving thread uses the backend, the state and `reason`, all locals of this test, so it
    // has to end before they do.
    server.stop();
    serving.join();
    std::filesystem::remove_all(folder);
}

// Nothing follows a link out of the data folder, and a state file that is no file is refused like a
// damaged one; the link or folder is left as it was.
TEST(StackStateFile, ALinkOrFolderAtTheStateFileIsRefusedAndLeftAlone) {
    const auto folder = std::filesystem::temp_directory_path() / ("devstack-links-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run is cleared first;
    // create_symlink() and mkfifo() fail on a name that already exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "elsewhere");
    const auto file = folder / "state.json";
    std::ofstream(folder / "elsewhere" / "state.json") << StackState::seed().dump();
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a link to a sound file", [&] { std::filesystem::create_symlink(folder / "elsewhere" / "state.json", file); },
         "symbolic link"},
        {"a dangling link", [&] { std::filesystem::create_symlink(folder / "nowhere.json", file); }, "symbolic link"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
        // Opened without waiting for a writer that never comes.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the entry left by the previous case. For a link this takes away the link and not
        // its target, which the check at the end depends on.
        std::filesystem::remove_all(file);
        // An ASSERT inside one of these functions leaves only that function, not the test.
        c.make();
        // symlink_status() describes the entry itself. status() would follow the link and report
        // its target, so a link replaced by a regular file would go unnoticed.
        const auto before = std::filesystem::symlink_status(file).type();
        try {
            StackState state(file, {kQuestions});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_NE(message.find("devstack reset"), std::string::npos) << message;
        }
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
        // Opening a dangling link for writing would create its target, so the absence of that file
        // shows that the link was not followed.
        EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.json"));
    }
    std::ifstream elsewhere(folder / "elsewhere" / "state.json");
    EXPECT_EQ(json::parse(elsewhere), StackState::seed()) << "the file the link led to is untouched";
    std::filesystem::remove_all(folder);
}

}  // namespace
