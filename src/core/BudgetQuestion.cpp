/*
 * Reads one budget line from JSON and writes it back. fromJSON takes the members one after another
 * and gives up at the first one of the wrong type, leaving its message in `error`. Texts go
 * through readText and the amount through wholeInt64, and both rely on member() to treat a null
 * like a missing key.
 */
#include "core/BudgetQuestion.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kName = "name";
constexpr const char* kDescription = "description";
constexpr const char* kValue = "value";
constexpr const char* kId = "id";

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The member under `key`, or nullptr when it is missing or null (both mean "absent").
const BudgetJSON* member(const BudgetJSON& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

bool readText(const BudgetJSON& object, const char* key, std::optional<std::string>& field,
              std::string* error) {
    const BudgetJSON* json = member(object, key);
    // Absence is a success: the field keeps its empty optional, and false is left for a wrong
    // type.
    if (!json) return true;
    if (!json->is_string()) {
        setError(error, std::string("\"") + key + "\" is not a string");
        return false;
    }
    field = json->get<std::string>();
    return true;
}

// A whole number that fits a signed 64-bit integer, however the parser stored it: positive
// integers arrive unsigned, and "12.0", "1e3" or out-of-range integers arrive as floating point.
std::optional<std::int64_t> wholeInt64(const BudgetJSON& json) {
    // is_number_integer() is true for unsigned values as well, so the second test leaves those to
    // the range check below.
    if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        const auto unsignedValue = json.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (json.is_number_float()) {
        const long double d = json.get<long double>();
        constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
        // The range test must come before the cast, which is undefined for a value that does not
        // fit. -2^63 fits and 2^63 does not, hence `<` on one side and `>=` on the other. So 1e3
        // gives 1000, while 12.5 and 1e19 give nothing.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -kLimit || d >= kLimit) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BudgetQuestion> BudgetQuestion::fromJSON(const BudgetJSON& json, std::string* error) {
    if (!json.is_object()) {
        setError(error, "a question is not an object");
        return std::nullopt;
    }
    BudgetQuestion question;
    if (!readText(json, kName, question.name, error)) return std::nullopt;
    if (!readText(json, kDescription, question.describe, error)) return std::nullopt;
    if (const BudgetJSON* value = member(json, kValue)) {
        question.value = wholeInt64(*value);
        if (!question.value) {
            setError(error, "\"value\" is not a whole number that fits 64 bits");
            return std::nullopt;
        }
    }
    if (!readText(json, kId, question.id, error)) return std::nullopt;
    return question;
}

nlohmann::json BudgetQuestion::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    if (name) json[kName] = *name;
    if (describe) json[kDescription] = *describe;
    // The test is on the optional, not the number, so a value of 0 is still written.
    if (value) json[kValue] = *value;
    if (id) json[kId] = *id;
    return json;
}
