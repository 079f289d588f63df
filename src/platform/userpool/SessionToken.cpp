#include "platform/userpool/SessionToken.h"

#include <algorithm>
#include <cmath>
#include <jwt/jwt.hpp>

namespace userpool {

std::optional<nlohmann::json> SessionToken::claims(std::string_view token, std::string* failure) {
    auto fail = [failure](std::string reason) -> std::optional<nlohmann::json> {
        if (failure) *failure = std::move(reason);
        return std::nullopt;
    };
    // The decoder indexes a table with each character; keep it to the base64url alphabet and dots.
    bool wellFormed = !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '=';
    });
    if (!wellFormed) return fail("not a JSON Web Token");
    try {
        std::error_code ec;
        auto decoded = jwt::decode(jwt::string_view(token.data(), token.size()),
                                   jwt::params::algorithms({"RS256"}), ec, jwt::params::verify(false));
        if (ec) return fail(ec.message());
        auto payload = decoded.payload().create_json_obj();
        if (!payload.is_object()) return fail("the token's payload is not an object");
        return payload;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::optional<std::chrono::system_clock::time_point> SessionToken::expiration(std::string_view token) {
    auto payload = claims(token);
    if (!payload) return std::nullopt;
    auto it = payload->find("exp");
    if (it == payload->end() || !it->is_number()) return std::nullopt;
    double seconds = it->get<double>();
    // Far outside any real token's range: treat as unreadable rather than overflow the clock.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e11) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

}  // namespace userpool
