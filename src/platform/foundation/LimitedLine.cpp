#include "platform/foundation/LimitedLine.h"

#include <utility>

namespace foundation {

LimitedLine::LimitedLine(std::string further, std::uint64_t shown) : further_(std::move(further)), shown_(shown) {}

bool LimitedLine::print(std::ostream& out, const std::string& line) {
    const auto n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n > shown_) return false;
    std::string text = line + '\n';
    if (n == shown_) text += further_ + '\n';
    out << text << std::flush;
    return true;
}

}  // namespace foundation
