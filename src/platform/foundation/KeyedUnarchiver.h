#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace foundation {

// Reads an archive written by KeyedArchiver. Archives come back from storage that may be damaged
// or written by another version, so every read is checked: a missing member or one of another
// type gives nothing, never an exception.
class KeyedUnarchiver {
public:
    // Nothing when the bytes are not an archive of this format and version.
    static std::optional<KeyedUnarchiver> open(const Data& bytes);
    // The archived dictionary, only when the archive holds one (class "NSDictionary").
    static std::optional<nlohmann::json> unarchivedDictionary(const Data& bytes);

    const std::string& className() const { return className_; }
    // True when the member is present, even when it holds null.
    bool containsValue(const std::string& key) const;

    std::optional<std::string> decodeString(const std::string& key) const;
    std::optional<bool> decodeBool(const std::string& key) const;
    // Integers only: a floating-point number, or one beyond the signed 64-bit range, gives nothing.
    std::optional<std::int64_t> decodeInteger(const std::string& key) const;
    // Any number.
    std::optional<double> decodeDouble(const std::string& key) const;
    std::optional<Data> decodeData(const std::string& key) const;
    // Any value except null, which stands for an absent object.
    std::optional<nlohmann::json> decodeObject(const std::string& key) const;

    // Every member, as a JSON object.
    const nlohmann::json& members() const { return members_; }

private:
    KeyedUnarchiver(std::string className, nlohmann::json members);
    const nlohmann::json* find(const std::string& key) const;

    std::string className_;
    nlohmann::json members_;
};

}  // namespace foundation
