#include "platform/uikit/NSAttributedString.h"

#include <algorithm>
#include <stdexcept>

#include "platform/uikit/TextUnits.h"

namespace uikit {
namespace {

using Runs = std::vector<NSAttributedString::Run>;

// Splits the run that strictly contains `position` so that a run boundary lies there.
void splitAt(Runs& runs, std::size_t position) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const NSRange r = runs[i].range;
        if (r.location < position && position < r.end()) {
            NSAttributedString::Run tail{{position, r.end() - position}, runs[i].attributes};
            runs[i].range.length = position - r.location;
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

}  // namespace

NSAttributedString::NSAttributedString(std::string text, NSAttributes attributes)
    : text_(TextUnits::wellFormed(text)), length_(TextUnits::utf16Length(text_)) {
    if (length_ > 0) runs_.push_back({{0, length_}, std::move(attributes)});
}

void NSAttributedString::checkRange(NSRange range) const {
    if (range.location > length_ || range.length > length_ - range.location) {
        throw std::out_of_range("range {" + std::to_string(range.location) + ", " +
                                std::to_string(range.length) + "} is outside text of length " +
                                std::to_string(length_));
    }
    // Throws when a boundary splits a surrogate pair.
    TextUnits::byteOffset(text_, range.location);
    TextUnits::byteOffset(text_, range.end());
}

NSAttributes NSAttributedString::attributes(std::size_t location, NSRange* effectiveRange) const {
    for (const auto& run : runs_) {
        if (run.range.location <= location && location < run.range.end()) {
            if (effectiveRange) *effectiveRange = run.range;
            return run.attributes;
        }
    }
    throw std::out_of_range("location " + std::to_string(location) + " is outside text of length " +
                            std::to_string(length_));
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
    for (auto& run : runs_) {
        if (run.range.location >= range.location && run.range.end() <= range.end()) edit(run.attributes);
    }
    normalize();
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

void NSAttributedString::replaceCharacters(NSRange range, const NSAttributedString& replacement) {
    checkRange(range);
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    Runs next;
    next.reserve(runs_.size() + replacement.runs_.size());
    const auto shift =
        static_cast<std::ptrdiff_t>(replacement.length_) - static_cast<std::ptrdiff_t>(range.length);
    bool inserted = false;
    auto insertReplacement = [&] {
        for (const auto& run : replacement.runs_) {
            next.push_back({{run.range.location + range.location, run.range.length}, run.attributes});
        }
        inserted = true;
    };
    for (const auto& run : runs_) {
        if (run.range.end() <= range.location) {
            next.push_back(run);
        } else if (run.range.location >= range.end()) {
            if (!inserted) insertReplacement();
            Run moved = run;
            moved.range.location =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(run.range.location) + shift);
            next.push_back(std::move(moved));
        }
        // Runs inside the replaced range are dropped.
    }
    if (!inserted) insertReplacement();
    text_ = TextUnits::replacing(text_, range, replacement.text_);
    length_ = length_ - range.length + replacement.length_;
    runs_ = std::move(next);
    normalize();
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

void NSAttributedString::normalize() {
    Runs merged;
    for (auto& run : runs_) {
        if (run.range.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes &&
            merged.back().range.end() == run.range.location) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

}  // namespace uikit
