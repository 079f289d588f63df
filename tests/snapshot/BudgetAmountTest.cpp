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

TEST(BudgetAmountTest, OnlyDigitsCanBeTyped) {
    const struct {
        const char* replacement;
        bool typeable;
        std::size_t digits;
    } cases[] = {{"", true, 0},     {"7", true, 1},      {"123", true, 3}, {"\u0663", true, 1},
                 {"12a", false, 2}, {"x", false, 0},     {"-", false, 0},  {"1,2", false, 2},
                 {" ", false, 0},   {"\u00b2", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        EXPECT_EQ(BudgetAmount::isTypeable(c.replacement), c.typeable);
        EXPECT_EQ(BudgetAmount::digitCount(c.replacement), c.digits);
    }
}

}  // namespace
