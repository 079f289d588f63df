#pragma once

#include <filesystem>
#include <vector>

namespace appplatform {

// On a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes a small report — signal,
// time, process id and a backtrace — to a new file "crash-<time>-<pid>.txt" in
// dataDirectory()/crash-reports, then lets the signal take its course: the handler that was there
// before (the default one, or a sanitizer's) gets it, so the process still dies as it would have.
// The handler uses only async-signal-safe calls and runs on an alternate stack, so a stack
// overflow is reported too.
class CrashReporter {
  public:
    CrashReporter() = delete;

    // Installs the handlers once per process (later calls change nothing). False when the report
    // folder cannot be made; nothing is installed then.
    static bool start();
    static bool isStarted();

    // The folder reports go to (dataDirectory()/crash-reports), and the reports in it, oldest
    // first: those of earlier runs, for the application to offer to send.
    static std::filesystem::path reportDirectory();
    static std::vector<std::filesystem::path> reports();
};

}  // namespace appplatform
