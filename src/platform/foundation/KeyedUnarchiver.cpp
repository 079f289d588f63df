/*
 * Checks the fields around an archive once, in open(), and afterwards answers typed reads from the
 * members held in memory. The decode methods look a key up through find() and test the JSON type
 * before converting, since the library throws on a mismatch. They hand out copies, so a result
 * stays valid after the unarchiver is gone.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include <limits>
#include <utility>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

using json = nlohmann::json;

KeyedUnarchiver::KeyedUnarchiver(std::string className, json members)
    : className_(std::move(className)), members_(std::move(members)) {}

std::optional<KeyedUnarchiver> KeyedUnarchiver::open(const Data& bytes) {
    auto archive = PropertyList::decode(bytes);
    if (!archive || !archive->is_object()) return std::nullopt;
    // Answers a pointer into the decoded archive, or null when the field is absent, so `archive`
    // must stay in place until the last of these pointers is used.
    auto field = [&](const char* name) -> json* {
        auto it = archive->find(name);
        return it == archive->end() ? nullptr : &*it;
    };
    const json* format = field("archiver");
    const json* version = field("version");
    json* className = field("class");
    json* root = field("root");
    // The type test has to come before get_ref(), which throws for a value that is not a string.
    if (!format || !format->is_string() ||
        format->get_ref<const std::string&>() != KeyedArchiver::kFormatName) {
        return std::nullopt;
    }
    // The integer test matters in itself: a version of 1.0 would compare equal to 1, yet it is
    // refused.
    if (!version || !version->is_number_integer() || *version != KeyedArchiver::kFormatVersion)
        return std::nullopt;
    if (!className || !className->is_string() || !root || !root->is_object()) return std::nullopt;
    return KeyedUnarchiver(std::move(className->get_ref<std::string&>()), std::move(*root));
}

std::optional<json> KeyedUnarchiver::unarchivedDictionary(const Data& bytes) {
    auto archive = open(bytes);
    if (!archive || archive->className_ != KeyedArchiver::kDictionaryClassName) return std::nullopt;
    return std::move(archive->members_);
}

const json* KeyedUnarchiver::find(const std::string& key) const {
    auto it = members_.find(key);
    return it == members_.end() ? nullptr : &*it;
}

bool KeyedUnarchiver::containsValue(const std::string& key) const {
    return find(key) != nullptr;
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key) const {
    const json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> KeyedUnarchiver::decodeBool(const std::string& key) const {
    const json* value = find(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> KeyedUnarchiver::decodeInteger(const std::string& key) const {
    const json* value = find(key);
    if (!value) return std::nullopt;
    // Unsigned values also pass is_number_integer(), so they are handled first:
    // 9223372036854775808 is one past the signed maximum and would otherwise come out negative.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> KeyedUnarchiver::decodeDouble(const std::string& key) const {
    const json* value = find(key);
    // Integers count as numbers here, so a stored 3 reads as 3.0; beyond 2^53 an integer may be
    // rounded.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<Data> KeyedUnarchiver::decodeData(const std::string& key) const {
    const json* value = find(key);
    if (!value || !value->is_binary()) return std::nullopt;
    const auto& bytes = value->get_binary();
    // Copies the bytes alone; a binary subtype the JSON value may carry is dropped.
    return Data(bytes.begin(), bytes.end());
}

std::optional<json> KeyedUnarchiver::decodeObject(const std::string& key) const {
    const json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return *value;
}

}  // namespace foundation
