// The stack as a developer runs it: the real program with the real user-pool emulator, its
// triggers and its keys, on free loopback ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <atomic>
#include <thread>

#include "PersonFiles.h"
#include "StackState.h"
#include "TokenVerifier.h"
#include "UserPoolEmulator.h"
#include "core/Config.h"
#include "support/LoopbackPort.h"

extern char** environ;

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Where the stack finds the emulator (a path from the build: the compiler may be handed this file by
// a relative path, which would not lead to the tree).
const std::filesystem::path kEmulator = DEVSTACK_COGNITO_LOCAL;

bool portFree(int port) {
    return !devstack::portProblem(port);
}

class StackRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kEmulator.c_str(), X_OK) != 0) GTEST_SKIP() << "cognito-local is not installed: npm ci --prefix tools";
        std::string tmpl = (std::filesystem::temp_directory_path() / "devstack-road-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        folder = tmpl;
        const auto ports = testsupport::unusedLoopbackPorts(2);
        backendPort = ports[0];
        poolPort = ports[1];
    }

    void TearDown() override {
        stopStack();
        std::filesystem::remove_all(folder);
    }

    // Runs `devstack <arguments> --data-dir <folder>/data` with its output in out.log; `environment`
    // is added to the test's own.
    pid_t launch(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin(), DEVSTACK_PROGRAM);
        arguments.insert(arguments.end(), {"--data-dir", (folder / "data").string()});
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables(environment);
        for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto out = (folder / "out.log").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = -1;
        EXPECT_EQ(::posix_spawn(&child, DEVSTACK_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    // The exit code of a command that runs to its end.
    int run(const std::vector<std::string>& arguments) {
        pid_t child = launch(arguments);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts `devstack serve` on the test's ports and waits until it is ready.
    void startStack(const std::vector<std::string>& environment = {}) {
        pid = launch({"serve", "--code", "111222", "--backend-port", std::to_string(backendPort), "--pool-port",
                      std::to_string(poolPort)},
                     environment);
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (output().find("devstack: ready") == std::string::npos) {
            int status = 0;
            ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid) << output();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << output();
            std::this_thread::sleep_for(100ms);
        }
    }

    void stopStack() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
    }

    std::string output() const {
        std::ifstream in(folder / "out.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Whether the stack's output comes to hold `text` (the deadline is a hang guard only).
    bool waitForOutput(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::pair<int, json> pool(const std::string& operation, const json& body) {
        httplib::Client client("127.0.0.1", poolPort);
        client.set_read_timeout(60);
        auto res = client.Post("/", {{"X-Amz-Target", "AWSCognitoIdentityProviderService." + operation}}, body.dump(),
                               "application/x-amz-json-1.1");
        if (!res) return {0, json()};
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    json signUp(const std::string& phone, const std::string& first, const std::string& last, const std::string& ssn) {
        return {{"ClientId", Config::CognitoIdentityUserPoolAppClientId()},
                {"Username", phone},
                {"Password", "k3j4h5g6f7"},
                {"UserAttributes",
                 {{{"Name", "given_name"}, {"Value", first}},
                  {{"Name", "family_name"}, {"Value", last}},
                  {{"Name", "custom:ssn"}, {"Value", ssn}},
                  {{"Name", "email"}, {"Value", "someone@example.com"}},
                  {{"Name", "phone_number"}, {"Value", "+1" + phone}}}}};
    }

    std::filesystem::path folder;
    pid_t pid = -1;
    int backendPort = 0;
    int poolPort = 0;
};

TEST_F(StackRoadTest, ARosterPersonSignsUpAndReachesTheBackendWithTheIdentityToken) {
    startStack();
    auto [refusedStatus, refused] = pool("SignUp", signUp("5550100009", "Eve", "Stranger", "0000"));
    EXPECT_EQ(refusedStatus, 400);
    EXPECT_EQ(refused.value("__type", ""), "UserLambdaValidationException");
    EXPECT_NE(refused.value("message", "").find("USER_NOT_FOUND"), std::string::npos) << refused.dump();

    ASSERT_EQ(pool("SignUp", signUp("5550100001", "Alice", "Nguyen", "1234")).first, 200);
    // The emulator logs asynchronously: the code's line may follow the answer.
    EXPECT_TRUE(waitForOutput("devstack: code 111222 texted to +15550100001")) << output();
    const auto client = Config::CognitoIdentityUserPoolAppClientId();
    ASSERT_EQ(pool("ConfirmSignUp", {{"ClientId", client}, {"Username", "5550100001"}, {"ConfirmationCode", "111222"}}).first,
              200);
    auto [authStatus, auth] = pool("InitiateAuth", {{"ClientId", client},
                                                    {"AuthFlow", "USER_PASSWORD_AUTH"},
                                                    {"AuthParameters", {{"USERNAME", "5550100001"}, {"PASSWORD", "k3j4h5g6f7"}}}});
    ASSERT_EQ(authStatus, 200) << auth.dump();
    const auto idToken = auth["AuthenticationResult"]["IdToken"].get<std::string>();
    const auto accessToken = auth["AuthenticationResult"]["AccessToken"].get<std::string>();

    auto payload = idToken.substr(idToken.find('.') + 1);
    payload = payload.substr(0, payload.find('.'));
    auto claims = json::parse(*devstack::TokenVerifier::base64UrlDecode(payload));
    EXPECT_EQ(claims["given_name"], "Alice");
    EXPECT_EQ(claims["family_name"], "Nguyen");
    EXPECT_EQ(claims["phone_number"], "+15550100001");
    EXPECT_EQ(claims["custom:company"], "harborfreight") << "an identifier a referral link can be issued under";
    EXPECT_EQ(claims["custom:fetchState"], "0");
    EXPECT_TRUE(claims["custom:guid"].is_string());
    EXPECT_FALSE(claims.contains("custom:ssn"));

    httplib::Client backend("127.0.0.1", backendPort);
    auto state = backend.Get("/v1/client/mobilestate", {{"Authorization", idToken}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_EQ(json::parse(state->body)["survey"]["type"], "onboarding");
    EXPECT_EQ(backend.Get("/v1/client/mobilestate", {{"Authorization", accessToken}})->status, 401);
    auto page = backend.Get("/mobile/feed", {{"Authorization", idToken}});
    EXPECT_NE(page->body.find("Hello, Alice!"), std::string::npos);
    auto profile = backend.Get("/mobile/profile", {{"Authorization", idToken}});
    EXPECT_NE(profile->body.find("Harbor Freight Lines"), std::string::npos) << "the name people know";

    // The pool's trigger calls above were signed; another local process gets no one's claims.
    const json tokenEvent = {{"userName", "5550100001"}, {"request", {{"userAttributes", json::object()}}}};
    auto asked = backend.Post("/2015-03-31/functions/devstack-pre-token-generation/invocations", tokenEvent.dump(),
                              "application/json");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 403);
    EXPECT_EQ(asked->body.find("custom:guid"), std::string::npos);

    // The chat service takes the same token, and only that: the person's conversation, answered
    // with the stack's command.
    const httplib::Headers chatHeaders{{"Authorization", idToken}, {"X-Chat-App-Id", Config::IntercomAPPID()}};
    EXPECT_EQ(backend.Get("/chat/conversation?after=0", {{"Authorization", accessToken},
                                                         {"X-Chat-App-Id", Config::IntercomAPPID()}})->status, 401);
    auto posted = backend.Post("/chat/messages", chatHeaders, R"({"text":"Hello?","clientId":"c-1"})", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200) << posted->body;
    auto devstack = [&](const std::vector<std::string>& words) {
        std::vector<std::string> args = {DEVSTACK_PROGRAM};
        args.insert(args.end(), words.begin(), words.end());
        for (const auto& more : {std::string("--data-dir"), (folder / "data").string(), std::string("--backend-port"),
                                 std::to_string(backendPort)})
            args.push_back(more);
        std::string command;
        for (const auto& a : args) command += "'" + a + "' ";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        const int status = pipe ? ::pclose(pipe) : -1;
        return std::make_pair(status, out);
    };
    EXPECT_EQ(devstack({"chat", "reply", "5550100001", "Hi Alice, how can I help?"}).first, 0);
    auto conversation = backend.Get("/chat/conversation?after=1", chatHeaders);
    ASSERT_TRUE(conversation);
    const auto answer = json::parse(conversation->body);
    EXPECT_EQ(answer["user"], "5550100001");
    ASSERT_EQ(answer["messages"].size(), 1u);
    EXPECT_EQ(answer["messages"][0]["from"], "assistant");
    const auto [listStatus, list] = devstack({"chat", "list"});
    EXPECT_EQ(listStatus, 0);
    EXPECT_NE(list.find("5550100001"), std::string::npos) << list;
    EXPECT_NE(list.find("Hi Alice, how can I help?"), std::string::npos) << list;
    const auto [showStatus, shown] = devstack({"chat", "show", "5550100001"});
    EXPECT_EQ(showStatus, 0);
    EXPECT_NE(shown.find(": Hello?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Financial Assistant: Hi Alice, how can I help?"), std::string::npos) << shown;
    EXPECT_NE(devstack({"chat", "reply", "5550100077", "nobody"}).first, 0) << "no conversation, no reply";

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

// However the stack ends, its user pool ends with it: after a kill -9 the next stack starts on the
// same ports. Also when the emulator is a wrapper that runs Node as a child of its own.
TEST_F(StackRoadTest, AStackKilledOutrightLeavesNoUserPoolBehind) {
    const auto wrapper = folder / "cognito-local-wrapper";
    std::ofstream(wrapper) << "#!/bin/sh\n\"" << kEmulator.string() << "\" \"$@\"\nexit $?\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"the emulator itself", {}},
        {"a wrapper script", {"QUILLMORET_COGNITO_LOCAL=" + wrapper.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startStack(c.environment));
        ASSERT_FALSE(portFree(poolPort));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        // A hang guard only: the pool goes within moments.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!portFree(poolPort) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(portFree(poolPort)) << "the user pool outlived the stack";
        ASSERT_NO_FATAL_FAILURE(startStack(c.environment));
        stopStack();
    }
}

// A stack stopped after it served leaves its closed connections waiting out their time on its port
// (TIME_WAIT); a new stack must start there at once, as a person restarting the stack expects.
TEST_F(StackRoadTest, AStackStoppedAfterServingStartsAgainAtOnceOnTheSamePorts) {
    ASSERT_NO_FATAL_FAILURE(startStack());
    for (int i = 0; i < 3; ++i) {
        httplib::Client client("127.0.0.1", backendPort);  // asks the server to close: its side waits
        auto res = client.Get("/mobile/feed");
        ASSERT_TRUE(res) << "the backend did not answer";
    }
    stopStack();
    ASSERT_NO_FATAL_FAILURE(startStack());
    httplib::Client client("127.0.0.1", backendPort);
    EXPECT_TRUE(client.Get("/mobile/feed"));
}

// A damaged state file stops the start with the way out; `devstack reset` works with no stack.
TEST_F(StackRoadTest, ADamagedStateFileIsRefusedAtStartUntilReset) {
    std::filesystem::create_directories(folder / "data");
    const auto file = folder / "data" / "state.json";
    std::ofstream(file) << R"({"legacy": [], "terms": "", "users": {}})";
    const int refused = run({"serve", "--backend-port", std::to_string(backendPort), "--pool-port",
                             std::to_string(poolPort)});
    EXPECT_EQ(refused, 1);
    EXPECT_NE(output().find(file.string()), std::string::npos) << output();
    EXPECT_NE(output().find("roster"), std::string::npos) << output();
    EXPECT_NE(output().find("devstack reset"), std::string::npos) << output();
    EXPECT_TRUE(portFree(poolPort));

    EXPECT_EQ(run({"reset"}), 0) << output();
    ASSERT_NO_FATAL_FAILURE(startStack());
    EXPECT_EQ(run({"reset", "--backend-port", std::to_string(backendPort)}), 0) << output();
}

// Every operation the app's user-pool client sends (src/platform/userpool), in the order a person's
// road sends them, is served: none is answered as unsupported, and each answers as the service does.
TEST_F(StackRoadTest, EveryPoolOperationTheAppSendsIsServed) {
    ASSERT_NO_FATAL_FAILURE(startStack());
    const auto client = Config::CognitoIdentityUserPoolAppClientId();
    const std::string phone = "5550100002";
    auto codeLines = [&] {
        const auto text = output();
        std::size_t count = 0;
        const std::string line = "texted to +1" + phone;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    };
    json tokens;
    struct Step {
        const char* operation;
        std::function<json()> body;
        std::string errorType;  // empty: the call succeeds
    };
    const std::vector<Step> road = {
        {"SignUp", [&] { return signUp(phone, "Marcus", "Lee", "5678"); }, ""},
        {"ResendConfirmationCode", [&] { return json{{"ClientId", client}, {"Username", phone}}; }, ""},
        {"ConfirmSignUp",
         [&] {
             return json{{"ClientId", client}, {"Username", phone}, {"ConfirmationCode", "111222"}, {"ForceAliasCreation", true}};
         },
         ""},
        {"ResendConfirmationCode", [&] { return json{{"ClientId", client}, {"Username", phone}}; },
         "InvalidParameterException"},
        {"ResendConfirmationCode", [&] { return json{{"ClientId", client}, {"Username", "5550100077"}}; },
         "UserNotFoundException"},
        {"InitiateAuth",
         [&] {
             return json{{"ClientId", client},
                         {"AuthFlow", "USER_PASSWORD_AUTH"},
                         {"AuthParameters", {{"USERNAME", phone}, {"PASSWORD", "k3j4h5g6f7"}}},
                         {"ClientMetadata", {{"source", "registration"}}}};
         },
         ""},
        {"GetUser", [&] { return json{{"AccessToken", tokens["AccessToken"]}}; }, ""},
        {"InitiateAuth",
         [&] {
             return json{{"ClientId", client},
                         {"AuthFlow", "REFRESH_TOKEN_AUTH"},
                         {"AuthParameters", {{"REFRESH_TOKEN", tokens["RefreshToken"]}}}};
         },
         ""},
        {"ForgotPassword", [&] { return json{{"ClientId", client}, {"Username", phone}}; }, ""},
        {"ConfirmForgotPassword",
         [&] {
             return json{{"ClientId", client}, {"Username", phone}, {"ConfirmationCode", "111222"}, {"Password", "a9s8d7f6g5"}};
         },
         ""},
        {"RevokeToken", [&] { return json{{"ClientId", client}, {"Token", tokens["RefreshToken"]}}; }, ""},
    };
    for (const auto& step : road) {
        SCOPED_TRACE(step.operation);
        auto [status, answer] = pool(step.operation, step.body());
        ASSERT_NE(status, 0) << "no answer";
        EXPECT_EQ(answer.value("__type", ""), step.errorType) << answer.dump();
        EXPECT_EQ(status, step.errorType.empty() ? 200 : 400) << answer.dump();
        if (answer.contains("AuthenticationResult") && answer["AuthenticationResult"].contains("RefreshToken"))
            tokens = answer["AuthenticationResult"];
        if (step.operation == std::string("ResendConfirmationCode") && step.errorType.empty()) {
            // The new code is on the console before anything else happens: a person waits for it.
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (codeLines() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
            EXPECT_EQ(codeLines(), 2u) << "the sign-up's code and the new one\n" << output();
        }
    }
    EXPECT_EQ(codeLines(), 2u) << output();
}

// Rounds of writes that are each acknowledged — people the pool creates, sign-ins (each keeps a
// refresh token in the pool's file), survey answers, budgets and chat messages — ended by a kill -9
// or a SIGTERM at a random moment. After every restart each acknowledged write is there: the pool's
// file included, which a stop in the middle of its write used to damage.
TEST_F(StackRoadTest, EveryAcknowledgedWriteSurvivesAStopAtAnyMoment) {
    constexpr int kRounds = 30;
    const auto seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto client = Config::CognitoIdentityUserPoolAppClientId();
    const auto poolId = Config::CognitoIdentityUserPoolId();
    const std::string person = "5550199000";
    const std::string password = "k3j4h5g6f7";

    ASSERT_NO_FATAL_FAILURE(startStack());
    ASSERT_EQ(pool("AdminCreateUser", {{"UserPoolId", poolId}, {"Username", person}, {"MessageAction", "SUPPRESS"}}).first,
              200);
    ASSERT_EQ(pool("AdminSetUserPassword",
                   {{"UserPoolId", poolId}, {"Username", person}, {"Password", password}, {"Permanent", true}})
                  .first,
              200);

    std::vector<std::string> created;         // every user whose creation was acknowledged
    std::vector<std::string> answers;         // every acknowledged survey answer
    std::vector<std::string> messages;        // every acknowledged chat message's client id
    long lastBudget = -1;                     // the last acknowledged budget's value
    long budgetsSent = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop{false};
        std::mutex mutex;
        // The pool's own writes: new people, one after another.
        std::thread creator([&] {
            for (int n = 0; !stop; ++n) {
                if (n >= 1000) break;
                char name[16];
                std::snprintf(name, sizeof name, "55502%05d", round * 1000 + n);
                auto [status, answer] = pool("AdminCreateUser", {{"UserPoolId", poolId}, {"Username", name},
                                                                 {"MessageAction", "SUPPRESS"}});
                if (status == 200) {
                    std::lock_guard lock(mutex);
                    created.push_back(name);
                } else if (status == 0) {
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
        // A person who signs in again and again and keeps writing to the backend and the chat.
        std::thread writer([&] {
            httplib::Client backend("127.0.0.1", backendPort);
            backend.set_connection_timeout(2);
            backend.set_read_timeout(60);
            for (int n = 0; !stop; ++n) {
                auto [status, auth] = pool("InitiateAuth", {{"ClientId", client},
                                                            {"AuthFlow", "USER_PASSWORD_AUTH"},
                                                            {"AuthParameters", {{"USERNAME", person}, {"PASSWORD", password}}}});
                if (status != 200) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                const auto token = auth["AuthenticationResult"]["IdToken"].get<std::string>();
                const auto tag = std::to_string(round) + "-" + std::to_string(n);
                const json survey = json::array({{{"id", "q1"}, {"entered_value", tag}}});
                if (auto res = backend.Post("/v1/client/surveys/onboarding", {{"Authorization", token}}, survey.dump(),
                                            "application/json");
                    res && res->status == 200) {
                    std::lock_guard lock(mutex);
                    answers.push_back(tag);
                }
                long value;
                {
                    std::lock_guard lock(mutex);
                    value = ++budgetsSent;
                }
                const json budget = {{"questions", json::array({{{"id", "housing"}, {"value", value}}})}};
                if (auto res = backend.Post("/v1/client/budget", {{"Authorization", token}}, budget.dump(),
                                            "application/json");
                    res && res->status == 200) {
                    std::lock_guard lock(mutex);
                    lastBudget = std::max(lastBudget, value);
                }
                const json message = {{"text", "message " + tag}, {"clientId", tag}};
                if (auto res = backend.Post("/chat/messages",
                                            {{"Authorization", token}, {"X-Chat-App-Id", Config::IntercomAPPID()}},
                                            message.dump(), "application/json");
                    res && res->status == 200) {
                    std::lock_guard lock(mutex);
                    messages.push_back(tag);
                }
            }
        });
        // A random moment while they write.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(random)));
        const int signal = std::bernoulli_distribution(0.5)(random) ? SIGKILL : SIGTERM;
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        stop = true;
        creator.join();
        writer.join();
        const auto deadline = std::chrono::steady_clock::now() + 120s;  // a hang guard only
        while (!portFree(poolPort) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(portFree(poolPort)) << "the user pool outlived the stack";

        // A damaged file would stop the start here, with the stack's refusal in the message.
        ASSERT_NO_FATAL_FAILURE(startStack());
        auto [listed, list] = pool("ListUsers", {{"UserPoolId", poolId}});
        ASSERT_EQ(listed, 200);
        std::set<std::string> users;
        for (const auto& user : list["Users"]) users.insert(user.value("Username", ""));
        for (const auto& name : created) EXPECT_TRUE(users.count(name)) << name << " was created and is gone";
        ASSERT_TRUE(users.count(person));
        if (HasFailure()) return;
    }
    // The backend's and the chat's files, as the last stack left them (it has read them at start).
    stopStack();
    const auto people = devstack::PersonFiles(folder / "data" / "state", devstack::kMaxStateFileBytes).load();
    ASSERT_TRUE(people.count(person));
    const json state = {{"users", {{person, people.at(person)}}}};
    // A person keeps the newest survey posts: an acknowledged answer is there unless as many newer
    // posts took its place. A tag "<round>-<n>" orders the posts as they were sent.
    const auto order = [](const std::string& tag) {
        const auto dash = tag.find('-');
        return std::pair{std::stoi(tag.substr(0, dash)), std::stoi(tag.substr(dash + 1))};
    };
    const auto& posts = state["users"][person]["surveyAnswers"];
    ASSERT_LE(posts.size(), devstack::StackState::kKeptSurveyPosts);
    std::set<std::string> kept;
    for (const auto& entry : posts) kept.insert(entry["answers"][0]["entered_value"].get<std::string>());
    for (const auto& tag : answers) {
        if (kept.count(tag)) continue;
        EXPECT_TRUE(posts.size() == devstack::StackState::kKeptSurveyPosts &&
                    order(tag) < order(posts[0]["answers"][0]["entered_value"]))
            << "the survey answer " << tag << " is gone";
    }
    EXPECT_GE(state["users"][person]["budget"]["questions"][0]["value"].get<long>(), lastBudget);
    const auto conversations = devstack::PersonFiles(folder / "data" / "chat", devstack::kMaxStateFileBytes).load();
    std::set<std::string> sent;
    if (conversations.count(person))
        for (const auto& message : conversations.at(person)["messages"]) sent.insert(message.value("clientId", ""));
    for (const auto& tag : messages) EXPECT_TRUE(sent.count(tag)) << "the chat message " << tag << " is gone";
    // The figures, for the record; a round that wrote nothing acknowledged shows nothing.
    std::cout << kRounds << " rounds: " << created.size() << " people created, " << answers.size() << " survey answers, "
              << messages.size() << " chat messages acknowledged\n";
    EXPECT_GT(created.size(), static_cast<size_t>(kRounds));
}

// The emulator's process among the stack's children (the other is its guardian, a fork of the
// stack that runs nothing else), or -1.
pid_t emulatorOf(pid_t stack) {
    std::ifstream children("/proc/" + std::to_string(stack) + "/task/" + std::to_string(stack) + "/children");
    pid_t child;
    while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "devstack") return child;
    }
    return -1;
}

// When the user pool dies under a running stack, nobody can sign in: the stack says so and stops,
// rather than answer /health as ready.
TEST_F(StackRoadTest, AStackWhosePoolDiesStopsSayingSo) {
    ASSERT_NO_FATAL_FAILURE(startStack());
    const pid_t emulator = emulatorOf(pid);
    ASSERT_GT(emulator, 0) << "no emulator among the stack's children";
    ::kill(emulator, SIGKILL);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;  // a hang guard only
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stack went on without its pool\n" << output();
        std::this_thread::sleep_for(20ms);
    }
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output();
    EXPECT_NE(output().find("the user pool stopped unexpectedly"), std::string::npos) << output();
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "command-key")) << "no stale command key";
    ASSERT_NO_FATAL_FAILURE(startStack());
}

// Every state file of the stack, the pool's too, is refused at start when it cannot be used: the
// file named, `devstack reset` given, no command key left behind, nothing started; after the reset
// the stack starts.
TEST_F(StackRoadTest, UnusableFilesAreRefusedAtStartUntilReset) {
    const auto data = folder / "data";
    const auto db = data / "pool" / ".cognito" / "db";
    const auto poolFile = db / (Config::CognitoIdentityUserPoolId() + ".json");
    const struct {
        const char* name;
        std::filesystem::path file;
        std::function<void()> make;
    } cases[] = {
        {"chat numbered below its messages", data / "chat.json",
         [&] {
             std::ofstream(data / "chat.json") << R"({"lastId":0,"conversations":{"u":{"attributes":{},"messages":[)"
                                                  R"({"id":3,"from":"person","text":"a","time":1}]}}})";
         }},
        {"chat nested too deep", data / "chat.json",
         [&] { std::ofstream(data / "chat.json") << std::string(200'000, '[') + std::string(200'000, ']'); }},
        {"a person's file cut short", data / "state" / "5550100001.json",
         [&] {
             std::filesystem::create_directories(data / "state");
             std::ofstream(data / "state" / "5550100001.json") << R"({"person":"5550100001","record":{"guid":)";
         }},
        {"a conversation's file as a link", data / "chat" / "u.json",
         [&] {
             std::filesystem::create_directories(data / "chat");
             std::filesystem::create_symlink(folder / "elsewhere.json", data / "chat" / "u.json");
         }},
        {"state as a folder", data / "state.json", [&] { std::filesystem::create_directories(data / "state.json"); }},
        {"state as a dangling link", data / "state.json",
         [&] { std::filesystem::create_symlink(folder / "elsewhere.json", data / "state.json"); }},
        {"a pool of wrong types", poolFile,
         [&] {
             std::filesystem::create_directories(db);
             std::ofstream(poolFile) << R"({"Users":[],"Options":{"Id":")" + Config::CognitoIdentityUserPoolId() + R"("}})";
         }},
        {"clients of wrong types", db / "clients.json",
         [&] {
             std::filesystem::create_directories(db);
             std::ofstream(db / "clients.json") << R"({"Clients":[]})";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        c.make();
        const int refused = run({"serve", "--backend-port", std::to_string(backendPort), "--pool-port",
                                 std::to_string(poolPort)});
        EXPECT_EQ(refused, 1) << output();
        EXPECT_NE(output().find(c.file.string()), std::string::npos) << output();
        EXPECT_NE(output().find("devstack reset"), std::string::npos) << output();
        EXPECT_FALSE(std::filesystem::exists(data / "command-key")) << "no stale command key";
        EXPECT_TRUE(portFree(poolPort));
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.json")) << "nothing followed the link";

        EXPECT_EQ(run({"reset"}), 0) << output();
        ASSERT_NO_FATAL_FAILURE(startStack());
        stopStack();
    }
}

// Each sign-in keeps a refresh token in the pool's file: only the newest few stay, and the newest
// still refreshes the session.
TEST_F(StackRoadTest, OnlyTheNewestRefreshTokensAreKept) {
    ASSERT_NO_FATAL_FAILURE(startStack());
    const auto client = Config::CognitoIdentityUserPoolAppClientId();
    const auto poolId = Config::CognitoIdentityUserPoolId();
    const std::string person = "5550199001";
    ASSERT_EQ(pool("AdminCreateUser", {{"UserPoolId", poolId}, {"Username", person}, {"MessageAction", "SUPPRESS"}}).first,
              200);
    ASSERT_EQ(pool("AdminSetUserPassword",
                   {{"UserPoolId", poolId}, {"Username", person}, {"Password", "k3j4h5g6f7"}, {"Permanent", true}})
                  .first,
              200);
    std::vector<std::string> tokens;
    for (int i = 0; i < 12; ++i) {
        auto [status, auth] = pool("InitiateAuth", {{"ClientId", client},
                                                    {"AuthFlow", "USER_PASSWORD_AUTH"},
                                                    {"AuthParameters", {{"USERNAME", person}, {"PASSWORD", "k3j4h5g6f7"}}}});
        ASSERT_EQ(status, 200) << auth.dump();
        tokens.push_back(auth["AuthenticationResult"]["RefreshToken"]);
    }
    std::ifstream file(folder / "data" / "pool" / ".cognito" / "db" / (poolId + ".json"));
    const auto kept = json::parse(file)["Users"][person]["RefreshTokens"];
    EXPECT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.back(), tokens.back());
    auto refresh = [&](const std::string& token) {
        return pool("InitiateAuth",
                    {{"ClientId", client}, {"AuthFlow", "REFRESH_TOKEN_AUTH"}, {"AuthParameters", {{"REFRESH_TOKEN", token}}}})
            .first;
    };
    EXPECT_EQ(refresh(tokens.back()), 200);
    EXPECT_EQ(refresh(tokens.front()), 400) << "an old token is no longer kept";
}

}  // namespace
