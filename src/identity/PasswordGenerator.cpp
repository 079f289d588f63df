#include "identity/PasswordGenerator.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace {
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kLength = 10;
// Bytes at or above this bound are drawn again: 248 is the largest multiple of 62 below 256, so
// every character keeps the same chance.
constexpr unsigned kAcceptBelow = 256 - 256 % kAlphabet.size();

void fillRandom(std::uint8_t* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Falling back to a weaker source would hand out guessable passwords.
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}
}  // namespace

std::string generatePassword() {
    std::string password;
    password.reserve(kLength);
    std::uint8_t bytes[32];
    while (password.size() < kLength) {
        fillRandom(bytes, sizeof bytes);
        for (std::uint8_t byte : bytes) {
            if (byte >= kAcceptBelow) continue;
            password.push_back(kAlphabet[byte % kAlphabet.size()]);
            if (password.size() == kLength) break;
        }
    }
    return password;
}
