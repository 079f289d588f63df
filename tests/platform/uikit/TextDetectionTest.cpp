// The links and phone numbers a drawn text keeps whole: found as the patterns below find them, in a
// number of steps that grows with the text's length and no faster.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/uikit/TextDetection.h"

namespace {

using uikit::TextDetection;
using Ranges = std::vector<TextDetection::Range>;

// What a backtracking pattern search finds: the definition the one-pass search keeps to.
Ranges searched(const std::string& text, const std::regex& pattern, std::size_t shortest) {
    Ranges out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        const auto start = static_cast<std::size_t>(it->position());
        if (static_cast<std::size_t>(it->length()) >= shortest) out.emplace_back(start, start + it->length());
    }
    return out;
}
const std::regex kLink(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s]+)");
const std::regex kPhoneNumber(R"(\+?\(?[0-9]{1,4}\)?(?:[ .\-]?\(?[0-9]{2,4}\)?){2,4})");

TEST(TextDetection, FindsTheLinksAndNumbersOfTheTextsThatShowThem) {
    struct Case {
        const char* name;
        std::string text;
        Ranges links, numbers;
    };
    const std::vector<Case> cases = {
        {"a code screen's header", "Enter the code sent to +1 (555) 123-4568", {}, {{23, 40}}},
        {"a chat message with a link and a number",
         "See https://quillmoret.example/help?q=1 or call 555.010.0001 today",
         {{4, 39}},
         {{48, 60}}},
        {"a shared text, a link on its own line", "My budget\ngoquillmoret://snapshot/42", {{10, 36}}, {}},
        {"a scheme after digits starts at its first letter", "9x+y://a b", {{1, 8}}, {}},
        {"no letter before \"://\"", "12://a", {}, {}},
        {"nothing after \"://\"", "http:// x", {}, {}},
        {"a short run of digits is no number", "Room 12-34, code 123456", {}, {}},
        {"a too short match still ends the search there", "12 34 5678", {}, {{0, 10}}},
        {"a long run of digits, cut into groups", "123456789012345678901234", {}, {{0, 20}}},
        {"letters and digits only",
         std::string(200, 'a') + std::string(50, '7'),
         {},
         {{200, 220}, {220, 240}, {240, 250}}},
        {"a non-ASCII text", "Caf\xc3\xa9 \xe2\x80\x94 tel. 030 1234 5678", {}, {{15, 28}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = TextDetection::find(c.text);
        EXPECT_EQ(found.links(), c.links);
        EXPECT_EQ(found.phoneNumbers(), c.numbers);
        // The table itself agrees with the patterns.
        EXPECT_EQ(searched(c.text, kLink, 1), c.links);
        EXPECT_EQ(searched(c.text, kPhoneNumber, 7), c.numbers);
    }
}

// Texts made of the characters the patterns turn on, in every arrangement a seeded generator
// comes to: the one pass finds exactly what the backtracking search finds.
TEST(TextDetection, AgreesWithTheBacktrackingSearchOnMixedTexts) {
    const std::string alphabet = "a7+(). -:/\nZ";
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        for (std::size_t i = length(random); i > 0; --i) text += alphabet[pick(random)];
        const auto found = TextDetection::find(text);
        ASSERT_EQ(found.links(), searched(text, kLink, 1)) << '"' << text << '"';
        ASSERT_EQ(found.phoneNumbers(), searched(text, kPhoneNumber, 7)) << '"' << text << '"';
    }
}

// A backtracking search tries each place again over the whole run that follows it: a long run of
// letters with no "://" costs the square of its length. The one pass reads each byte a bounded
// number of times, whatever the text.
TEST(TextDetection, TakesStepsInProportionToTheTextsLength) {
    struct Case {
        const char* name;
        std::string unit;  // repeated to the length
    };
    const std::vector<Case> cases = {
        {"a run of letters (a long paste into a name field)", "a"},
        {"schemes without their slashes", "ab:/"},
        {"a run of digits", "7"},
        {"digits in short groups", "1 2-3.4(5)"},
        {"numbers that just miss", "+(12)3 4"},
        {"an e-mail address", "first.last@example.com"},
        {"links", "http://a.b "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double perByte = 0;
        for (const std::size_t length : {1000, 4000, 16000, 64000}) {
            std::string text;
            while (text.size() < length) text += c.unit;
            const double steps =
                static_cast<double>(TextDetection::find(text).steps()) / static_cast<double>(text.size());
            if (perByte == 0) perByte = steps;
            EXPECT_LE(steps, perByte * 1.01) << length << " bytes: the cost of a byte grows with the length";
            EXPECT_LE(steps, 64) << length << " bytes";
        }
    }
}

}  // namespace
