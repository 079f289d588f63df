#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/NSRange.h"

namespace uikit {

// Counting and cutting UTF-8 text the way the phone's text system does: positions and ranges in
// UTF-16 code units (an emoji outside the Basic Multilingual Plane counts 2), "characters" as
// user-perceived characters (extended grapheme clusters). Malformed UTF-8 bytes count as one unit
// each. A position that falls inside a surrogate pair, or past the end, throws std::out_of_range,
// because cutting there would leave half a character.
class TextUnits {
  public:
    static std::size_t utf16Length(std::string_view utf8);
    // `utf8` with every malformed byte sequence replaced by U+FFFD. Text built by joining pieces
    // must hold only well-formed UTF-8: a piece ending in a cut-off sequence would otherwise merge
    // with the next piece's bytes, and the joined text would count differently from its parts.
    static std::string wellFormed(std::string_view utf8);
    // Byte offset in `utf8` of the UTF-16 position `units`.
    static std::size_t byteOffset(std::string_view utf8, std::size_t units);
    static std::string substring(std::string_view utf8, NSRange range);
    // `utf8` with the text in `range` replaced by `replacement`.
    static std::string replacing(std::string_view utf8, NSRange range, std::string_view replacement);
    // The user-perceived characters of `utf8`, in order.
    static std::vector<std::string> characters(std::string_view utf8);
    static std::size_t characterCount(std::string_view utf8);
};

}  // namespace uikit
