/*
 * Makes an RSA key pair, publishes its public half as a JWK and signs claims into compact tokens.
 * `sign` takes the header as given, so a test must put in it the same `kid` it gave to `jwk` for
 * the two to match.
 */
#pragma once

// A user pool's signing key for tests of the stack's token check: RS256 tokens and the key set
// that publishes the key, as the emulator makes them.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace devstacktest {

// Takes in 8 bits at a time, gives out 6, and adds no padding. "M" (01001101) gives 010011, "T",
// then the left over 01 filled up to 010000, "Q": "TQ".
inline std::string base64Url(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Older bits may shift out of the top: at most 12 are pending, and the mask drops the
        // rest.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 0x3F]);
        }
    }
    if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
    return out;
}

struct Key {
    // Copies of a `Key` share one pair, freed with the last of them.
    std::shared_ptr<EVP_PKEY> pkey;

    static Key generate() { return {std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(1024), EVP_PKEY_free)}; }

    nlohmann::json jwk(const std::string& kid) const {
        auto part = [&](const char* name) {
            // Starting from null makes OpenSSL allocate the number, which is freed below.
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(pkey.get(), name, &bn);
            // The shortest length, with no leading zero byte: the exponent 65537 is 01 00 01,
            // "AQAB".
            std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
            BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
            BN_free(bn);
            return base64Url(bytes);
        };
        return {{"kty", "RSA"}, {"alg", "RS256"}, {"use", "sig"}, {"kid", kid},
                {"n", part(OSSL_PKEY_PARAM_RSA_N)}, {"e", part(OSSL_PKEY_PARAM_RSA_E)}};
    }

    std::string sign(const nlohmann::json& header, const nlohmann::json& claims) const {
        const auto signedPart = base64Url(header.dump()) + "." + base64Url(claims.dump());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // With no padding set, an RSA key signs with PKCS#1 v1.5, as RS256 requires.
        EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get());
        size_t length = 0;
        // Without a buffer this only asks for the largest signature size; the second call signs
        // and sets the true length.
        EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size());
        std::string signature(length, '\0');
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size());
        signature.resize(length);
        return signedPart + "." + base64Url(signature);
    }
};

}  // namespace devstacktest
