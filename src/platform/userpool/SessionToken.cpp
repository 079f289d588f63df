#include "platform/userpool/SessionToken.h"

#include <algorithm>
#include <cmath>
#include <jwt/jwt.hpp>

#include "platform/foundation/BoundedJSON.h"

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
    // The library reads the header and the payload with a parser that copies them recursively:
    // check both before it sees them.
    std::size_t start = 0;
    for (int part = 0; part < 2; ++part) {
        const auto dot = token.find('.', start);
        if (dot == std::string_view::npos) return fail("not a JSON Web Token");
        const auto text = jwt::base64_uri_decode(token.data() + start, dot - start);
        if (!foundation::BoundedJSON::parse(text))
            return fail("a part of the token is not JSON, or is nested too deep");
        start = dot + 1;
    }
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
    // Far outside any real token's range: unreadable. Within it, a time past what the clock can
    // count is held at the latest time rather than wrapped into the past.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e11) return std::nullopt;
    return clampedTime(seconds);
}

std::chrono::system_clock::time_point SessionToken::clampedTime(double secondsSinceEpoch) {
    using namespace std::chrono;
    const double latest = static_cast<double>(duration_cast<seconds>(kLatestTime.time_since_epoch()).count());
    // Also a NaN ends at the epoch: every comparison with it is false.
    if (!(secondsSinceEpoch > 0)) return system_clock::time_point(seconds(0));
    if (secondsSinceEpoch >= latest) return kLatestTime;
    return system_clock::time_point(seconds(static_cast<std::int64_t>(secondsSinceEpoch)));
}

}  // namespace userpool
