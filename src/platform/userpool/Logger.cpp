/*
 * Filters log lines by level and writes the rest to stderr, flushing each one so that it is out
 * before the caller goes on.
 */
#include "platform/userpool/Logger.h"

#include <cstdio>
#include <string>

namespace userpool {

namespace {
const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Verbose:
            return "verbose";
        case LogLevel::None:
            break;
    }
    return "";
}
}  // namespace

void Logger::log(LogLevel level, std::string_view text) const {
    // Levels compare by their order in the enum: a logger at Warn writes Error and Warn but drops
    // Info.
    if (!enabled(level)) return;
    // One write per line, so lines from concurrent requests do not interleave.
    std::string line = "userpool [" + std::string(levelName(level)) + "] " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace userpool
