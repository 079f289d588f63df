/*
 * Checks that whole numbers are grouped as the set locale writes them, and that the machine's
 * default locale matters only where none is set. A helper makes a new formatter for each number,
 * so no style or locale carries over.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdint>
#include <string>

#include "platform/foundation/NumberFormatter.h"

namespace {

using foundation::NumberFormatter;

std::string format(NumberFormatter::Style style, const std::string& locale, std::int64_t number) {
    NumberFormatter formatter;
    formatter.setNumberStyle(style);
    formatter.setLocaleIdentifier(locale);
    return formatter.string(number);
}

TEST(NumberFormatterTest, FormatsWholeNumbersAsTheLocaleWritesThem) {
    // 1234567890123 does not fit in 32 bits, and the style "none" leaves out the grouping marks.
    const struct {
        NumberFormatter::Style style;
        const char* locale;
        std::int64_t number;
        const char* text;
    } cases[] = {
        {NumberFormatter::Style::decimal, "en_US", 150000, "150,000"},
        {NumberFormatter::Style::decimal, "en_US", 0, "0"},
        {NumberFormatter::Style::decimal, "en_US", 1000, "1,000"},
        {NumberFormatter::Style::decimal, "en_US", -45000, "-45,000"},
        {NumberFormatter::Style::decimal, "en_US", 1234567890123, "1,234,567,890,123"},
        {NumberFormatter::Style::decimal, "de_DE", 150000, "150.000"},
        {NumberFormatter::Style::none, "en_US", 150000, "150000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.style, c.locale, c.number), c.text) << c.locale << " " << c.number;
    }
}

// A fixed locale gives the same text whatever the machine's language; without one the machine's
// locale decides.
TEST(NumberFormatterTest, AFixedLocaleDoesNotFollowTheMachine) {
    // ICU's default locale belongs to the whole process, so the one found here is kept and put
    // back at the end.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // German groups with a dot and Hindi writes 2,00,000, so a formatter that followed the machine
    // would not give "200,000".
    for (const char* machine : {"de_DE", "fr_FR", "en_US_POSIX", "hi_IN"}) {
        icu::Locale::setDefault(icu::Locale(machine), status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(format(NumberFormatter::Style::decimal, "en_US", 200000), "200,000") << machine;
    }
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(format(NumberFormatter::Style::decimal, "", 150000), "150.000");
    icu::Locale::setDefault(before, status);
}

}  // namespace
