/*
 * Builds tokens by hand from arbitrary header and payload text and checks how SessionToken reads
 * them. Each part is turned into base64url and joined with dots, so a test can feed in JSON that a
 * signing library would not produce. One test covers parts nested too deeply, the other covers
 * expiry numbers at and beyond the range of the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <jwt/base64.hpp>
#include <optional>
#include <string>

#include "platform/userpool/SessionToken.h"

namespace {

using Clock = std::chrono::system_clock;
using userpool::SessionToken;

std::string segment(const std::string& json) {
    std::string text = jwt::base64_encode(json.data(), json.size());
    // base64_uri_encode rewrites the text in place for the URL alphabet, drops the padding and
    // returns the shorter length; without the resize the old tail would stay in the segment.
    text.resize(jwt::base64_uri_encode(text.data(), text.size()));
    return text;
}

// A token built by hand, so that its parts can hold anything.
std::string token(const std::string& header, const std::string& payload) {
    return segment(header) + "." + segment(payload) + ".c2lnbmF0dXJl";
}

const std::string kHeader = R"({"alg":"RS256","typ":"JWT"})";

std::string nestedClaims(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(SessionTokenTest, DeeplyNestedPartsAreRefusedBeforeTheyAreRead) {
    struct Case {
        const char* name;
        std::string token;
    };
    // Each case has one deeply nested part and one ordinary part, so a depth check on just the
    // header or just the payload would fail one of them.
    const Case cases[] = {
        {"payload", token(kHeader, R"({"exp":1900000000,"x":)" + nestedClaims(100000) + "}")},
        {"header", token(R"({"alg":"RS256","x":)" + nestedClaims(100000) + "}", R"({"exp":1900000000})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_FALSE(SessionToken::claims(c.token, &failure));
        EXPECT_FALSE(failure.empty());
        EXPECT_FALSE(SessionToken::expiration(c.token));
    }
    EXPECT_TRUE(SessionToken::claims(token(kHeader, R"({"exp":1900000000,"x":)" + nestedClaims(20) + "}")))
        << "ordinary nesting is read";
}

// Times beyond what the clock can count stay far in the future; times no real token carries make
// the token unreadable.
TEST(SessionTokenTest, ExpiryTimesAreHeldWithinTheClock) {
    const auto farFuture = Clock::now() + std::chrono::hours(24 * 365 * 200);
    struct Case {
        const char* exp;
        bool readable;
    };
    const Case cases[] = {{"1900000000", true},  {"9300000000", true}, {"5e10", true},
                          {"99999999999", true}, {"1e300", false},     {"-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exp);
        auto expiration = SessionToken::expiration(token(kHeader, std::string(R"({"exp":)") + c.exp + "}"));
        ASSERT_EQ(expiration.has_value(), c.readable);
        // 1900000000 lies in 2030, well short of the 200-year mark, so only the larger readable
        // values are compared with it.
        if (c.readable && std::string(c.exp) != "1900000000") {
            EXPECT_GT(*expiration, farFuture);
        }
    }
    EXPECT_EQ(SessionToken::clampedTime(1900000000.0), Clock::time_point(std::chrono::seconds(1900000000)));
    EXPECT_EQ(SessionToken::clampedTime(1e30), SessionToken::kLatestTime);
    // The clamp turns a negative time into the epoch, while expiration() above gives no value at
    // all for -1.
    EXPECT_EQ(SessionToken::clampedTime(-1e30), Clock::time_point(std::chrono::seconds(0)));
}

}  // namespace
