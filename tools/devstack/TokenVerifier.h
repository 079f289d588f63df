#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace devstack {

// Checks an identity token of the local user pool: RS256 signature against the pool's published
// keys, issuer, audience (the app client), token use and expiry. Anything else is refused.
class TokenVerifier {
public:
    struct Result {
        std::optional<nlohmann::json> claims;  // present when the token is accepted
        std::string reason;                    // why it was refused
    };

    // `jwks` is the pool's key set ({"keys": [...]}, RSA keys with "kid", "n", "e").
    TokenVerifier(nlohmann::json jwks, std::string issuer, std::string clientId);

    Result verify(const std::string& token, std::chrono::system_clock::time_point now) const;
    Result verify(const std::string& token) const { return verify(token, std::chrono::system_clock::now()); }

    static std::optional<std::string> base64UrlDecode(const std::string& text);

private:
    bool signatureMatches(const nlohmann::json& key, const std::string& signedPart, const std::string& signature) const;

    nlohmann::json jwks_;
    std::string issuer_;
    std::string clientId_;
};

}  // namespace devstack
