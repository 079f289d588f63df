#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace foundation {

// A kind of console line that outside input can repeat at will (a page's unknown events, its
// refused messages, an analytics name past the bound): the first `shown` lines of the kind are
// printed, then one line saying that further ones are not, and the rest are only counted. One
// instance per kind, living as long as the process. Safe to call from any thread.
class LimitedLine {
  public:
    static constexpr std::uint64_t kShownLines = 10;

    // `further` is the summary printed once after the last shown line ("analytics: further
    // refusals are not reported").
    explicit LimitedLine(std::string further, std::uint64_t shown = kShownLines);

    // Prints `line` (and its end) to `out` while the kind is within its count, the summary after
    // the last; answers whether `line` was printed. Each line is written in one piece, and the
    // summary is the last line of the kind however many threads print.
    bool print(std::ostream& out, const std::string& line);
    // How many lines of the kind came, printed or not.
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

  private:
    std::string further_;
    std::uint64_t shown_;
    // Held while a line is counted and written: a line counted before the summary's is also written
    // before it.
    std::mutex printing_;
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace foundation
