#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace devstack {

// The text under `key` when `object` is an object holding a string there, else the empty text.
// Outside input reaches the stack as JSON of any shape; this never throws.
inline std::string textOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace devstack

namespace devstack {

// `text` as it may reach a terminal: control characters (C0, DEL and C1, which a terminal reads as
// commands: a title change, a clear, a clipboard write) are shown as escapes, \n as "\n", others as
// "\x1b" or "\u009b"; everything else as it is. Chat texts come from anyone who can sign in.
inline std::string terminalSafe(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // A whole UTF-8 sequence passes, but for C1 controls (U+0080 to U+009F); a byte that
            // starts no whole sequence is shown, never passed on.
            const std::size_t length = byte >= 0xc2 && byte <= 0xdf   ? 2
                                       : byte >= 0xe0 && byte <= 0xef ? 3
                                       : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                                      : 0;
            bool whole = length > 0 && i + length <= text.size();
            for (std::size_t k = 1; whole && k < length; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
            if (!whole) {
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else if (byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
                const auto code = static_cast<unsigned char>(text[i + 1]);
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 0xf];
                i += 1;
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
        }
    }
    return out;
}

}  // namespace devstack
