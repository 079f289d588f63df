// The local stack's HTTP side as a client reaches it: raw request bytes through the server's own
// reading into the routes, with the token check and trigger signature check of a real run. In the
// input, "$TOKEN" stands for a valid identity token, so the routes of a signed-in person are
// reached; a trigger call with an "X-Fuzz-Pool" header is taken as the user pool's own (the
// signature check still reads every call first).
#include <httplib.h>

#include <chrono>

#include "../devstack/PoolKey.h"
#include "Backend.h"
#include "FuzzEnvironment.h"
#include "FuzzServer.h"
#include "RequestSignature.h"
#include "StackState.h"
#include "TokenVerifier.h"

namespace {

constexpr const char* kIssuer = "http://127.0.0.1:9229/us-west-2_fuzzPool";
constexpr const char* kClient = "fuzzclient";

struct Stack {
    devstacktest::Key key = devstacktest::Key::generate();
    devstack::TokenVerifier verifier{{{"keys", {key.jwk("CognitoLocal")}}}, kIssuer, kClient};
    devstack::RequestSignature poolCredentials{"devstack", "fuzz-secret"};
    devstack::StackState state{fuzz::FuzzEnvironment::shared().folder() / "state.json", {{"q1", "q2"}}};
    std::unique_ptr<devstack::Backend> backend;
    fuzz::FuzzServer server;
    std::string token;

    Stack() {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        token = key.sign({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "CognitoLocal"}},
                         {{"cognito:username", "5550100001"}, {"token_use", "id"}, {"aud", kClient}, {"iss", kIssuer},
                          {"given_name", "Alice"}, {"exp", now + 86400}, {"iat", now}});
        devstack::Backend::Options options;
        options.verifyToken = [this](const std::string& header) { return verifier.verify(header); };
        options.migrateAccount = [](const nlohmann::json&) { return std::string("password1"); };
        options.clearPool = [] {};
        options.commandKey = "command-key";
        options.triggerCaller = [this](const httplib::Request& req) {
            const bool signedByPool = poolCredentials.verify(req, std::chrono::system_clock::now());
            return signedByPool || req.has_header("X-Fuzz-Pool");
        };
        backend = std::make_unique<devstack::Backend>(state, options);
        backend->install(server);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stack* stack = new Stack();
    std::string input(fuzz::text(data, size));
    for (size_t at; (at = input.find("$TOKEN")) != std::string::npos;) input.replace(at, 6, stack->token);
    // Each input starts from the same state: what one kept does not slow the next.
    stack->state.reset();
    devstack::MemoryStream stream(std::move(input));
    stack->server.serve(stream);
    return 0;
}
