#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "identity/PasswordGenerator.h"

namespace {
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(PasswordGeneratorTest, TenCharactersFromLettersAndDigitsOnly) {
    for (int i = 0; i < 200; ++i) {
        std::string password = generatePassword();
        ASSERT_EQ(password.size(), 10u);
        EXPECT_EQ(password.find_first_not_of(kAlphabet), std::string::npos) << password;
    }
}

TEST(PasswordGeneratorTest, SuccessivePasswordsAreIndependent) {
    // With 62^10 possibilities, any repeat among a few thousand means a stuck or reseeded source.
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) EXPECT_TRUE(seen.insert(generatePassword()).second);
}

TEST(PasswordGeneratorTest, EveryCharacterIsEquallyLikely) {
    // A modulo bias (bytes mapped straight onto 62 characters) makes the first eight characters
    // about a quarter more frequent than the rest; a chi-square test over 62 cells sees that.
    constexpr int kPasswords = 20000;
    std::map<char, int> counts;
    for (int i = 0; i < kPasswords; ++i)
        for (char c : generatePassword()) ++counts[c];
    ASSERT_EQ(counts.size(), kAlphabet.size());

    const double expected = kPasswords * 10.0 / kAlphabet.size();
    double chiSquare = 0;
    for (const auto& [c, n] : counts) chiSquare += (n - expected) * (n - expected) / expected;
    // 61 degrees of freedom: the 99.99th percentile is about 115, so a fair source rarely fails
    // while the biased mapping above lands in the hundreds.
    EXPECT_LT(chiSquare, 115.0);
}
}  // namespace
