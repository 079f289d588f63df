#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// JSON as the budget decoder reads it. Numbers that do not parse as 64-bit integers (a fraction, an
// exponent, or too many digits) are kept as long double rather than double, so that every 64-bit
// whole number survives exactly and an integer just outside the 64-bit range cannot round into it.
using BudgetJSON =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

// One line of the Financial Snapshot. Lines come only from decoding the backend's answer; the editor
// changes `value` afterwards and nothing else.
struct BudgetQuestion {
    std::optional<std::string> name;
    std::optional<std::string> describe;  // an HTML fragment; "description" on the wire
    std::optional<std::int64_t> value;
    std::optional<std::string> id;

    // Reads one element of the backend's "questions" array. Missing or null members leave a field
    // absent; a member of the wrong type fails the whole line, and `error` (when given) says why.
    static std::optional<BudgetQuestion> fromJSON(const BudgetJSON& json, std::string* error = nullptr);
    // One member per present field; absent fields are left out, never written as null.
    nlohmann::json toJSON() const;

    friend bool operator==(const BudgetQuestion&, const BudgetQuestion&) = default;
};
