#include "TokenVerifier.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

namespace {

using devstack::TokenVerifier;
using Clock = std::chrono::system_clock;

std::string base64Url(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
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
    std::shared_ptr<EVP_PKEY> pkey;

    static Key generate() { return {std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(1024), EVP_PKEY_free)}; }

    nlohmann::json jwk(const std::string& kid) const {
        auto part = [&](const char* name) {
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(pkey.get(), name, &bn);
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
        EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get());
        size_t length = 0;
        EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size());
        std::string signature(length, '\0');
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size());
        signature.resize(length);
        return signedPart + "." + base64Url(signature);
    }
};

constexpr const char* kIssuer = "http://127.0.0.1:9229/us-west-2_qmDevPool";
constexpr const char* kClient = "vqjxxvbothd0wtflhbmuaptt0z";

class TokenVerifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        poolKey = new Key(Key::generate());
        otherKey = new Key(Key::generate());
    }

    static nlohmann::json header() { return {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "CognitoLocal"}}; }

    nlohmann::json claims() const {
        return {{"cognito:username", "5550100001"}, {"token_use", "id"}, {"aud", kClient}, {"iss", kIssuer},
                {"given_name", "Alice"}, {"exp", seconds(now) + 3600}, {"iat", seconds(now)}};
    }

    static long long seconds(Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    }

    TokenVerifier verifier{{{"keys", {poolKey->jwk("CognitoLocal")}}}, kIssuer, kClient};
    Clock::time_point now = Clock::now();
    static inline Key* poolKey = nullptr;
    static inline Key* otherKey = nullptr;
};

TEST_F(TokenVerifierTest, AcceptsAnUnexpiredIdentityTokenOfThePoolForTheAppClient) {
    auto result = verifier.verify(poolKey->sign(header(), claims()), now);
    ASSERT_TRUE(result.claims) << result.reason;
    EXPECT_EQ((*result.claims)["given_name"], "Alice");
    EXPECT_EQ((*result.claims)["cognito:username"], "5550100001");
}

TEST_F(TokenVerifierTest, RefusesTokensThatAreNotTheApplicationsOwn) {
    auto with = [&](const char* key, nlohmann::json value) {
        auto c = claims();
        if (value.is_null()) c.erase(key);
        else c[key] = value;
        return poolKey->sign(header(), c);
    };
    auto headerWith = [&](const char* key, nlohmann::json value) {
        auto h = header();
        h[key] = value;
        return poolKey->sign(h, claims());
    };
    const auto good = poolKey->sign(header(), claims());
    auto tampered = good;
    {
        // Same signature over other claims: the person's name changed after signing.
        auto c = claims();
        c["cognito:username"] = "5550100002";
        auto forged = poolKey->sign(header(), c);
        tampered = forged.substr(0, forged.rfind('.')) + good.substr(good.rfind('.'));
    }
    const struct {
        const char* name;
        std::string token;
        const char* reason;
    } cases[] = {
        {"expired", with("exp", seconds(now) - 1), "expired"},
        {"expiring this second", with("exp", seconds(now)), "expired"},
        {"no expiry", with("exp", nullptr), "no expiry"},
        {"expiry not a number", with("exp", "tomorrow"), "no expiry"},
        {"wrong client", with("aud", "someotherclient0000000000"), "wrong client"},
        {"no audience", with("aud", nullptr), "wrong client"},
        {"wrong issuer", with("iss", "http://127.0.0.1:9229/us-west-2_otherPool"), "wrong issuer"},
        {"issuer not a text", with("iss", 7), "wrong issuer"},
        {"access token", with("token_use", "access"), "not an identity token"},
        {"signed by another key", otherKey->sign(header(), claims()), "bad signature"},
        {"claims changed after signing", tampered, "bad signature"},
        {"unknown key id", headerWith("kid", "other"), "unknown signing key"},
        {"algorithm none", headerWith("alg", "none"), "not signed with RS256"},
        {"algorithm HS256", headerWith("alg", "HS256"), "not signed with RS256"},
        {"empty", "", "not a token"},
        {"one part", "abc", "not a token"},
        {"two parts", "abc.def", "not a token"},
        {"four parts", good + ".x", "not a token"},
        {"not base64", "!!!.???.***", "not a token"},
        {"parts not JSON", base64Url("hello") + "." + base64Url("world") + ".c2ln", "not a token"},
        {"scheme word in front", "Bearer " + good, "not a token"},
        // Base64url is read whole: nothing may follow a "=" unread, and no part is padded.
        {"garbage after a = at the end", good + "=garbage", "not a token"},
        {"a = at the end", good + "=", "not a token"},
        {"garbage after a = in the claims", [&] {
             auto text = good;
             text.insert(text.find('.', text.find('.') + 1), "=eyJhbGciOiJub25lIn0");
             return text;
         }(), "not a token"},
        {"padded header", base64Url(header().dump()) + "==" + good.substr(good.find('.')), "not a token"},
        {"stray bits in the last character", [&] {
             // The signature's last character carries bits that no byte uses; another character
             // with the same used bits would decode to the same signature.
             static constexpr std::string_view alphabet =
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
             auto text = good;
             text.back() = alphabet[alphabet.find(text.back()) ^ 1];
             return text;
         }(), "not a token"},
    };
    for (const auto& c : cases) {
        auto result = verifier.verify(c.token, now);
        EXPECT_FALSE(result.claims) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
    }
}

TEST_F(TokenVerifierTest, AcceptsAnAudienceListThatNamesTheClient) {
    auto c = claims();
    c["aud"] = {"another", kClient};
    EXPECT_TRUE(verifier.verify(poolKey->sign(header(), c), now).claims);
}

TEST_F(TokenVerifierTest, RefusesEverythingWhenThePoolPublishedNoUsableKey) {
    const auto token = poolKey->sign(header(), claims());
    for (const auto& jwks : {nlohmann::json::object(), nlohmann::json{{"keys", "none"}},
                             nlohmann::json{{"keys", {{{"kid", "CognitoLocal"}, {"kty", "RSA"}, {"n", "!"}, {"e", 3}}}}}}) {
        EXPECT_FALSE(TokenVerifier(jwks, kIssuer, kClient).verify(token, now).claims) << jwks.dump();
    }
}

}  // namespace
