#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// Outside text (a link, a push, a page's message, a chat text) as a console line may carry it:
// control characters (C0, DEL, C1) and bytes that are not UTF-8 are written as \xNN, so that no
// sender can move the cursor, retitle the terminal, clear the screen or end a line early; other
// text passes unchanged. Past `limit` bytes of input the rest is left out and "..." marks the cut.
std::string consoleText(std::string_view text, std::size_t limit = std::string_view::npos);

// The most of one piece of outside text a console line shows by default.
inline constexpr std::size_t kConsoleTextBytes = 200;

}  // namespace foundation
