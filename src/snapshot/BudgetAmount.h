#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The amount field's text: "$" followed by the whole-dollar amount's decimal digits, without
// grouping; "$0" for no amount. What the field holds always reads back as the number it shows:
// only decimal digits can be typed (any script's, read by their value), at most nine of them, and
// a minus sign that a stored negative amount brought with it keeps its meaning.
class BudgetAmount {
  public:
    BudgetAmount() = delete;

    static constexpr std::size_t kMaxTypedDigits = 9;

    // "$250", "$-5"; "$0" when absent.
    static std::string text(std::optional<std::int64_t> amount);
    // The amount the text shows: its decimal digits as one number, negative when a minus sign
    // comes before them; 0 when it holds no digit (or a number too large to be an amount).
    static std::int64_t read(std::string_view text);
    // Whether `replacement` is something the person may type or paste into the field: decimal digits
    // only (empty, a deletion, is always fine).
    static bool isTypeable(std::string_view replacement);
    // How many decimal digits `text` holds.
    static std::size_t digitCount(std::string_view text);
};
