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
