#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

namespace uikit {

// Attribute names the screens use.
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSBackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* NSKernAttributeName = "NSKern";
inline constexpr const char* NSLinkAttributeName = "NSLink";

using NSAttributeValue = std::variant<std::string, double, UIColor, UIFont, NSParagraphStyle>;
using NSAttributes = std::map<std::string, NSAttributeValue>;

// Text with attributes over ranges of it (UTF-16 code units, see TextUnits). Mutable, like the
// platform's mutable attributed string. Ranges outside the text, or cutting a character in half,
// throw std::out_of_range. An edit at the end (appending, trimming) costs what it adds or removes,
// amortised, however long the text already is.
class NSAttributedString {
  public:
    struct Run {
        NSRange range;
        NSAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    NSAttributedString() = default;
    explicit NSAttributedString(std::string text, NSAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return length_; }
    // Maximal runs of equal attributes covering the whole text, in order (none when empty).
    const std::vector<Run>& runs() const { return runs_; }

    // The attributes at `location` (< length()); `effectiveRange` receives the run's range.
    NSAttributes attributes(std::size_t location, NSRange* effectiveRange = nullptr) const;
    std::optional<NSAttributeValue> attribute(const std::string& name, std::size_t location) const;

    void addAttribute(const std::string& name, NSAttributeValue value, NSRange range);
    void addAttributes(const NSAttributes& attributes, NSRange range);
    void setAttributes(const NSAttributes& attributes, NSRange range);
    void removeAttribute(const std::string& name, NSRange range);
    void append(const NSAttributedString& other);
    void replaceCharacters(NSRange range, const NSAttributedString& replacement);
    // The new text takes the attributes of the first replaced character or, for an insertion, of the
    // character before it (else the one after it).
    void replaceCharacters(NSRange range, const std::string& replacement);

    bool operator==(const NSAttributedString&) const = default;

  private:
    template <class Edit>
    void editRange(NSRange range, Edit edit);
    // The range's byte offsets in the text; throws as the class comment says.
    std::pair<std::size_t, std::size_t> checkRange(NSRange range) const;

    std::string text_;
    std::size_t length_ = 0;
    std::vector<Run> runs_;
};

}  // namespace uikit
