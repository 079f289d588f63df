#include "signin/PhoneFormatter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/uikit/TextUnits.h"

namespace {

constexpr const char* kCountryCode = "1";
constexpr std::size_t kNationalDigits = 10;
constexpr std::size_t kGroup = 3;
// The longest text an edit may leave in the field when its digits make no number to format.
constexpr std::size_t kUnformattedLimit = 10;

// The Unicode decimal digits of `text`, one UTF-8 string each, in order; everything else dropped.
std::vector<std::string> digitList(std::string_view text) {
    std::vector<std::string> digits;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
            digits.emplace_back(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
    }
    return digits;
}

std::string joined(const std::vector<std::string>& digits, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < digits.size() && i < from + count; ++i) text += digits[i];
    return text;
}

// The field's text rebuilt from `digits`; nothing when they make no number to format.
std::optional<std::string> formatted(const std::vector<std::string>& digits) {
    const std::size_t n = digits.size();
    const bool leadingOne = n > 0 && digits.front() == kCountryCode;
    if (n == 0 || (n > kNationalDigits && !leadingOne) || n > kNationalDigits + 1) return std::nullopt;

    std::string text;
    std::size_t p = 0;
    if (leadingOne) {
        text += PhoneFormatter::kCountryPrefix;
        p = 1;
    }
    if (n - p > kGroup) {
        text += "(" + joined(digits, p, kGroup) + ") ";
        p += kGroup;
    }
    if (n - p > kGroup) {
        text += joined(digits, p, kGroup) + "-";
        p += kGroup;
    }
    return text + joined(digits, p, n - p);
}

}  // namespace

bool PhoneFormatter::shouldChangeCharacters(uikit::UITextField& field, uikit::NSRange range,
                                            std::string_view replacement) {
    const std::string current = field.text();
    std::string proposed;
    try {
        proposed = uikit::TextUnits::replacing(current, range, replacement);
    } catch (const std::out_of_range&) {
        return false;  // the range would split a character or lies outside the text
    }
    if (auto text = formatted(digitList(proposed))) {
        field.setText(*text);
        return false;
    }
    const std::size_t currentLength = uikit::TextUnits::utf16Length(current);
    const std::size_t replaced = std::min(range.length, currentLength);
    return currentLength - replaced + uikit::TextUnits::utf16Length(replacement) <= kUnformattedLimit;
}

std::string PhoneFormatter::nationalDigits(std::string_view phoneText) {
    const auto digits = digitList(phoneText);
    const std::size_t from = !digits.empty() && digits.front() == kCountryCode ? 1 : 0;
    return joined(digits, from, digits.size());
}
