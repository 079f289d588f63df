#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The amount field's text: "$" followed by the whole-dollar amount's decimal digits, without
// grouping; "$0" for no amount. What the field holds always reads back as the number it shows:
// only decimal digits enter it (any script's, read by their value), at most nine of them, and a
// minus sign that a stored negative amount brought with it keeps its meaning.
class BudgetAmount {
  public:
    BudgetAmount() = delete;

    static constexpr std::size_t kMaxTypedDigits = 9;

    // "$250", "$-5"; "$0" when absent.
    static std::string text(std::optional<std::int64_t> amount);
    // The amount the text shows: its decimal digits as one number, negative when a minus sign
    // comes before them; 0 when it holds no digit (or a number too large to be an amount).
    static std::int64_t read(std::string_view text);
    // What a typed or pasted text puts into the field, read as a person writes a dollar amount: a
    // "$" before the digits, grouping commas and spaces ("1,250", "1 250") and cents after one
    // decimal point ("20.75") are allowed. Only the whole dollars enter the field; the cents are
    // dropped. Nothing for any other text (letters, a second point, a minus sign).
    struct Entry {
        std::string wholeDigits;    // the digits before the point, as typed
        bool decimalPoint = false;  // a point came; any digits after it were cents
    };
    static std::optional<Entry> entry(std::string_view replacement);
    // How many decimal digits `text` holds.
    static std::size_t digitCount(std::string_view text);
};
