#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The npm package cognito-local (a local stand-in for the Amazon Cognito user-pool service), started
// for one test as a child process on an ephemeral loopback port, in a fresh temporary working
// folder, with every code fixed to kCode and the local stack's additions loaded (PoolExtensions:
// the operations the app sends that the package lacks). Construction waits until it answers, then
// creates a user pool (schema: email and the application's custom attributes; sign-up codes go to
// the phone number) and an app client without secret.
// The destructor stops the process and removes the folder.
//
// The package is found through QUILLMORET_COGNITO_LOCAL (path to its bin script) or at
// <repository>/tools/node_modules/.bin/cognito-local (`npm install` in tools/).
class CognitoLocal {
  public:
    static constexpr const char* kCode = "123456";

    struct Options {
        // Lambda triggers: the emulator invokes them at `lambdaEndpoint` (e.g. "http://127.0.0.1:8123"),
        // e.g. triggerFunctions {{"PreSignUp", "PreSignUp"}}.
        std::optional<std::string> lambdaEndpoint;
        std::map<std::string, std::string> triggerFunctions;
        // The pool's password policy; the service's default (8 characters, upper, lower, digit,
        // symbol) when absent.
        std::optional<nlohmann::json> passwordPolicy;
    };

    // The bin script, or nothing when the package is not installed.
    static std::optional<std::filesystem::path> executable();
    // Why executable() found nothing, for a test's skip message.
    static std::string notInstalledReason();

    // Throws std::runtime_error (with the emulator's output) when it cannot be started.
    explicit CognitoLocal(Options options = {});
    ~CognitoLocal();
    CognitoLocal(const CognitoLocal&) = delete;
    CognitoLocal& operator=(const CognitoLocal&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string endpoint() const;
    const std::string& userPoolId() const { return userPoolId_; }
    const std::string& clientId() const { return clientId_; }

    struct Answer {
        long status = 0;
        nlohmann::json body;
    };
    // One call of the service's JSON protocol; throws std::runtime_error when no answer arrives.
    Answer call(const std::string& operation, const nlohmann::json& body) const;
    // Sets attributes of a user as an administrator would (e.g. "custom:guid"); throws on failure.
    void adminUpdateUserAttributes(const std::string& username,
                                   const std::vector<std::pair<std::string, std::string>>& attributes) const;

    // What the emulator has printed so far.
    std::string output() const;

  private:
    bool start(const std::filesystem::path& program);
    void stop();
    void removeFolder();
    Answer require(const std::string& operation, const nlohmann::json& body) const;

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string userPoolId_;
    std::string clientId_;
};

}  // namespace testsupport
