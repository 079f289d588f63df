#pragma once

#include <chrono>
#include <string>

namespace httplib {
struct Request;
}

namespace devstack {

// AWS's request signature (version 4), as the user-pool emulator's Lambda client signs each trigger
// call with the credentials of its configuration. The stack gives the emulator a secret made at
// each start, so a trigger call that verifies came from that emulator: the secret itself never
// travels, and a changed body, path or signed header no longer matches.
struct RequestSignature {
    std::string keyId;
    std::string secret;

    static constexpr const char* kRegion = "local";
    static constexpr const char* kService = "lambda";
    // How far a request's signing time may be from the stack's clock.
    static constexpr std::chrono::minutes kClockSkew{15};

    // Whether the request carries one "Authorization" of this key over its method, path, body, the
    // headers it names (with "host" and "x-amz-date" among them) and a time near `now`.
    bool verify(const httplib::Request& request, std::chrono::system_clock::time_point now) const;

    struct Signed {
        std::string amzDate;        // the "X-Amz-Date" header
        std::string authorization;  // the "Authorization" header
    };
    // Signs a request that carries only "Host" and "X-Amz-Date" as signed headers (the tests' and
    // the fuzz target's caller; the emulator signs through its own SDK).
    Signed sign(const std::string& method, const std::string& path, const std::string& host, const std::string& body,
                std::chrono::system_clock::time_point now) const;
};

}  // namespace devstack
