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
#include <filesystem>
#include <fstream>
#include <thread>

#include "TokenVerifier.h"
#include "core/Config.h"

extern char** environ;

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Where the stack finds the emulator (a path from the build: the compiler may be handed this file by
// a relative path, which would not lead to the tree).
const std::filesystem::path kEmulator = DEVSTACK_COGNITO_LOCAL;

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class StackRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kEmulator.c_str(), X_OK) != 0) GTEST_SKIP() << "cognito-local is not installed: npm ci --prefix tools";
        std::string tmpl = (std::filesystem::temp_directory_path() / "devstack-road-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        folder = tmpl;
        backendPort = freePort();
        poolPort = freePort();
        std::vector<std::string> args = {DEVSTACK_PROGRAM, "serve", "--data-dir", (folder / "data").string(),
                                         "--code", "111222", "--backend-port", std::to_string(backendPort),
                                         "--pool-port", std::to_string(poolPort)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto out = (folder / "out.log").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        ASSERT_EQ(::posix_spawn(&pid, DEVSTACK_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (output().find("devstack: ready") == std::string::npos) {
            int status = 0;
            ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid) << output();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << output();
            std::this_thread::sleep_for(100ms);
        }
    }

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::filesystem::remove_all(folder);
    }

    std::string output() const {
        std::ifstream in(folder / "out.log");
        return {std::istreambuf_iterator<char>(in), {}};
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
    auto [refusedStatus, refused] = pool("SignUp", signUp("5550100009", "Eve", "Stranger", "0000"));
    EXPECT_EQ(refusedStatus, 400);
    EXPECT_EQ(refused.value("__type", ""), "UserLambdaValidationException");
    EXPECT_NE(refused.value("message", "").find("USER_NOT_FOUND"), std::string::npos) << refused.dump();

    ASSERT_EQ(pool("SignUp", signUp("5550100001", "Alice", "Nguyen", "1234")).first, 200);
    EXPECT_NE(output().find("devstack: code 111222 texted to +15550100001"), std::string::npos) << output();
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
    EXPECT_EQ(claims["custom:company"], "Harbor Freight Lines");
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

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

}  // namespace
