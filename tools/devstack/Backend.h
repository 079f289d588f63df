#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "StackState.h"
#include "TokenVerifier.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace devstack {

// The HTTP side of the stack on one loopback port: the backend's REST API under /v1/, the mobile web
// application under /mobile/, the user pool's trigger functions (the Lambda Invoke API that the
// emulator calls), a health answer and the stack's own commands.
class Backend {
public:
    struct Options {
        // Checks the "Authorization" header's identity token.
        std::function<TokenVerifier::Result(const std::string&)> verifyToken;
        // Makes the pool's user for a migrated legacy account and gives its new password; nothing
        // when the pool already has a user under the account's new name.
        std::function<std::optional<std::string>(const nlohmann::json& legacyAccount)> migrateAccount;
        // Removes every user of the pool (the stack's reset).
        std::function<void()> clearPool;
        // Needed in "X-Devstack-Key" by the stack's own commands.
        std::string commandKey;
        // Whether a call of the trigger functions comes from the stack's user-pool emulator (its
        // request signature); without it every call is refused.
        std::function<bool(const httplib::Request&)> triggerCaller;
        // Why the stack cannot serve sign-ins (its user pool is starting, or stopped), or nothing
        // when it can; /health answers 503 with the reason then. Unset: always ready.
        std::function<std::optional<std::string>()> unavailable;
    };

    Backend(StackState& state, Options options);

    void install(httplib::Server& server);

    static constexpr const char* kPreSignUp = "devstack-pre-sign-up";
    static constexpr const char* kPostConfirmation = "devstack-post-confirmation";
    static constexpr const char* kPreTokenGeneration = "devstack-pre-token-generation";

private:
    // The user name of the request's one verified identity token. Otherwise nothing, and the answer
    // is set: 400 for more than one "Authorization" header (none of them is picked), else 401.
    std::optional<std::string> authorizedUser(const httplib::Request& req, httplib::Response& res,
                                              nlohmann::json* claims = nullptr) const;
    nlohmann::json trigger(const std::string& function, const nlohmann::json& event, std::string& failure);

    StackState& state_;
    Options options_;
    std::atomic<long> feedsServed_{0};
};

}  // namespace devstack
