#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "snapshot/BudgetAmount.h"

namespace {

TEST(BudgetAmountTest, TextShowsTheWholeDollarAmount) {
    const struct {
        std::optional<std::int64_t> amount;
        const char* text;
    } cases[] = {{250, "$250"}, {0, "$0"}, {std::nullopt, "$0"}, {-5, "$-5"}, {1234567890, "$1234567890"}};
    for (const auto& c : cases) EXPECT_EQ(BudgetAmount::text(c.amount), c.text);
}

// Whatever the field can hold reads back as the number it shows.
TEST(BudgetAmountTest, ReadGivesTheNumberShown) {
    const struct {
        const char* text;
        std::int64_t amount;
    } cases[] = {
        {"$250", 250},
        {"$0", 0},
        {"$", 0},
        {"", 0},
        {"75", 75},  // the "$" deleted
        {"$07", 7},
        {"$999999999", 999999999},
        {"$-5", -5},  // a negative amount keeps its sign
        {"$-", 0},
        {"$1234567890", 1234567890},  // a stored amount longer than can be typed
        {"$-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"$9223372036854775808", 0},  // too large to be an amount
        {"$\u0661\u0662", 12},        // Arabic-Indic digits by their value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BudgetAmount::read(c.text), c.amount);
    }
}

// Typed or pasted text as a person writes a dollar amount; only the whole dollars enter the field.
TEST(BudgetAmountTest, EntryTakesTheWholeDollarsOfAnAmountText) {
    const struct {
        const char* replacement;
        std::optional<std::string> whole;  // nothing: refused
        bool point;
    } cases[] = {
        {"7", "7", false},           {"123", "123", false},      {"\u0663", "\u0663", false},
        {"1,250", "1250", false},    {"1 250", "1250", false},   {"1\u00a0250", "1250", false},
        {"$1,250", "1250", false},   {" 42\n", "42", false},     {"20.75", "20", true},
        {".", "", true},             {"$.5", "", true},          {"20.", "20", true},
        {"12a", std::nullopt, false}, {"x", std::nullopt, false}, {"-", std::nullopt, false},
        {"1.2.3", std::nullopt, false}, {"1.2,5", std::nullopt, false}, {"5$", std::nullopt, false},
        {"\u00b2", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        const auto entry = BudgetAmount::entry(c.replacement);
        ASSERT_EQ(entry.has_value(), c.whole.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->wholeDigits, *c.whole);
        EXPECT_EQ(entry->decimalPoint, c.point);
    }
    EXPECT_EQ(BudgetAmount::digitCount("$1\u06612"), 3u);
}

}  // namespace
