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
    // key is missing or does not hold a text.
    static std::shared_ptr<RegisterResponse> failure(const foundation::Error& error);

    std::optional<Status> status;
    std::optional<std::string> exception;
    std::optional<std::string> message;
};
