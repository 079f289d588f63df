#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace userpool {

// The tokens of an open session. expirationTime is the ID token's expiry.
struct UserSession {
    std::string idToken;
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::chrono::system_clock::time_point expirationTime;
};

}  // namespace userpool
