#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/BudgetQuestion.h"
#include "platform/foundation/Data.h"

// The Financial Snapshot as exchanged with the backend: {"questions": [ ...lines in order... ]}.
// A plain value; copies are independent.
struct Budget {
    explicit Budget(std::vector<BudgetQuestion> questions);

    std::vector<BudgetQuestion> questions;

    // Decodes the backend's answer. The whole answer fails (nothing of it kept) when it is not JSON,
    // is not an object, lacks a "questions" array, or any line fails; `error` (when given) says why.
    // Members under other keys are ignored.
    static std::optional<Budget> decode(const foundation::Data& body, std::string* error = nullptr);

    // Compact JSON; cannot fail.
    foundation::Data encode() const;
    nlohmann::json toJSON() const;

    friend bool operator==(const Budget&, const Budget&) = default;
};
