#pragma once

#include <string>
#include <string_view>

namespace userpool {

enum class LogLevel { None, Error, Warn, Info, Debug, Verbose };

// Writes the client's log lines to stderr: operation names and outcomes only. Callers never pass a
// password, a code, a token or a request or answer body, at any level — those texts are kept out of
// every line this client writes.
class Logger {
  public:
    explicit Logger(LogLevel level = LogLevel::Error) : level_(level) {}

    LogLevel level() const { return level_; }
    bool enabled(LogLevel level) const { return level != LogLevel::None && level <= level_; }

    void log(LogLevel level, std::string_view text) const;
    void error(std::string_view text) const { log(LogLevel::Error, text); }
    void warn(std::string_view text) const { log(LogLevel::Warn, text); }
    void info(std::string_view text) const { log(LogLevel::Info, text); }
    void debug(std::string_view text) const { log(LogLevel::Debug, text); }
    void verbose(std::string_view text) const { log(LogLevel::Verbose, text); }

  private:
    LogLevel level_;
};

}  // namespace userpool
