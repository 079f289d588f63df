#pragma once

#include <optional>
#include <string>

namespace userpool {

// What the pool tells a password-authentication handler when it asks for details.
struct PasswordAuthenticationInput {
    std::optional<std::string> lastKnownUsername;
};

}  // namespace userpool
