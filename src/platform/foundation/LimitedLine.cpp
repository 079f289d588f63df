#include "platform/foundation/LimitedLine.h"

#include <utility>

namespace foundation {

LimitedLine::LimitedLine(std::string further, std::uint64_t shown) : further_(std::move(further)), shown_(shown) {}

bool LimitedLine::print(std::ostream& out, const std::string& line) {
    // Past the bound a line is only counted, and that needs no turn at the console.
    if (count_.load(std::memory_order_relaxed) >= shown_) {
        count_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::lock_guard lock(printing_);
    const auto n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n > shown_) return false;
    std::string text = line + '\n';
    if (n == shown_) text += further_ + '\n';
    out << text << std::flush;
    return true;
}

}  // namespace foundation
