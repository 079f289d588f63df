#pragma once

#include <functional>
#include <optional>
#include <string>

// The device the application runs on, as the backend client reports it.
class UIDevice {
  public:
    UIDevice() = delete;

    // The device's marketing name ("iPhone 8 Plus") when its machine identifier is known, the
    // identifier itself otherwise, "Simulator <name>" on a simulator; may be empty. Worked out once
    // per process on the first read (from any thread) and never recomputed.
    static const std::string& modelName();

    // The operating system's name and release.
    static std::string systemName();
    static std::string systemVersion();

    // What modelName() computes, from the raw machine field (zero bytes are skipped) and an
    // environment lookup that answers nullopt for an unset variable.
    static std::string modelNameFor(
        const std::string& machineField,
        const std::function<std::optional<std::string>(const char*)>& environment);
};
