#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/userpool/FakeTransport.h"
#include "support/TestHttpServer.h"

namespace testsupport {

// The hard faults of the fault tables: the backend down, too slow for its timeout, answering garbage
// or 401, and the user pool down, too slow or answering garbage. A table walks each of its roads
// once per fault.
enum class Fault {
    backendDown,
    backendTooSlow,
    backendGarbage,
    backendUnauthorised,
    poolDown,
    poolTooSlow,
    poolGarbage,
};
inline constexpr Fault kEveryFault[] = {Fault::backendDown,         Fault::backendTooSlow, Fault::backendGarbage,
                                        Fault::backendUnauthorised, Fault::poolDown,       Fault::poolTooSlow,
                                        Fault::poolGarbage};

inline const char* nameOf(Fault fault) {
    switch (fault) {
        case Fault::backendDown:
            return "backendDown";
        case Fault::backendTooSlow:
            return "backendTooSlow";
        case Fault::backendGarbage:
            return "backendGarbage";
        case Fault::backendUnauthorised:
            return "backendUnauthorised";
        case Fault::poolDown:
            return "poolDown";
        case Fault::poolTooSlow:
            return "poolTooSlow";
        case Fault::poolGarbage:
            return "poolGarbage";
    }
    return "?";
}

// A request to the backend gives up after this long (real seconds) in the fault tables
// (foundation::URLSession::setTimeoutCapForTesting).
inline constexpr double kFaultTimeout = 0.5;

// The backend's answer under `fault` to a request it would answer with `good`; nothing when the
// backend works. Too slow is the good answer, held until the server stops: whatever the machine's
// speed, the request gives up first. Garbage is status 200 with a body
// that is neither JSON nor UTF-8 and nests deeper than any decoder takes.
inline std::optional<ScriptedResponse> faultyBackendAnswer(Fault fault, ScriptedResponse good) {
    switch (fault) {
        case Fault::backendDown:
            return ScriptedResponse::reset();
        case Fault::backendTooSlow:
            return good.heldAt("too slow");
        case Fault::backendGarbage:
            return ScriptedResponse(200, {{"Content-Type", "application/json"}},
                                    std::string("{\"survey\":[[[\x01\xff") + std::string(3000, '['));
        case Fault::backendUnauthorised:
            return ScriptedResponse::json(401, R"({"message":"Unauthorized"})");
        default:
            return std::nullopt;
    }
}

// Makes the pool's answer to each of `operations` the one under `fault`: a connection refused, the
// client's own timeout, or a page of garbage. Nothing for a backend fault.
inline void injectPoolFault(userpooltest::FakeTransport& transport, Fault fault,
                            std::initializer_list<const char*> operations) {
    for (const char* operation : operations) {
        switch (fault) {
            case Fault::poolDown:
                transport.onFail(operation, foundation::makeError(foundation::kURLErrorDomain,
                                                                  foundation::URLErrorCannotConnectToHost,
                                                                  "Could not connect to the server."));
                break;
            case Fault::poolTooSlow:
                transport.onFail(operation,
                                 foundation::makeError(foundation::kURLErrorDomain, foundation::URLErrorTimedOut,
                                                       "The request timed out."));
                break;
            case Fault::poolGarbage:
                transport.on(operation, [](const nlohmann::json&) {
                    return userpooltest::FakeTransport::Response{200, {}, "<html>\xff\xfe" + std::string(2000, '{')};
                });
                break;
            default:
                break;
        }
    }
}

}  // namespace testsupport
