#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "survey/SurveyResults.h"

namespace {

using nlohmann::json;

SurveyResults sample() {
    return SurveyResults("5551230001", "$150,000", "", "SKIPPED", "Excellent - 740+", " ", "Very stressed");
}

TEST(SurveyResultsTest, ArchiveKeepsEveryTextEmptyAndAbsentAlike) {
    auto record = sample();
    record.setQuestion(5, std::nullopt);
    const auto bytes = record.archivedData();

    const auto archive = foundation::KeyedUnarchiver::open(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->className(), "Quillmoret.SurveyResults");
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

// Stored archives may be damaged or come from elsewhere: members are read as texts or not at all.
TEST(SurveyResultsTest, DecodingTakesTextsOnly) {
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
        for (int n : {2, 3, 5, 6}) EXPECT_EQ(record->question(n), std::nullopt);
    }
}

TEST(SurveyResultsTest, DamagedArchivesGiveNoRecord) {
    const auto good = sample().archivedData();
    const struct {
        const char* name;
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
    for (const char* other : {"question0", "question7", "Question1", "question1 ", "username", ""})
        EXPECT_EQ(SurveyResults::questionNumber(other), std::nullopt) << other;
}

}  // namespace
