/*
 * Decides whether a signed token is accepted as an identity token and, if so, hands back its
 * claims. verify() splits the text at its dots, decodes the three parts, picks a key from the
 * stored set by "kid" and has signatureMatches() check the signature through OpenSSL; the claims
 * are judged only after that. The first check that fails ends the work with a reason. The stored
 * key set, issuer and client id are only read after construction, so calls depend on nothing but
 * their arguments and these.
 */
#include "TokenVerifier.h"

#include "JsonText.h"
#include "platform/foundation/BoundedJSON.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

namespace devstack {

namespace {

// The free function is a template argument, so the deleter holds no state and each early return
// below still releases its OpenSSL object.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads the bytes as an unsigned big-endian number: the exponent text "AQAB" decodes to 01 00 01,
// which gives 65537. The result is null when OpenSSL cannot allocate.
Bn bignum(const std::string& bytes) {
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// Builds a public key from raw modulus and exponent bytes; null means that some OpenSSL step
// failed.
Pkey rsaKey(const std::string& modulus, const std::string& exponent) {
    auto n = bignum(modulus);
    auto e = bignum(exponent);
    if (!n || !e) return nullptr;
    // The builder refers to the pushed numbers until they are turned into parameters, so n and e
    // must outlive that call.
    ParamBld builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // OpenSSL fills this raw pointer only on success; the caller owns the key from the return on.
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Pkey(key);
}

TokenVerifier::Result refuse(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

}  // namespace

TokenVerifier::TokenVerifier(nlohmann::json jwks, std::string issuer, std::string clientId)
    : jwks_(std::move(jwks)), issuer_(std::move(issuer)), clientId_(std::move(clientId)) {}

// Tokens and keys use the unpadded form (RFC 7515, 7518). Exactly one text decodes to given bytes:
// no "=", nothing after one, and no stray bits in the last character; what does not decode as a
// whole is refused, never cut short.
std::optional<std::string> TokenVerifier::base64UrlDecode(const std::string& text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        auto index = alphabet.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        // Old bits are never cleared, they just shift out at the top; only the low `bits` bits are
        // still waiting. At most 6 wait before a character, so 12 after it, and one character
        // yields at most one byte.
        buffer = (buffer << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone trailing character carries no whole byte
    // "QQ" gives 1040: the byte 65 and four zero bits left over, so it passes. "QR" gives 1041,
    // the same byte with a stray 1, and is refused.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// A malformed key, an OpenSSL failure and a wrong signature all come back as false, which verify()
// reports as one reason.
bool TokenVerifier::signatureMatches(const nlohmann::json& key, const std::string& signedPart,
                                     const std::string& signature) const {
    if (!key.is_object() || textOf(key, "kty") != "RSA") return false;
    auto n = base64UrlDecode(textOf(key, "n"));
    auto e = base64UrlDecode(textOf(key, "e"));
    if (!n || !e || n->empty() || e->empty()) return false;
    auto pkey = rsaKey(*n, *e);
    MdCtx md(EVP_MD_CTX_new());
    if (!pkey || !md) return false;
    if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) <= 0) return false;
    // Only 1 means a match; 0 is a mismatch and negative values are errors, so a plain truth test
    // would accept errors.
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
}

TokenVerifier::Result TokenVerifier::verify(const std::string& token, std::chrono::system_clock::time_point now) const {
    auto first = token.find('.');
    auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
    // Exactly two dots are required. In "aa.bb.cc" they are at 2 and 5, so the payload is the 2
    // characters from 3.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return refuse("not a token");
    auto headerText = base64UrlDecode(token.substr(0, first));
    auto payloadText = base64UrlDecode(token.substr(first + 1, second - first - 1));
    auto signature = base64UrlDecode(token.substr(second + 1));
    if (!headerText || !payloadText || !signature) return refuse("not a token");
    auto headerValue = foundation::BoundedJSON::parse(*headerText);
    auto claimsValue = foundation::BoundedJSON::parse(*payloadText);
    if (!headerValue || !claimsValue || !headerValue->is_object() || !claimsValue->is_object())
        return refuse("not a token");
    const auto& header = *headerValue;
    auto& claims = *claimsValue;

    // The algorithm is fixed here, never taken from the token: "none" or HMAC tokens are refused.
    if (textOf(header, "alg") != "RS256") return refuse("not signed with RS256");
    const auto kid = textOf(header, "kid");
    const nlohmann::json* key = nullptr;
    if (jwks_.contains("keys") && jwks_["keys"].is_array()) {
        // The loop does not stop at a match: if two keys share a "kid", the later one is used. The
        // pointer refers into jwks_, which stays unchanged during the call.
        for (const auto& candidate : jwks_["keys"]) {
            if (candidate.is_object() && textOf(candidate, "kid") == kid) key = &candidate;
        }
    }
    if (!key) return refuse("unknown signing key");
    // The signature covers the encoded text as received, first dot included ("aa.bb" of
    // "aa.bb.cc"), not the decoded JSON.
    if (!signatureMatches(*key, token.substr(0, second), *signature)) return refuse("bad signature");

    if (!claims.contains("exp") || !claims["exp"].is_number()) return refuse("no expiry");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The expiry second itself is already too late: at 1000, an "exp" of 1000 is refused and 1001
    // passes. There is no allowance for clock differences.
    if (claims["exp"].get<double>() <= static_cast<double>(seconds)) return refuse("expired");
    if (textOf(claims, "iss") != issuer_) return refuse("wrong issuer");
    // "aud" may be one text or an array in which one matching entry is enough; when absent it
    // becomes null and matches neither form.
    const auto& aud = claims.contains("aud") ? claims["aud"] : nlohmann::json();
    bool audienceMatches = aud.is_string() && aud.get<std::string>() == clientId_;
    if (aud.is_array()) {
        for (const auto& entry : aud) audienceMatches = audienceMatches || (entry.is_string() && entry == clientId_);
    }
    if (!audienceMatches) return refuse("wrong client");
    if (textOf(claims, "token_use") != "id") return refuse("not an identity token");
    if (!claims.contains("cognito:username") || !claims["cognito:username"].is_string())
        return refuse("no user name");
    return {std::move(claims), {}};
}

}  // namespace devstack
