#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/Data.h"

namespace foundation {

// The byte form of stored values (user defaults, keyed archives): CBOR, which carries texts,
// Booleans, integers, doubles, byte strings (JSON binary values) and nested maps and arrays
// without loss, unlike JSON text, which has no bytes.
class PropertyList {
public:
    static Data encode(const nlohmann::json& value);
    // Nothing when the bytes are not one complete CBOR item within BoundedJSON::kMaxDepth; never
    // throws.
    static std::optional<nlohmann::json> decode(const Data& bytes);
};

}  // namespace foundation
