/*
 * Round-trips values through the archiver and unarchiver, as records of named members under a
 * class name and as bare dictionaries, and then checks what is refused. Refusal has two levels:
 * bytes that are not one whole archive with the expected header do not open at all, while a
 * missing member or one of another type decodes to an empty optional. The malformed archives are
 * built directly as CBOR, which ties those cases to the header's key names and version number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

using foundation::Data;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;
using json = nlohmann::json;

TEST(KeyedArchiveTest, RecordRoundTripsWithItsClassName) {
    KeyedArchiver archiver("Quillmoret.SurveyResults");
    archiver.encode("username", std::string("5551234567"));
    // A string literal converts to bool more readily than to std::string in overload resolution;
    // decodeString below shows that it is kept as text.
    archiver.encode("question1", "SKIPPED");
    // An empty optional is stored as a null member, not left out: containsValue finds it, while
    // both decoders used on it give nothing.
    archiver.encode("question2", std::optional<std::string>());
    archiver.encode("flag", true);
    archiver.encode("count", -7);
    // 2^50 needs more than 32 bits, so a narrowing anywhere on the way would show.
    archiver.encode("big", std::int64_t{1} << 50);
    archiver.encode("ratio", 0.5);
    // A zero byte would end a C string and 255 is never valid in UTF-8, so these two bytes survive
    // only if carried as binary.
    archiver.encode("bytes", Data{0, 255});
    archiver.encode("state", json{{"survey", {{"questionIds", {"a", "b"}}}}});

    auto archive = KeyedUnarchiver::open(archiver.finish());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->className(), "Quillmoret.SurveyResults");
    EXPECT_EQ(archive->decodeString("username"), "5551234567");
    EXPECT_EQ(archive->decodeString("question1"), "SKIPPED");
    EXPECT_TRUE(archive->containsValue("question2"));
    EXPECT_EQ(archive->decodeString("question2"), std::nullopt);
    EXPECT_EQ(archive->decodeObject("question2"), std::nullopt);
    EXPECT_EQ(archive->decodeBool("flag"), true);
    EXPECT_EQ(archive->decodeInteger("count"), -7);
    EXPECT_EQ(archive->decodeInteger("big"), std::int64_t{1} << 50);
    EXPECT_EQ(archive->decodeDouble("ratio"), 0.5);
    EXPECT_EQ(archive->decodeData("bytes"), (Data{0, 255}));
    EXPECT_EQ(archive->decodeObject("state"), json({{"survey", {{"questionIds", {"a", "b"}}}}}));
    EXPECT_FALSE(archive->containsValue("question3"));
}

TEST(KeyedArchiveTest, DictionaryRoundTripsOnlyAsADictionary) {
    const json state = {
        {"survey", {{"type", "onboarding"}, {"questionIds", {"q1", "q4"}}, {"extra", nullptr}}},
        {"version", 3},
        {"score", 0.75},
        {"tags", json::array()}};
    const Data dictionaryArchive = KeyedArchiver::archivedDictionary(state);
    EXPECT_EQ(KeyedUnarchiver::unarchivedDictionary(dictionaryArchive), state);
    EXPECT_EQ(KeyedUnarchiver::open(dictionaryArchive)->className(), "NSDictionary");

    // A record also holds named members, but its class name is not the dictionary's, so only the
    // record interface reads it.
    const Data recordArchive = KeyedArchiver::archivedData("Quillmoret.SurveyResults", {{"username", "x"}});
    EXPECT_EQ(KeyedUnarchiver::unarchivedDictionary(recordArchive), std::nullopt);
    EXPECT_EQ(KeyedUnarchiver::open(recordArchive)->decodeString("username"), "x");
}

TEST(KeyedArchiveTest, BytesThatAreNotAnArchiveOpenToNothing) {
    const Data good = KeyedArchiver::archivedDictionary({{"survey", {{"type", "none"}}}});
    ASSERT_TRUE(KeyedUnarchiver::open(good));
    // Cuts the archive at each length from zero to one byte short, so that an incomplete archive
    // is never taken for a smaller one.
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(KeyedUnarchiver::open(Data(good.begin(), good.begin() + length))) << "prefix " << length;
    }
    Data trailing = good;
    trailing.push_back(0x00);

    const json header = {{"archiver", KeyedArchiver::kFormatName}, {"version", 1}, {"class", "NSDictionary"}};
    // Replaces a single entry of an otherwise valid archive, so that each refusal has one cause.
    // The root starts as an empty dictionary and can be the entry replaced.
    auto with = [&](const char* key, json value) {
        json archive = header;
        archive["root"] = json::object();
        archive[key] = std::move(value);
        return json::to_cbor(archive);
    };
    // The plain map is valid CBOR that lacks the header. In the last case each 0x81 opens a CBOR
    // array of one item, so 50000 of them nest 50000 deep, enough to threaten the stack of a
    // reader that recurses without a bound.
    const std::vector<std::pair<const char*, Data>> cases = {
        {"trailing byte", trailing},
        {"text", foundation::dataFromString("{\"survey\":{}}")},
        {"plain map", json::to_cbor(json{{"survey", json::object()}})},
        {"other format", with("archiver", "bplist00")},
        {"newer version", with("version", 2)},
        {"class not text", with("class", 7)},
        {"root not a dictionary", with("root", json::array({1}))},
        {"too deeply nested", Data(50000, 0x81)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(KeyedUnarchiver::open(bytes)) << name;
        EXPECT_FALSE(KeyedUnarchiver::unarchivedDictionary(bytes)) << name;
    }
}

TEST(KeyedArchiveTest, MembersOfAnotherTypeDecodeToNothing) {
    struct Case {
        const char* name;
        json value;
        bool isString, isBool, isInteger, isDouble, isData, isObject;
    };
    // Decoders do not convert between kinds, with one exception: a number also decodes as a
    // double. Thus 4 is an integer and a double, 4.5 only a double, and the text "4" neither. 2^63
    // is one above the largest int64, so decodeInteger gives nothing instead of wrapping to a
    // negative number. decodeObject takes any of these values but null.
    const std::vector<Case> cases = {
        {"text", "4", true, false, false, false, false, true},
        {"Boolean", true, false, true, false, false, false, true},
        {"integer", 4, false, false, true, true, false, true},
        {"negative integer", -4, false, false, true, true, false, true},
        {"beyond int64", std::uint64_t{1} << 63, false, false, false, true, false, true},
        {"fraction", 4.5, false, false, false, true, false, true},
        {"bytes", json::binary({1}), false, false, false, false, true, true},
        {"dictionary", json{{"a", 1}}, false, false, false, false, false, true},
        {"array", json::array({"a"}), false, false, false, false, false, true},
        {"null", nullptr, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = KeyedUnarchiver::open(KeyedArchiver::archivedData("Record", {{"member", c.value}}));
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->decodeString("member").has_value(), c.isString);
        EXPECT_EQ(archive->decodeBool("member").has_value(), c.isBool);
        EXPECT_EQ(archive->decodeInteger("member").has_value(), c.isInteger);
        EXPECT_EQ(archive->decodeDouble("member").has_value(), c.isDouble);
        EXPECT_EQ(archive->decodeData("member").has_value(), c.isData);
        EXPECT_EQ(archive->decodeObject("member").has_value(), c.isObject);
        EXPECT_FALSE(archive->decodeObject("missing"));
    }
}

}  // namespace
