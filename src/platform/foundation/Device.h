#pragma once

#include <string>

namespace foundation {

// What the host says about itself, in the terms the phone's device object uses.
struct Device {
    // The operating system's name and release (uname's sysname and release).
    static std::string systemName();
    static std::string systemVersion();
    // The raw 256-byte machine field of a zero-filled utsname record after uname(); the caller
    // turns it into an identifier.
    static std::string rawMachineField();
};

}  // namespace foundation
