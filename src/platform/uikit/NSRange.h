#pragma once

#include <cstddef>

namespace uikit {

// A span of text counted in UTF-16 code units, as text-editing callbacks report it.
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;

    constexpr std::size_t end() const { return location + length; }
    bool operator==(const NSRange&) const = default;
};

}  // namespace uikit
