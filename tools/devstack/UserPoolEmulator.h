#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "RequestSignature.h"

namespace devstack {

// The local user pool: the npm emulator cognito-local, run as a child process on loopback with its
// data in <data dir>/pool. The pool and app client exist under the application's ids; the trigger
// functions point at the stack. The codes the pool "texts" are relayed to the stack's console.
class UserPoolEmulator {
public:
    struct Options {
        std::filesystem::path executable;  // tools/node_modules/.bin/cognito-local
        std::filesystem::path dataDir;     // the stack's data directory
        int port = 9229;
        std::string poolId;
        std::string clientId;
        std::string lambdaEndpoint;           // where the triggers are invoked (the stack itself)
        RequestSignature lambdaCredentials;   // what the emulator signs its trigger calls with
        std::optional<std::string> fixedCode;  // every code the pool texts, when set
        // Each code the pool sends, with the user it is for and where it went: the phone number, or
        // the e-mail address (the emulator mails the codes of a forgotten password).
        std::function<void(const std::string& username, const std::string& destination, const std::string& code)>
            onCode;
        // Called once, from a thread of the emulator's own, when the emulator stops on its own after it
        // started (a crash, a kill): the stack cannot sign anyone in without it.
        std::function<void()> onStopped;
    };

    explicit UserPoolEmulator(Options options);
    ~UserPoolEmulator();
    UserPoolEmulator(const UserPoolEmulator&) = delete;
    UserPoolEmulator& operator=(const UserPoolEmulator&) = delete;

    // Starts the emulator and waits until it serves the pool's keys; throws with a plain reason.
    // The emulator ends with the stack however the stack ends; call from the thread that lives as
    // long as the stack (the death signal follows the thread that started the emulator).
    void start();
    void stop();

    const nlohmann::json& keys() const { return jwks_; }
    std::string issuer() const;

    // Writes the emulator's configuration and creates the pool and app client files when missing.
    // Throws, naming the file and `devstack reset`, when a pool file is there but damaged: the
    // emulator writes them whole (temporary file, flush, rename), so only something outside the
    // stack damages one, and nobody who signed up is dropped without a word.
    static void seed(const Options& options);

    // One call of the pool's API (JSON 1.1); throws when the pool answers with an error.
    nlohmann::json call(const std::string& operation, const nlohmann::json& body) const;
    // A pool user for a migrated legacy account, with a new random password, which is returned;
    // nothing when the pool already has a user under the account's new name (nothing changed).
    std::optional<std::string> migrate(const nlohmann::json& account) const;
    void deleteAllUsers() const;

private:
    void watchOver(pid_t emulator, int devNull);
    void relay(int fd);
    std::string recentOutput() const;

    Options options_;
    pid_t pid_ = -1;
    pid_t guardian_ = -1;
    int guardianPipe_ = -1;  // the guardian's end of watch: closes when the stack ends
    std::thread relay_;
    nlohmann::json jwks_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
};

// A TCP socket bound to 127.0.0.1:`port` (0: the kernel chooses) as a server binds it, or -1 with
// errno saying why.
int bindLoopback(int port);
// Why a loopback TCP port cannot be listened on, or nothing when it can.
std::optional<std::string> portProblem(int port);

}  // namespace devstack
