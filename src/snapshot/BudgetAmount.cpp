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
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    forEachCodePoint(text, [&](UChar32 c) {
        if (c == '-' && !seenDigit) {
            negative = true;
        } else if (isDecimalDigit(c)) {
            seenDigit = true;
            const auto digit = static_cast<std::uint64_t>(u_charDigitValue(c));
            if (magnitude > (kLimit - digit) / 10) overflow = true;
            if (!overflow) magnitude = magnitude * 10 + digit;
        }
    });
    if (!seenDigit || overflow) return 0;
    if (negative) {
        return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude >= kLimit) return 0;
    return static_cast<std::int64_t>(magnitude);
}

bool BudgetAmount::isTypeable(std::string_view replacement) {
    bool typeable = true;
    forEachCodePoint(replacement, [&](UChar32 c) { typeable = typeable && isDecimalDigit(c); });
    return typeable;
}

std::size_t BudgetAmount::digitCount(std::string_view text) {
    std::size_t count = 0;
    forEachCodePoint(text, [&](UChar32 c) { count += isDecimalDigit(c) ? 1 : 0; });
    return count;
}
