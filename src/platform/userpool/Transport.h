#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URLSession.h"

namespace userpool {

// Carries one HTTP POST to the pool's endpoint. The client builds the request (headers and JSON
// body); a transport only moves bytes. The completion runs exactly once, on a worker thread, with
// either a response (any status) or the transport's error.
class Transport {
  public:
    struct Request {
        std::string url;
        foundation::HeaderFields headers;
        std::string body;
    };
    struct Response {
        long statusCode = 0;
        foundation::HeaderFields headers;
        std::string body;
    };
    using Completion =
        std::function<void(std::optional<Response> response, std::optional<foundation::Error> error)>;

    virtual ~Transport() = default;
    virtual void send(Request request, Completion completion) = 0;
};

}  // namespace userpool
