#include "platform/foundation/NumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace foundation {

NumberFormatter::NumberFormatter() = default;

std::string NumberFormatter::string(std::int64_t number) const {
    const icu::Locale locale = locale_.empty() ? icu::Locale::getDefault() : icu::Locale(locale_.c_str());
    auto formatter = icu::number::NumberFormatter::withLocale(locale).grouping(
        style_ == Style::decimal ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    UErrorCode status = U_ZERO_ERROR;
    const auto text = formatter.formatInt(number, status).toString(status);
    std::string out;
    // Formatting a whole number cannot fail short of memory; the plain digits are the fallback.
    if (U_FAILURE(status)) return std::to_string(number);
    text.toUTF8String(out);
    return out;
}

}  // namespace foundation
