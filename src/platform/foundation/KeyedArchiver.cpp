/*
 * Gathers members in a JSON object, where a second encode under the same key replaces the first
 * value, and produces bytes only when finish() wraps that object with the format name, version and
 * class. The encode overloads differ in the JSON type they choose, which is what the typed reads
 * of KeyedUnarchiver test. finish() changes nothing in the archiver, so more members can be added
 * and it can be called again.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <utility>

#include "platform/foundation/PropertyList.h"

namespace foundation {

using json = nlohmann::json;

KeyedArchiver::KeyedArchiver(std::string className) : className_(std::move(className)) {}

void KeyedArchiver::encode(const std::string& key, const std::string& value) {
    members_[key] = value;
}

void KeyedArchiver::encode(const std::string& key, const char* value) {
    // A null pointer must not reach the JSON string constructor, so it is stored as null.
    members_[key] = value ? json(value) : json(nullptr);
}

void KeyedArchiver::encode(const std::string& key, const std::optional<std::string>& value) {
    members_[key] = value ? json(*value) : json(nullptr);
}

void KeyedArchiver::encode(const std::string& key, bool value) {
    members_[key] = value;
}

void KeyedArchiver::encode(const std::string& key, std::int64_t value) {
    members_[key] = value;
}

void KeyedArchiver::encode(const std::string& key, int value) {
    members_[key] = static_cast<std::int64_t>(value);
}

void KeyedArchiver::encode(const std::string& key, double value) {
    members_[key] = value;
}

void KeyedArchiver::encode(const std::string& key, const Data& value) {
    // The binary type keeps bytes distinct from text and arrays; decodeData() accepts nothing
    // else.
    members_[key] = json::binary(value);
}

void KeyedArchiver::encode(const std::string& key, const json& value) {
    members_[key] = value;
}

Data KeyedArchiver::finish() const {
    return PropertyList::encode(json{
        {"archiver", kFormatName}, {"version", kFormatVersion}, {"class", className_}, {"root", members_}});
}

Data KeyedArchiver::archivedData(const std::string& className, const json& members) {
    KeyedArchiver archiver(className);
    if (members.is_object()) archiver.members_ = members;
    return archiver.finish();
}

Data KeyedArchiver::archivedDictionary(const json& dictionary) {
    return archivedData(kDictionaryClassName, dictionary);
}

}  // namespace foundation
