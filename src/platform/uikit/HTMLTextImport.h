#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uikit/NSAttributedString.h"

namespace uikit {

// Attribute names the HTML import adds besides font and colour: underline style (1 for a single
// line) and the slant of italic text.
inline constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* NSObliquenessAttributeName = "NSObliqueness";

// The platform's import of an HTML document as attributed text, for short formatted texts that
// come from outside (a backend's descriptions). It reads the document with libxml2's HTML parser,
// network access off, and keeps only what a label can show:
//
// - Text, with HTML's white space collapsed, and the formatting elements b, strong (bold), i, em
//   (italic), u (underline), span, br (line break), p (paragraph), ul, ol and li (lists, one item a
//   line behind a bullet or its number). The text of any other element in the body is kept
//   without formatting; blocks (div, headings, table rows, ...) start a new line.
// - The document's own style sheet: the first style element. Its rules for element names (body,
//   strong, b, p, ...) set font size (pt, px), colour (#rgb, #rrggbb), font weight, font family,
//   font style and underline, inherited as in CSS; body text starts as the system font at 12
//   points in black, bold elements at weight 700. A CSS point is 4/3 of a screen point (9pt shows
//   at 12). The families '-apple-system' and 'system-ui' are the system font. Only the sheet's
//   first kMaxStyleSheetBytes are read, up to the end of the last whole rule in them: reading
//   grows with the sheet's length, and a description's own rules take a few hundred bytes.
//
// Everything else is dropped unread and never fetched: scripts, further style elements, style
// attributes, images, frames, objects, links to style sheets, forms, the head. No link attributes
// are made.
class HTMLTextImport {
  public:
    // Why a document could not be imported.
    class Error : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    HTMLTextImport() = delete;

    static constexpr std::size_t kMaxStyleSheetBytes = 64 * 1024;

    // `document` is UTF-8. Throws Error when the parser yields no document at all.
    static NSAttributedString attributedString(std::string_view document);
};

}  // namespace uikit
