/*
 * Checks which tokens a TokenVerifier accepts and what reason it gives for refusing the others.
 * The fixture makes two keys but publishes just one to the verifier, and supplies a header and
 * claims that pass as they stand. Tests change part of that base, sign it and hand the token to
 * verify together with the time to judge it by, so expiry can be tested without waiting.
 */
#include "TokenVerifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PoolKey.h"

namespace {

using devstack::TokenVerifier;
using devstacktest::base64Url;
using devstacktest::Key;
using Clock = std::chrono::system_clock;

constexpr const char* kIssuer = "http://127.0.0.1:9229/us-west-2_qmDevPool";
constexpr const char* kClient = "vqjxxvbothd0wtflhbmuaptt0z";

class TokenVerifierTest : public ::testing::Test {
protected:
    // Runs once before the first fixture object is built, which the verifier member relies on: its
    // initializer dereferences poolKey.
    static void SetUpTestSuite() {
        poolKey = new Key(Key::generate());
        otherKey = new Key(Key::generate());
    }

    // The kid has to match the one the verifier member publishes for poolKey, or valid tokens
    // would be refused as signed by an unknown key.
    static nlohmann::json header() { return {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "CognitoLocal"}}; }

    nlohmann::json claims() const {
        return {{"cognito:username", "5550100001"}, {"token_use", "id"}, {"aud", kClient}, {"iss", kIssuer},
                {"given_name", "Alice"}, {"exp", seconds(now) + 3600}, {"iat", seconds(now)}};
    }

    // Drops the fraction of a second, so an exp of seconds(now) lies at or just before now. The
    // "expiring this second" row therefore expects a refusal.
    static long long seconds(Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    }

    TokenVerifier verifier{{{"keys", {poolKey->jwk("CognitoLocal")}}}, kIssuer, kClient};
    // Read once per test, so the claims and the verify call share one instant and the one-second
    // expiry cases don't depend on how long signing takes.
    Clock::time_point now = Clock::now();
    static inline Key* poolKey = nullptr;
    static inline Key* otherKey = nullptr;
};

TEST_F(TokenVerifierTest, AcceptsAnUnexpiredIdentityTokenOfThePoolForTheAppClient) {
    auto result = verifier.verify(poolKey->sign(header(), claims()), now);
    // Stops the test here on a refusal, because the lines below dereference the claims.
    ASSERT_TRUE(result.claims) << result.reason;
    EXPECT_EQ((*result.claims)["given_name"], "Alice");
    EXPECT_EQ((*result.claims)["cognito:username"], "5550100001");
}

TEST_F(TokenVerifierTest, RefusesTokensThatAreNotTheApplicationsOwn) {
    // A null value removes the claim instead of storing a JSON null, which is how the "no expiry"
    // and "no audience" rows are made.
    auto with = [&](const char* key, nlohmann::json value) {
        auto c = claims();
        if (value.is_null()) c.erase(key);
        else c[key] = value;
        return poolKey->sign(header(), c);
    };
    // Signs after the header is changed, so the signature covers the altered header and isn't
    // itself the fault.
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
        // Takes header and claims from the forged token and the last dot plus signature from the
        // good one, so the result still has three parts and gets as far as the signature check.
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
             // The inner find gives the first dot and the outer one the second, so the text lands
             // at the end of the claims part and the token keeps three parts.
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
             // Flips the lowest of the character's six bits, for example A (0) to B (1). This
             // needs a signature whose length isn't a multiple of three: 256 bytes take 342
             // characters, and the last holds two used bits and four spare ones.
             text.back() = alphabet[alphabet.find(text.back()) ^ 1];
             return text;
         }(), "not a token"},
    };
    for (const auto& c : cases) {
        auto result = verifier.verify(c.token, now);
        EXPECT_FALSE(result.claims) << c.name;
        // Comparing the reason as well catches a row that is refused by a different check than the
        // one it is meant to reach.
        EXPECT_EQ(result.reason, c.reason) << c.name;
    }
}

TEST_F(TokenVerifierTest, AcceptsAnAudienceListThatNamesTheClient) {
    auto c = claims();
    // Two plain strings in braces become a JSON array; an object would need each element to be a
    // key and value pair.
    c["aud"] = {"another", kClient};
    EXPECT_TRUE(verifier.verify(poolKey->sign(header(), c), now).claims);
}

TEST_F(TokenVerifierTest, RefusesEverythingWhenThePoolPublishedNoUsableKey) {
    const auto token = poolKey->sign(header(), claims());
    // No key list, a list that is a string, and a key with the right kid whose modulus isn't
    // base64url. Each must lead to a refusal, though the token itself is valid.
    for (const auto& jwks : {nlohmann::json::object(), nlohmann::json{{"keys", "none"}},
                             nlohmann::json{{"keys", {{{"kid", "CognitoLocal"}, {"kty", "RSA"}, {"n", "!"}, {"e", 3}}}}}}) {
        EXPECT_FALSE(TokenVerifier(jwks, kIssuer, kClient).verify(token, now).claims) << jwks.dump();
    }
}

}  // namespace
