#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <jwt/jwt.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/InteractiveAuthenticationDelegate.h"
#include "platform/userpool/PasswordAuthentication.h"
#include "platform/userpool/User.h"
#include "platform/userpool/UserPool.h"
#include "support/TestEnvironment.h"

namespace userpooltest {

using Clock = std::chrono::system_clock;

// A signed token whose claims the client can read; the signature is never checked. `claims` are
// text claims of its own (a person's attributes, as the pool puts them into an identity token).
inline std::string makeToken(const std::string& username, Clock::time_point expiry, const std::string& id,
                             const std::map<std::string, std::string>& claims = {}) {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username).add_claim("jti", id).add_claim("exp", expiry);
    for (const auto& [name, value] : claims) token.add_claim(name, value);
    return token.signature();
}

// A token without an "exp" claim.
inline std::string makeTokenWithoutExpiry(const std::string& username, const std::string& id) {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username).add_claim("jti", id);
    return token.signature();
}

// A token whose claim `name` holds a number of any size.
inline std::string makeTokenWithClaim(const std::string& username, const std::string& name, double value) {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username);
    token.payload().add_claim(name, value);
    return token.signature();
}

// Waits for a task and hands back its result, failing the test when it does not complete.
template <typename T>
std::optional<T> await(const userpool::Task<T>& task, double seconds = 60.0) {
    EXPECT_TRUE(task.waitFor(seconds)) << "the task did not complete";
    if (auto error = task.error()) ADD_FAILURE() << "the task failed: " << error->userInfo.dump();
    return task.result();
}

template <typename T>
foundation::Error awaitError(const userpool::Task<T>& task, double seconds = 60.0) {
    EXPECT_TRUE(task.waitFor(seconds)) << "the task did not complete";
    EXPECT_TRUE(task.isFaulted()) << "the task did not fail";
    return task.error().value_or(foundation::Error{});
}

// A password-authentication handler that records what the pool asks and answers only when told to.
class RecordingHandler : public userpool::PasswordAuthentication {
  public:
    void getDetails(const userpool::PasswordAuthenticationInput& input,
                    std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>>
                        source) override {
        {
            std::lock_guard lock(mutex_);
            inputs.push_back(input);
            source_ = std::move(source);
            detailsThread = std::this_thread::get_id();
        }
        changed_.notify_all();
    }
    void didCompleteStepWithError(const std::optional<foundation::Error>& error) override {
        {
            std::lock_guard lock(mutex_);
            steps.push_back(error);
        }
        changed_.notify_all();
    }

    bool waitForDetailsRequest(double seconds = 60.0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return source_ != nullptr; });
    }
    bool waitForSteps(std::size_t count, double seconds = 60.0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return steps.size() >= count; });
    }
    void supply(const std::string& username, const std::string& password) {
        std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>> source;
        {
            std::lock_guard lock(mutex_);
            source = source_;
        }
        ASSERT_TRUE(source) << "the pool has not asked for details";
        source->setResult({username, password});
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<userpool::PasswordAuthenticationInput> inputs;
    std::vector<std::optional<foundation::Error>> steps;
    std::thread::id detailsThread;

  private:
    std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>> source_;
};

class RecordingDelegate : public userpool::InteractiveAuthenticationDelegate {
  public:
    std::shared_ptr<userpool::PasswordAuthentication> startPasswordAuthentication() override {
        ++starts;
        return handler;
    }
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::atomic<int> starts{0};
};

// A pool registered under "Pool" that talks to a FakeTransport, with a clock the test moves. The
// fake pool knows one password per user and issues tokens valid for an hour.
class UserPoolTest : public testsupport::MainQueueTest {
  public:  // case tables outside the fixture arrange through these
    static constexpr const char* kClientId = "client-1";

    void SetUp() override {
        MainQueueTest::SetUp();
        userpool::ServiceConfiguration configuration("eu-west-1", logLevel());
        configuration.setEndpoint("https://pool.example.test/");
        configuration.setTransport(transport);
        configuration.setClock([now = now_] { return Clock::time_point(std::chrono::seconds(now->load())); });
        userpool::UserPool::registerPool(configuration, {kClientId, "pool-1"}, "Pool");
        pool = userpool::UserPool::pool("Pool");
        scriptSignIn();
    }

    virtual userpool::LogLevel logLevel() const { return userpool::LogLevel::None; }

    Clock::time_point now() const { return Clock::time_point(std::chrono::seconds(now_->load())); }
    void advance(std::chrono::seconds seconds) { *now_ += seconds.count(); }

    // InitiateAuth as the service answers it: USER_PASSWORD_AUTH against `passwords`,
    // REFRESH_TOKEN_AUTH against the refresh tokens it issued.
    void scriptSignIn() {
        transport->on("InitiateAuth", [this](const nlohmann::json& body) {
            std::lock_guard lock(serverMutex_);
            const auto& parameters = body.at("AuthParameters");
            std::string user;
            if (body.at("AuthFlow") == "USER_PASSWORD_AUTH") {
                user = parameters.at("USERNAME").get<std::string>();
                auto it = passwords.find(user);
                if (it == passwords.end() || it->second != parameters.at("PASSWORD").get<std::string>()) {
                    return FakeTransport::failure(400, "NotAuthorizedException",
                                                  "Incorrect username or password.");
                }
            } else {
                auto it = refreshOwners.find(parameters.at("REFRESH_TOKEN").get<std::string>());
                if (it == refreshOwners.end()) {
                    return FakeTransport::failure(400, "NotAuthorizedException",
                                                  "Refresh Token has been revoked");
                }
                user = it->second;
            }
            ++issued;
            auto n = std::to_string(issued);
            nlohmann::json result = {
                {"IdToken", makeToken(user, now() + std::chrono::hours(1), "id-" + n)},
                {"AccessToken", makeToken(user, now() + std::chrono::hours(1), "access-" + n)},
                {"ExpiresIn", 3600},
                {"TokenType", "Bearer"}};
            if (body.at("AuthFlow") == "USER_PASSWORD_AUTH") {
                auto refresh = "refresh-" + n;
                refreshOwners[refresh] = user;
                result["RefreshToken"] = refresh;
            }
            return FakeTransport::ok(
                {{"AuthenticationResult", result}, {"ChallengeParameters", nlohmann::json::object()}});
        });
    }

    // The fake pool stops accepting every refresh token it issued (as after a revocation).
    void revokeRefreshTokens() {
        std::lock_guard lock(serverMutex_);
        refreshOwners.clear();
    }

    // Opens a session for `user` with its password and returns it.
    userpool::UserSession signIn(const std::string& user) {
        auto session = await(pool->getUser(user)->getSession(user, passwords.at(user), std::nullopt));
        if (!session) throw std::runtime_error("sign-in failed");
        return *session;
    }

    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<userpool::UserPool> pool;
    std::map<std::string, std::string> passwords{{"5551230001", "Initial-Pass-1"},
                                                 {"5551230002", "Other-Pass-2"}};

  private:
    std::map<std::string, std::string> refreshOwners;  // refresh tokens the fake pool accepts
    int issued = 0;
    std::shared_ptr<std::atomic<std::int64_t>> now_ =
        std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
    std::mutex serverMutex_;
};

}  // namespace userpooltest
