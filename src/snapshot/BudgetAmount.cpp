/*
 * Converts between a whole-dollar amount and the text of an amount field, and sifts typed or
 * pasted text before it gets there. The functions keep no state and share one digit test, so a
 * digit of any script is counted, accepted and read alike. Text that cannot be used gives a plain
 * result instead of an exception: 0 from reading, nothing from an entry.
 */
#include "snapshot/BudgetAmount.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <functional>
#include <limits>

namespace {

// Calls `visit` with each code point of `text`; malformed bytes come as U+FFFD.
void forEachCodePoint(std::string_view text, const std::function<void(UChar32)>& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c < 0 ? 0xFFFD : c);
    }
}

bool isDecimalDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

std::string BudgetAmount::text(std::optional<std::int64_t> amount) {
    return "$" + std::to_string(amount.value_or(0));
}

std::int64_t BudgetAmount::read(std::string_view text) {
    bool negative = false;
    bool seenDigit = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
    // 2^63, one more than the largest int64: the size of the most negative amount, so both signs
    // can be gathered in one unsigned number.
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    forEachCodePoint(text, [&](UChar32 c) {
        if (c == '-' && !seenDigit) {
            negative = true;
        } else if (isDecimalDigit(c)) {
            seenDigit = true;
            const auto digit = static_cast<std::uint64_t>(u_charDigitValue(c));
            // Tested before multiplying, so the product cannot wrap. At 922337203685477580 a
            // further 8 lands exactly on the limit and passes; a 9 lowers the bound to
            // 922337203685477579 and overflows.
            if (magnitude > (kLimit - digit) / 10) overflow = true;
            if (!overflow) magnitude = magnitude * 10 + digit;
        }
    });
    if (!seenDigit || overflow) return 0;
    if (negative) {
        // 2^63 has no positive int64 to negate, so the minimum is returned directly.
        return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude >= kLimit) return 0;
    return static_cast<std::int64_t>(magnitude);
}

// "$1,250.75" gives the digits "1250" and a point: the 7 and 5 are accepted but not kept. A lone
// "$" is valid with no digits, so the caller decides what an empty entry means.
std::optional<BudgetAmount::Entry> BudgetAmount::entry(std::string_view replacement) {
    Entry entry;
    bool valid = true;
    bool seenDigit = false;
    bool seenDollar = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(replacement.data());
    const auto length = static_cast<int32_t>(replacement.size());
    for (int32_t i = 0; i < length && valid;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isDecimalDigit(c)) {
            seenDigit = true;
            if (!entry.decimalPoint) entry.wholeDigits.append(replacement.substr(start, i - start));
        } else if (c == '.' && !entry.decimalPoint) {
            entry.decimalPoint = true;
        } else if (c == '$' && !seenDigit && !seenDollar && !entry.decimalPoint) {
            seenDollar = true;
        } else if ((c == ',' || (c >= 0 && u_isUWhiteSpace(c))) && !entry.decimalPoint) {
            // Grouping between the thousands, or space around a pasted number.
        } else {
            valid = false;
        }
    }
    if (!valid) return std::nullopt;
    return entry;
}

std::size_t BudgetAmount::digitCount(std::string_view text) {
    std::size_t count = 0;
    forEachCodePoint(text, [&](UChar32 c) { count += isDecimalDigit(c) ? 1 : 0; });
    return count;
}
