// Times the identity-token read that the main thread makes before each backend request
// (UserHomeServiceImpl::requestIDToken), with a valid session in the store: it is served from the
// session, with no request to the user pool. The goal is well under a millisecond. For comparison,
// the same session served through the user pool's task (a worker thread and back), as a read of a
// lapsed token must go.
#include <benchmark/benchmark.h>
#include <jwt/jwt.hpp>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/Config.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPool.h"

namespace {

constexpr const char* kUser = "5550100001";

std::string idToken() {
    // The claims of the pool's ID tokens, about as long; the signature is never checked.
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("benchmark")};
    token.add_claim("cognito:username", kUser)
        .add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1))
        .add_claim("given_name", "Alice")
        .add_claim("family_name", "Nguyen")
        .add_claim("custom:company", "harborfreight")
        .add_claim("custom:guid", "6f1c1f8e-6d2b-4a57-9a8e-2f4c8f1d9b10")
        .add_claim("phone_number", "+15550100001")
        .add_claim("token_use", "id");
    return token.signature();
}

// The console line of each read goes nowhere, as when the program runs without a terminal.
struct QuietConsole {
    QuietConsole() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietConsole() { std::cout.rdbuf(saved); }
    std::ostringstream sink;
    std::streambuf* saved;
};

void BM_IdentityTokenReadFromTheSession(benchmark::State& state) {
    auto service = UserHomeServiceImpl::sharedInstance();
    for (auto _ : state) {
        QuietConsole quiet;
        auto token = service->getIDToken();
        if (!token || token->empty()) {
            state.SkipWithError("no token");
            break;
        }
    }
}

void BM_IdentityTokenThroughThePoolTask(benchmark::State& state) {
    auto pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
    for (auto _ : state) {
        auto task = pool->token();
        if (!task.waitFor(5.0) || !task.result()) {
            state.SkipWithError("no token");
            break;
        }
    }
}

BENCHMARK(BM_IdentityTokenReadFromTheSession)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdentityTokenThroughThePoolTask)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A data folder of our own: the session store lives there.
    char folder[] = "/tmp/quillmoret-token-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("XDG_DATA_HOME", folder, 1);
    userpool::ServiceConfiguration configuration("us-east-1", userpool::LogLevel::None);
    configuration.setEndpoint("http://127.0.0.1:9/");  // never reached: the session is valid
    const std::string client = Config::CognitoIdentityUserPoolAppClientId();
    userpool::UserPool::registerPool(configuration, {client, "pool-1"}, Config::AWSCognitoUserPoolsSignInProviderKey());
    auto store = userpool::SessionStore::forPath(userpool::SessionStore::defaultPath());
    store->setSession(client, kUser,
                      {idToken(), "access", "refresh", std::chrono::system_clock::now() + std::chrono::hours(1)});
    store->setLastKnownUsername(client, kUser);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
