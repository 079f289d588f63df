#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace userpool {

// Reads a pool token (a JSON Web Token) without verifying it: the client only needs to know when
// its own tokens lapse, and the tokens came straight from the service over TLS.
class SessionToken {
  public:
    // The claims set (the payload object); nothing when the text is not a decodable token, with
    // the reason in `failure` when given.
    static std::optional<nlohmann::json> claims(std::string_view token, std::string* failure = nullptr);
    // The "exp" claim; nothing when the token has none or cannot be decoded.
    static std::optional<std::chrono::system_clock::time_point> expiration(std::string_view token);

    // The latest time a token may carry (in the year 2255), well inside what the clock can count.
    static constexpr std::chrono::system_clock::time_point kLatestTime{std::chrono::seconds(9'000'000'000)};
    // The whole seconds of `secondsSinceEpoch` after the epoch, held between the epoch and kLatestTime: a
    // far-off time stays far off instead of wrapping the clock into the past.
    static std::chrono::system_clock::time_point clampedTime(double secondsSinceEpoch);
};

}  // namespace userpool
