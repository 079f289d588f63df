#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace foundation {

// Encodes one record together with its class name, member by member, into bytes that
// KeyedUnarchiver reads back. The bytes are a PropertyList (CBOR) map:
//   {"archiver": kFormatName, "version": kFormatVersion, "class": <class name>, "root": {members}}
class KeyedArchiver {
public:
    static constexpr const char* kFormatName = "QuillmoretKeyedArchive";
    static constexpr std::int64_t kFormatVersion = 1;
    static constexpr const char* kDictionaryClassName = "NSDictionary";

    explicit KeyedArchiver(std::string className);

    void encode(const std::string& key, const std::string& value);
    void encode(const std::string& key,
                const char* value);  // a literal stays text rather than turning Boolean
    void encode(const std::string& key,
                const std::optional<std::string>& value);  // nothing is stored as null
    void encode(const std::string& key, bool value);
    void encode(const std::string& key, std::int64_t value);
    void encode(const std::string& key, int value);
    void encode(const std::string& key, double value);
    void encode(const std::string& key, const Data& value);
    // Dictionaries with text keys, arrays, texts, numbers, Booleans and null.
    void encode(const std::string& key, const nlohmann::json& value);

    Data finish() const;

    // A record of class `className` whose members are the entries of `members` (a JSON object;
    // anything else archives no members).
    static Data archivedData(const std::string& className, const nlohmann::json& members);
    // A plain dictionary, as the platform archives one: class "NSDictionary", the entries as members.
    static Data archivedDictionary(const nlohmann::json& dictionary);

private:
    std::string className_;
    nlohmann::json members_ = nlohmann::json::object();
};

}  // namespace foundation
