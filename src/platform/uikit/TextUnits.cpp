/*
 * Maps UTF-16 positions onto byte offsets in UTF-8 text, and cuts, repairs or splits the text
 * there. Lengths and offsets come from one shared walk over code points, so they agree on what a
 * unit is; cutting and replacing then work on plain bytes. Splitting into characters goes through
 * ICU's UTF-16 string and break iterator instead. No state is kept between calls, so each call
 * scans its text again.
 */
#include "platform/uikit/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace uikit {
namespace {

// Walks `utf8` one code point at a time; `visit(byteStart, byteEnd, units)` sees each one with
// its UTF-16 width. Stops early when `visit` answers false.
template <class Visit>
void walk(std::string_view utf8, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i past the sequence and gives a negative c when it is malformed, which
        // lands in the one-unit case here.
        const std::size_t units = (c > 0xFFFF) ? 2 : 1;
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), units)) return;
    }
}

}  // namespace

std::size_t TextUnits::utf16Length(std::string_view utf8) {
    std::size_t total = 0;
    walk(utf8, [&](std::size_t, std::size_t, std::size_t units) {
        total += units;
        return true;
    });
    return total;
}

std::string TextUnits::wellFormed(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::string out;
    int32_t copied = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Well-formed text is only stepped over; it is copied in one piece when the next malformed
        // sequence, or the end, is reached. For the bytes 61 FF 62, the FF at 1 appends "a" and
        // U+FFFD and sets copied to 2, and the tail adds "b".
        if (c >= 0) continue;
        out.append(utf8.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(start - copied)));
        out.append("\xEF\xBF\xBD");
        copied = i;
    }
    // A malformed sequence takes at least one byte, so copied is still 0 only when none was found.
    if (copied == 0) return std::string(utf8);
    out.append(utf8.substr(static_cast<std::size_t>(copied)));
    return out;
}

std::size_t TextUnits::byteOffset(std::string_view utf8, std::size_t units) {
    // The walk reports ends of code points, never position 0, so without this the first character
    // would look split and empty text too short.
    if (units == 0) return 0;
    std::size_t seen = 0;
    std::size_t offset = 0;
    bool found = false;
    bool split = false;
    walk(utf8, [&](std::size_t, std::size_t end, std::size_t width) {
        seen += width;
        // For "a😀b" the running count goes 1, 3, 4: position 3 gives byte 5, while position 2 is
        // jumped over and so splits the emoji.
        if (seen == units) {
            offset = end;
            found = true;
            return false;
        }
        if (seen > units) {
            split = true;
            return false;
        }
        return true;
    });
    if (split) throw std::out_of_range("text position " + std::to_string(units) + " splits a character");
    if (!found) {
        throw std::out_of_range("text position " + std::to_string(units) + " is past the end (length " +
                                std::to_string(seen) + ")");
    }
    return offset;
}

std::string TextUnits::substring(std::string_view utf8, NSRange range) {
    const std::size_t from = byteOffset(utf8, range.location);
    const std::size_t to = byteOffset(utf8, range.end());
    return std::string(utf8.substr(from, to - from));
}

std::string TextUnits::replacing(std::string_view utf8, NSRange range, std::string_view replacement) {
    // Both ends are resolved before anything is built, so a bad range throws with no partial
    // result.
    const std::size_t from = byteOffset(utf8, range.location);
    const std::size_t to = byteOffset(utf8, range.end());
    std::string out;
    out.reserve(utf8.size() - (to - from) + replacement.size());
    out.append(utf8.substr(0, from));
    out.append(replacement);
    out.append(utf8.substr(to));
    return out;
}

std::vector<std::string> TextUnits::characters(std::string_view utf8) {
    std::vector<std::string> out;
    if (utf8.empty()) return out;
    // Malformed bytes become U+FFFD in this conversion, so the pieces joined together can differ
    // from the input bytes.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the splitting independent of the user's language. The iterator refers
    // to `text`, which is declared first and so outlives it.
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break rules, fall back to code points: still never splits a surrogate pair.
        for (int32_t i = 0; i < text.length();) {
            const int32_t next = text.moveIndex32(i, 1);
            std::string piece;
            text.tempSubStringBetween(i, next).toUTF8String(piece);
            out.push_back(std::move(piece));
            i = next;
        }
        return out;
    }
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        text.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

std::size_t TextUnits::characterCount(std::string_view utf8) {
    return characters(utf8).size();
}

}  // namespace uikit
