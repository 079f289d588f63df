#pragma once

#include <string>

namespace userpool {

// The pool and the app client that the application talks to. The app client has no secret.
struct PoolConfiguration {
    std::string clientId;
    std::string poolId;
};

}  // namespace userpool
