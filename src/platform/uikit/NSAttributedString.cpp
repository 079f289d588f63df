#include "platform/uikit/NSAttributedString.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/uikit/TextUnits.h"

namespace uikit {
namespace {

using Runs = std::vector<NSAttributedString::Run>;

// Index of the first run that ends after `position`: the run holding it, or runs.size() at the end.
// Runs cover the text in order, so their ends rise and a binary search finds it.
std::size_t runAt(const Runs& runs, std::size_t position) {
    const auto it = std::upper_bound(
        runs.begin(), runs.end(), position,
        [](std::size_t p, const NSAttributedString::Run& run) { return p < run.range.end(); });
    return static_cast<std::size_t>(it - runs.begin());
}

// Splits the run that strictly contains `position` so that a run boundary lies there.
void splitAt(Runs& runs, std::size_t position) {
    const std::size_t i = runAt(runs, position);
    if (i == runs.size() || runs[i].range.location >= position) return;
    const NSRange r = runs[i].range;
    NSAttributedString::Run tail{{position, r.end() - position}, runs[i].attributes};
    runs[i].range.length = position - r.location;
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
}

// Joins runs of equal attributes among runs[from, to), the runs an edit touched, and their
// neighbours on either side, so that runs stay maximal. Runs elsewhere are maximal already.
void joinEqualNeighbours(Runs& runs, std::size_t from, std::size_t to) {
    from = from > 0 ? from - 1 : 0;
    to = std::min(to + 1, runs.size());
    if (from >= to) return;
    std::size_t kept = from;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (runs[kept].attributes == runs[i].attributes) {
            runs[kept].range.length += runs[i].range.length;
        } else if (++kept != i) {
            runs[kept] = std::move(runs[i]);
        }
    }
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(kept) + 1,
               runs.begin() + static_cast<std::ptrdiff_t>(to));
}

// Byte offset of the UTF-16 position `units` in `text`, which is well-formed UTF-8 and `length`
// units long; `units` is at most `length`. It walks from the nearer end: appending to a long text,
// or trimming its end, must not rescan it from its start.
std::size_t byteOffsetIn(const std::string& text, std::size_t length, std::size_t units) {
    if (units <= length / 2) return TextUnits::byteOffset(text, units);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto offset = static_cast<int32_t>(text.size());
    for (std::size_t remaining = length - units; remaining > 0;) {
        UChar32 c;
        U8_PREV(bytes, 0, offset, c);
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        if (width > remaining) {
            throw std::out_of_range("text position " + std::to_string(units) + " splits a character");
        }
        remaining -= width;
    }
    return static_cast<std::size_t>(offset);
}

}  // namespace

NSAttributedString::NSAttributedString(std::string text, NSAttributes attributes)
    : text_(TextUnits::wellFormed(text)), length_(TextUnits::utf16Length(text_)) {
    if (length_ > 0) runs_.push_back({{0, length_}, std::move(attributes)});
}

std::pair<std::size_t, std::size_t> NSAttributedString::checkRange(NSRange range) const {
    if (range.location > length_ || range.length > length_ - range.location) {
        throw std::out_of_range("range {" + std::to_string(range.location) + ", " +
                                std::to_string(range.length) + "} is outside text of length " +
                                std::to_string(length_));
    }
    // Throws when a boundary splits a surrogate pair.
    return {byteOffsetIn(text_, length_, range.location), byteOffsetIn(text_, length_, range.end())};
}

NSAttributes NSAttributedString::attributes(std::size_t location, NSRange* effectiveRange) const {
    const std::size_t i = runAt(runs_, location);
    if (i == runs_.size()) {
        throw std::out_of_range("location " + std::to_string(location) + " is outside text of length " +
                                std::to_string(length_));
    }
    if (effectiveRange) *effectiveRange = runs_[i].range;
    return runs_[i].attributes;
}

std::optional<NSAttributeValue> NSAttributedString::attribute(const std::string& name,
                                                              std::size_t location) const {
    const auto attrs = attributes(location);
    const auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    return it->second;
}

template <class Edit>
void NSAttributedString::editRange(NSRange range, Edit edit) {
    checkRange(range);
    if (range.length == 0) return;
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    const std::size_t first = runAt(runs_, range.location);
    const std::size_t last = runAt(runs_, range.end());
    for (std::size_t i = first; i < last; ++i) edit(runs_[i].attributes);
    joinEqualNeighbours(runs_, first, last);
}

void NSAttributedString::addAttribute(const std::string& name, NSAttributeValue value, NSRange range) {
    editRange(range, [&](NSAttributes& attrs) { attrs[name] = value; });
}

void NSAttributedString::addAttributes(const NSAttributes& attributes, NSRange range) {
    editRange(range, [&](NSAttributes& attrs) {
        for (const auto& [name, value] : attributes) attrs[name] = value;
    });
}

void NSAttributedString::setAttributes(const NSAttributes& attributes, NSRange range) {
    editRange(range, [&](NSAttributes& attrs) { attrs = attributes; });
}

void NSAttributedString::removeAttribute(const std::string& name, NSRange range) {
    editRange(range, [&](NSAttributes& attrs) { attrs.erase(name); });
}

void NSAttributedString::append(const NSAttributedString& other) {
    replaceCharacters({length_, 0}, other);
}

// Edits in place: the text and runs before the range stay where they are, so that work at the end
// (appending, trimming) costs what it adds or removes, amortised, however long the text is.
void NSAttributedString::replaceCharacters(NSRange range, const NSAttributedString& replacement) {
    if (&replacement == this) {
        const NSAttributedString copy = replacement;
        replaceCharacters(range, copy);
        return;
    }
    const auto [from, to] = checkRange(range);
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    // Runs [first, last) lie inside the range; they make way for the replacement's.
    const std::size_t first = runAt(runs_, range.location);
    const std::size_t last = runAt(runs_, range.end());
    auto at = runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                          runs_.begin() + static_cast<std::ptrdiff_t>(last));
    at = runs_.insert(at, replacement.runs_.begin(), replacement.runs_.end());
    const auto inserted = replacement.runs_.size();
    for (auto it = at; it != at + static_cast<std::ptrdiff_t>(inserted); ++it)
        it->range.location += range.location;
    for (auto it = at + static_cast<std::ptrdiff_t>(inserted); it != runs_.end(); ++it) {
        it->range.location = it->range.location - range.length + replacement.length_;
    }
    text_.replace(from, to - from, replacement.text_);
    length_ = length_ - range.length + replacement.length_;
    joinEqualNeighbours(runs_, first, first + inserted);
}

void NSAttributedString::replaceCharacters(NSRange range, const std::string& replacement) {
    checkRange(range);
    NSAttributes inherited;
    if (range.length > 0) {
        inherited = attributes(range.location);
    } else if (range.location > 0) {
        inherited = attributes(range.location - 1);
    } else if (length_ > 0) {
        inherited = attributes(0);
    }
    replaceCharacters(range, NSAttributedString(replacement, std::move(inherited)));
}

}  // namespace uikit
