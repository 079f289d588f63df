/*
 * Checks that a survey record survives the trip into a keyed archive and back, and what decoding
 * makes of archives the record did not write itself. One path archives a record and inspects the
 * members through KeyedUnarchiver; the other writes chosen members with KeyedArchiver and reads
 * them through SurveyResults::unarchived. The cases keep apart a text, an empty text and an absent
 * one, and a member that cannot be used from an archive that cannot be used. The mapping from
 * archive keys to question numbers is checked on its own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "survey/SurveyResults.h"

namespace {

using nlohmann::json;

// The username comes first, then questions 1 to 6. Question 2 is empty and question 5 a single
// space, so a codec that trimmed or dropped blank texts would show up.
SurveyResults sample() {
    return SurveyResults("5551230001", "$150,000", "", "SKIPPED", "Excellent - 740+", " ", "Very stressed");
}

TEST(SurveyResultsTest, ArchiveKeepsEveryTextEmptyAndAbsentAlike) {
    auto record = sample();
    // Makes question 5 absent while question 2 stays "", so one record holds both kinds of blank.
    record.setQuestion(5, std::nullopt);
    const auto bytes = record.archivedData();

    const auto archive = foundation::KeyedUnarchiver::open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->className(), "Quillmoret.SurveyResults");
    // The whole object is compared, so an absent text must be written as null, not left out. It
    // also shows that "" given through the constructor writes no "nothingChosen" member.
    EXPECT_EQ(archive->members(), (json{{"username", "5551230001"},
                                        {"question1", "$150,000"},
                                        {"question2", ""},
                                        {"question3", "SKIPPED"},
                                        {"question4", "Excellent - 740+"},
                                        {"question5", nullptr},
                                        {"question6", "Very stressed"}}));

    const auto back = SurveyResults::unarchived(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    EXPECT_EQ(back->question2(), "") << "an empty answer stays a text";
    EXPECT_EQ(back->question5(), std::nullopt);
}

// A question gone past with nothing chosen is answered, and stays so through the archive; "" in an
// archive that does not list it (as every older build wrote a question not answered) is no answer.
TEST(SurveyResultsTest, NothingChosenIsAnAnswerOnlyWhereTheArchiveListsIt) {
    auto given = SurveyResults::empty("u");
    given->setAnswer(1, "$1,000");
    // Unlike "" passed to the constructor, "" given through setAnswer lists the question's number
    // under "nothingChosen".
    given->setAnswer(2, "");
    const auto members = foundation::KeyedUnarchiver::open(given->archivedData())->members();
    EXPECT_EQ(members["question2"], "");
    EXPECT_EQ(members["nothingChosen"], json::array({2}));

    using Answers = std::vector<std::optional<std::string>>;  // questions 1 to 3
    const struct {
        const char* name;
        json members;
        Answers answers;
    } cases[] = {
        {"GivenNow", members, {"$1,000", "", std::nullopt}},
        {"OlderBuild", {{"username", "u"}, {"question1", "$1,000"}, {"question2", ""}, {"question3", ""}},
         {"$1,000", std::nullopt, std::nullopt}},
        // Only a listed question whose text is "": a text stays the answer, an absent one no answer.
        {"ListedWithAText", {{"question1", "$1,000"}, {"question2", ""}, {"nothingChosen", {1, 2, 3}}},
         {"$1,000", "", std::nullopt}},
        {"NotNumbers", {{"question2", ""}, {"question3", ""}, {"nothingChosen", {"2", 3.0, 0, 7, -1, nullptr}}},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"NotAList", {{"question2", ""}, {"nothingChosen", 2}}, {std::nullopt, std::nullopt, std::nullopt}},
    };
    // In "NotNumbers" no entry counts: "2" is a text, 3.0 is not an integer though it equals 3,
    // and 0, 7 and -1 lie outside 1 to 6. Questions 2 and 3 therefore stay unanswered despite
    // their "" texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record =
            SurveyResults::unarchived(foundation::KeyedArchiver::archivedData(SurveyResults::kClassName, c.members));
        ASSERT_TRUE(record);
        EXPECT_EQ((Answers{record->answer(1), record->answer(2), record->answer(3)}), c.answers);
        // A second trip must not change what the first decoding settled, also where the list held
        // entries that were ignored.
        const auto again = SurveyResults::unarchived(record->archivedData());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *record);
    }
    // A text given later replaces the mark.
    given->setQuestion(2, "Other");
    EXPECT_FALSE(foundation::KeyedUnarchiver::open(given->archivedData())->containsValue("nothingChosen"));
}

// Stored archives may be damaged or come from elsewhere: members are read as texts or not at all.
TEST(SurveyResultsTest, DecodingTakesTextsOnly) {
    // A member of the wrong type costs only itself: the number 4 is not turned into "4" but read
    // as absent, while question1 beside it keeps "$1,000".
    const struct {
        const char* name;
        json members;
        std::optional<std::string> username;
        std::optional<std::string> question4;
        std::optional<std::string> question1;
    } cases[] = {
        {"NumberAnswer", {{"username", "u"}, {"question1", "$1,000"}, {"question4", 4}}, "u", std::nullopt, "$1,000"},
        {"OnlyUser", {{"username", "u"}}, "u", std::nullopt, std::nullopt},
        {"NestedValues",
         {{"username", json::array({"u"})}, {"question1", {{"deep", {{"er", 1}}}}}, {"question4", "Fair - 620 - 679"}},
         std::nullopt, "Fair - 620 - 679", std::nullopt},
        {"NoMembers", json::object(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record =
            SurveyResults::unarchived(foundation::KeyedArchiver::archivedData(SurveyResults::kClassName, c.members));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->username(), c.username);
        EXPECT_EQ(record->question4(), c.question4);
        EXPECT_EQ(record->question1(), c.question1);
        // No case supplies these four, so they must come back absent, not as "".
        for (int n : {2, 3, 5, 6}) EXPECT_EQ(record->question(n), std::nullopt);
    }
}

// Here the archive as a whole is refused, and the result is a null pointer, not a record with
// absent members.
TEST(SurveyResultsTest, DamagedArchivesGiveNoRecord) {
    const auto good = sample().archivedData();
    const struct {
        const char* name;
        // "OtherClass" and "Dictionary" hold a readable username, so it is the missing or
        // different class name that rules them out. In "Oversized" the answer alone is
        // kMaxArchiveBytes long, and the keys and username around it take the archive past the
        // limit.
        foundation::Data bytes;
    } cases[] = {
        {"Empty", {}},
        {"Garbage", foundation::dataFromString("not an archive at all")},
        {"Truncated", foundation::Data(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"OtherClass", foundation::KeyedArchiver::archivedData("Quillmoret.Other", {{"username", "u"}})},
        {"Dictionary", foundation::KeyedArchiver::archivedDictionary({{"username", "u"}})},
        {"Oversized",
         foundation::KeyedArchiver::archivedData(
             SurveyResults::kClassName,
             {{"username", "u"}, {"question1", std::string(SurveyResults::kMaxArchiveBytes, 'x')}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SurveyResults::unarchived(c.bytes), nullptr);
    }
}

TEST(SurveyResultsTest, QuestionKeysMatchExactly) {
    EXPECT_EQ(SurveyResults::questionNumber("question1"), 1);
    EXPECT_EQ(SurveyResults::questionNumber("question6"), 6);
    // The entire key must match: neighbours of the range 1 to 6, a capital letter, a trailing
    // space and an empty key all give no number.
    for (const char* other : {"question0", "question7", "Question1", "question1 ", "username", ""})
        EXPECT_EQ(SurveyResults::questionNumber(other), std::nullopt) << other;
}

}  // namespace
