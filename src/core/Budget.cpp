/*
 * Turns the backend's budget answer into a Budget and back. Decoding works from the outside in:
 * the body, its object, the array, then each line through BudgetQuestion::fromJSON, and the first
 * failure ends it. Encoding goes through toJSON, which writes the lines in the order they are
 * held.
 */
#include "core/Budget.h"

#include <utility>

#include "platform/foundation/BoundedJSON.h"

Budget::Budget(std::vector<BudgetQuestion> questions) : questions(std::move(questions)) {}

std::optional<Budget> Budget::decode(const foundation::Data& body, std::string* error) {
    const auto parsed = foundation::BoundedJSON::parse<BudgetJSON>(body);
    if (!parsed) {
        if (error) *error = "the body is not JSON, or is nested too deep";
        return std::nullopt;
    }
    const BudgetJSON& json = *parsed;
    if (!json.is_object()) {
        if (error) *error = "the budget is not an object";
        return std::nullopt;
    }
    const auto it = json.find("questions");
    if (it == json.end() || !it->is_array()) {
        if (error) *error = "\"questions\" is missing or not an array";
        return std::nullopt;
    }
    std::vector<BudgetQuestion> questions;
    questions.reserve(it->size());
    for (const BudgetJSON& element : *it) {
        std::optional<BudgetQuestion> question = BudgetQuestion::fromJSON(element, error);
        // fromJSON has already put the reason into `error`; the lines read so far go away with the
        // local vector.
        if (!question) return std::nullopt;
        questions.push_back(std::move(*question));
    }
    return Budget(std::move(questions));
}

nlohmann::json Budget::toJSON() const {
    nlohmann::json lines = nlohmann::json::array();
    for (const BudgetQuestion& question : questions) lines.push_back(question.toJSON());
    // The inner braces make a key-value pair, and so an object; without them the result would be
    // the array ["questions", [...]].
    return nlohmann::json{{"questions", std::move(lines)}};
}

foundation::Data Budget::encode() const {
    // Texts set by hand could hold ill-formed UTF-8; replacing it keeps encoding from ever failing.
    return foundation::dataFromString(
        toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
