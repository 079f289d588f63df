#include "core/ValidatorUtil.h"

#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* kEmailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,6}";

// ICU's engine rather than std::regex: it keeps its backtracking state on the heap (so a huge pasted
// text cannot overflow the stack) and matches code points, so no byte of a multi-byte character can
// slip into an ASCII class. A compiled pattern may be shared by threads; each call gets its own
// matcher.
const icu::RegexPattern* emailPattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        icu::RegexPattern* compiled =
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kEmailPattern), 0, parseError, status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "ValidatorUtil: e-mail pattern does not compile (%s)\n",
                         u_errorName(status));
            delete compiled;
            return static_cast<icu::RegexPattern*>(nullptr);
        }
        return compiled;
    }();
    return pattern;
}

}  // namespace

bool ValidatorUtil::validateEmail(const std::string& email) {
    const icu::RegexPattern* pattern = emailPattern();
    if (!pattern || email.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // Ill-formed UTF-8 becomes U+FFFD, which no class of the pattern accepts.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(email.data(), static_cast<int32_t>(email.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}
