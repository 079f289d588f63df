#pragma once

#include <string>

namespace userpool {

// What a password-authentication handler supplies to open a session.
struct PasswordAuthenticationDetails {
    std::string username;
    std::string password;
};

}  // namespace userpool
