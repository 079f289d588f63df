/*
 * Pins down the JSON form of a Budget in both directions. Bodies that must be refused come first,
 * then the accepted forms field by field, then what encoding writes, and last a round trip with
 * edited values and text that is not UTF-8. Two helpers turn text into a Budget and a Budget back
 * into parsed JSON, so the cases can be written as plain literals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Budget.h"

namespace {

std::optional<Budget> decodeText(const std::string& text, std::string* error = nullptr) {
    return Budget::decode(foundation::dataFromString(text), error);
}

// Compares by structure, so member order and spacing don't matter here; EncodedFormIsCompact looks
// at the raw text instead. Output that is not JSON makes parse throw, which fails the calling
// test.
nlohmann::json encodedJSON(const Budget& budget) {
    return nlohmann::json::parse(foundation::stringFromData(budget.encode()));
}

// Each body must give both no budget and a message. The integer cases sit just outside the int64
// range: 9223372036854775808 is INT64_MAX + 1 and -9223372036854775809 is INT64_MIN - 1. The forms
// ending in ".0" must be refused too, although -9223372036854775809.0 rounds to exactly INT64_MIN
// as a double, so a range check on the converted double can't tell them apart.
TEST(Budget, AnswersThatDoNotDecode) {
    const std::vector<std::string> bodies = {
        "",
        "not json",
        "{\"questions\": [}",
        "[]",
        "[{\"questions\": []}]",
        "\"questions\"",
        "null",
        "{}",
        "{\"Questions\": []}",
        "{\"questions\": null}",
        "{\"questions\": {}}",
        "{\"questions\": \"[]\"}",
        "{\"questions\": [null]}",
        "{\"questions\": [[]]}",
        "{\"questions\": [\"line\"]}",
        "{\"questions\": [{\"name\": 5}]}",
        "{\"questions\": [{\"description\": true}]}",
        "{\"questions\": [{\"id\": 17}]}",
        "{\"questions\": [{\"id\": [\"a\"]}]}",
        "{\"questions\": [{\"value\": 12.5}]}",
        "{\"questions\": [{\"value\": -0.5}]}",
        "{\"questions\": [{\"value\": \"12\"}]}",
        "{\"questions\": [{\"value\": true}]}",
        "{\"questions\": [{\"value\": {}}]}",
        "{\"questions\": [{\"value\": 9223372036854775808}]}",
        "{\"questions\": [{\"value\": -9223372036854775809}]}",
        "{\"questions\": [{\"value\": 18446744073709551616}]}",
        "{\"questions\": [{\"value\": 1e19}]}",
        "{\"questions\": [{\"value\": 9223372036854775808.0}]}",
        "{\"questions\": [{\"value\": -9223372036854775809.0}]}",
        // One bad line spoils the whole answer, wherever it is.
        "{\"questions\": [{\"id\": \"a\", \"value\": 1}, {\"id\": 2}]}",
    };
    for (const std::string& body : bodies) {
        // Fresh for each body, so a message left by an earlier one can't satisfy the check below.
        std::string error;
        EXPECT_EQ(decodeText(body, &error), std::nullopt) << body;
        EXPECT_FALSE(error.empty()) << body;
    }
}

// Number spelling doesn't matter as long as the value is whole and in range: 12.0 gives 12 and 1e3
// gives 1000. 9223372036854775807.0 must give INT64_MAX exactly, which a double can't hold, since
// it rounds up to 2^63.
TEST(Budget, DecodesLinesInOrderWithAbsentAndPresentFields) {
    const auto budget = decodeText(R"({
        "questions": [
            {"name": "Rent", "description": "<b>Monthly</b> rent", "value": 1200, "id": "q-rent"},
            {"name": "Food", "description": "Groceries", "id": "q-food"},
            {"id": "only-id"},
            {"name": "", "value": null, "id": null, "extra": {"ignored": true}},
            {"value": 0},
            {"value": -42},
            {"value": 12.0},
            {"value": 9223372036854775807},
            {"value": -9223372036854775808},
            {"value": 1e3},
            {"value": 9223372036854775807.0},
            {"value": -9223372036854775808.0}
        ],
        "meta": "ignored"
    })");
    ASSERT_TRUE(budget.has_value());
    // The fields are name, describe, value and id. A missing member and a null one both become
    // nullopt, while "" and 0 stay present values.
    const std::vector<BudgetQuestion> expected = {
        {"Rent", "<b>Monthly</b> rent", 1200, "q-rent"},
        {"Food", "Groceries", std::nullopt, "q-food"},
        {std::nullopt, std::nullopt, std::nullopt, "only-id"},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, 0, std::nullopt},
        {std::nullopt, std::nullopt, -42, std::nullopt},
        {std::nullopt, std::nullopt, 12, std::nullopt},
        {std::nullopt, std::nullopt, INT64_MAX, std::nullopt},
        {std::nullopt, std::nullopt, INT64_MIN, std::nullopt},
        {std::nullopt, std::nullopt, 1000, std::nullopt},
        {std::nullopt, std::nullopt, INT64_MAX, std::nullopt},
        {std::nullopt, std::nullopt, INT64_MIN, std::nullopt},
    };
    // Stops the test on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(budget->questions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(budget->questions[i].name, expected[i].name);
        EXPECT_EQ(budget->questions[i].describe, expected[i].describe);
        EXPECT_EQ(budget->questions[i].value, expected[i].value);
        EXPECT_EQ(budget->questions[i].id, expected[i].id);
    }

    // An empty list is a valid budget, unlike the missing or null list refused above.
    const auto empty = decodeText(R"({"questions": []})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->questions.empty());
}

// Presence decides what is written, not the value: 0 and "" go out, nullopt leaves the member out,
// and a line with nothing set still goes out as {} so that the number of lines is kept.
TEST(Budget, EncodesOnlyPresentFieldsUnderTheWireKeys) {
    struct Case {
        const char* what;
        Budget budget;
        nlohmann::json expected;
    };
    const std::vector<Case> cases = {
        {"empty budget", Budget({}), R"({"questions": []})"_json},
        {"every field", Budget({{"Rent", "<p>Rent</p>", 1200, "q1"}}),
         R"({"questions": [{"name": "Rent", "description": "<p>Rent</p>", "value": 1200, "id": "q1"}]})"_json},
        {"absent fields left out, never null", Budget({{std::nullopt, std::nullopt, std::nullopt, "q2"}}),
         R"({"questions": [{"id": "q2"}]})"_json},
        {"zero and empty texts are present", Budget({{"", "", 0, ""}}),
         R"({"questions": [{"name": "", "description": "", "value": 0, "id": ""}]})"_json},
        {"order kept", Budget({{"b", std::nullopt, 2, std::nullopt}, {"a", std::nullopt, 1, std::nullopt}}),
         R"({"questions": [{"name": "b", "value": 2}, {"name": "a", "value": 1}]})"_json},
        {"a line with no fields", Budget({BudgetQuestion{}}), R"({"questions": [{}]})"_json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodedJSON(c.budget), c.expected);
    }
}

TEST(Budget, EncodedFormIsCompact) {
    // None of the sample texts holds a blank, so whitespace found below can only come from the
    // encoder. The second line has three absent fields, which would show up as "null" if they were
    // written.
    const Budget budget({{"Rent", "Monthly", 5, "q1"}, {std::nullopt, std::nullopt, std::nullopt, "q2"}});
    const std::string text = foundation::stringFromData(budget.encode());
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << text;
    // The field is called `describe` in C++ but travels as "description", which doesn't contain
    // the searched word.
    EXPECT_EQ(text.find("describe"), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
}

TEST(Budget, RoundTripDropsNullsAndUnknownMembersAndCarriesEditedValues) {
    auto budget = decodeText(R"({"questions": [
        {"name": "Rent", "description": "d", "value": 900, "id": "q1", "hint": "x"},
        {"name": "Car", "value": null, "id": "q2"},
        {"id": "q3", "description": null}
    ], "version": 3})");
    ASSERT_TRUE(budget.has_value());
    // Zero must survive as a value and not be taken for an absent one.
    budget->questions[0].value = 0;  // what the editor writes for "$0"
    budget->questions[1].value = 250;

    EXPECT_EQ(encodedJSON(*budget), R"({"questions": [
        {"name": "Rent", "description": "d", "value": 0, "id": "q1"},
        {"name": "Car", "value": 250, "id": "q2"},
        {"id": "q3"}
    ]})"_json);

    // Decoding what we send gives back the same records.
    EXPECT_EQ(Budget::decode(budget->encode()), budget);
}

// The byte 0xFF can't occur in UTF-8, and nlohmann's dump throws on such text by default, so
// encode has to handle it in another way.
TEST(Budget, EncodingNeverThrowsOnBadText) {
    const Budget budget({{std::string("bad \xFF byte"), std::nullopt, 1, "q"}});
    foundation::Data body;
    EXPECT_NO_THROW(body = budget.encode());
    // With exceptions turned off, parse returns a discarded value for invalid JSON, so this checks
    // that the body is still well formed.
    EXPECT_FALSE(nlohmann::json::parse(foundation::stringFromData(body), nullptr, false).is_discarded());
}

}  // namespace
