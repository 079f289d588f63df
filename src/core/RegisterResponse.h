#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Status.h"
#include "platform/foundation/Error.h"

// The uniform result a user-pool service hands its delegate; shared by reference
// (std::shared_ptr<RegisterResponse>). On success `exception` is the empty text and `message` the
// operation's fixed text; on failure both come from the pool's error (see failure()).
class RegisterResponse {
  public:
    RegisterResponse(std::optional<Status> status, std::optional<std::string> exception,
                     std::optional<std::string> message);

    // The response for a pool request that completed with `error`: status ERROR, exception and
    // message the texts under "__type" and "message" of its user information, each absent when the
    // key is missing or does not hold a text. `unreached` when the error is the connection's (no
    // network, the pool down): the pool never judged the request.
    static std::shared_ptr<RegisterResponse> failure(const foundation::Error& error);

    std::optional<Status> status;
    std::optional<std::string> exception;
    std::optional<std::string> message;
    // The request got no answer from the pool at all. A screen must not read that as the pool's
    // refusal of the person.
    bool unreached = false;
};
