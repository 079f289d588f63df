/*
 * Checks a key-value store that keeps its values as CBOR in one file, or only in memory. Most file
 * tests change a store, let its writes finish by waiting or by ending the store, and then open a
 * second store on the same path to see what really reached the file. Others put damaged or foreign
 * entries at that path first and check that they are set aside, reported in one line and not
 * overwritten. The in-memory tests cover conversion between kinds and removal, and the last test
 * covers the shared standard store. Each file test works in a temporary folder of its own, so
 * leftovers cannot leak into the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

using foundation::Data;
using foundation::UserDefaults;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A file that cannot be opened also gives empty bytes, so an empty result does not prove that the
// file exists.
Data readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The stream is closed on return, so a store opened afterwards finds
// all the bytes.
void writeBytes(const fs::path& file, const Data& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names starting with a dot are listed too, which is how forgotten temporary files show up. The
// order is unspecified, so a caller expecting several names has to sort them.
std::vector<std::string> fileNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

class UserDefaultsFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    // Built from dir_, which therefore has to be declared first.
    fs::path file_ = dir_.path() / "defaults.cbor";
};

TEST_F(UserDefaultsFileTest, EveryKindOfValueSurvivesAReload) {
    const Data bytes{0x00, 0xff, 0x10, 0x80};
    const json nested = {{"survey", {{"type", "checkin"}, {"questionIds", {"q1", "q3"}}}}, {"count", 3}};
    {
        // There is no waitForWrites in this block: the end of the store must itself bring
        // everything to the file.
        auto defaults = UserDefaults::withFile(file_);
        defaults->set("text", std::string("héllo"));
        defaults->set("flag", true);
        defaults->set("small", -42);
        // 1 << 40 does not fit in 32 bits, so a store that narrowed integers would fail here.
        defaults->set("big", std::int64_t{1} << 40);
        defaults->set("ratio", 0.25);
        defaults->set("bytes", bytes);
        defaults->set("nested", nested);
        defaults->set("list", json::array({1, "two", false}));
    }
    auto reloaded = UserDefaults::withFile(file_);
    EXPECT_EQ(reloaded->string("text"), "héllo");
    // Read as the raw value, because string() would give "1" for the number 1 as well and hide a
    // Boolean that had lost its kind.
    EXPECT_EQ(reloaded->object("flag"), json(true));
    EXPECT_EQ(reloaded->integer("small"), -42);
    EXPECT_EQ(reloaded->integer("big"), std::int64_t{1} << 40);
    EXPECT_EQ(reloaded->doubleValue("ratio"), 0.25);
    EXPECT_EQ(reloaded->data("bytes"), bytes);
    EXPECT_EQ(reloaded->dictionary("nested"), nested);
    EXPECT_EQ(reloaded->array("list"), json::array({1, "two", false}));
    EXPECT_EQ(reloaded->dictionaryRepresentation().size(), 8u);
}

TEST_F(UserDefaultsFileTest, EachChangeIsReadBackAtOnceAndWrittenWithoutLeavingTemporaryFiles) {
    auto defaults = UserDefaults::withFile(file_);
    defaults->set("username", std::string("5551234567"));
    EXPECT_EQ(defaults->string("username"), "5551234567");
    // The read above is answered by the store itself. The next one goes through the file, so
    // pending writes must be finished first.
    defaults->waitForWrites();
    EXPECT_EQ(UserDefaults::withFile(file_)->string("username"), "5551234567");

    defaults->set("signout", "1");
    defaults->removeObject("username");
    EXPECT_EQ(defaults->string("username"), std::nullopt);
    defaults->waitForWrites();
    auto reloaded = UserDefaults::withFile(file_);
    EXPECT_EQ(reloaded->string("username"), std::nullopt);
    EXPECT_EQ(reloaded->string("signout"), "1");

    // Exactly one entry may remain, so a temporary file left by either write fails the test.
    EXPECT_THAT(fileNames(dir_.path()), ::testing::ElementsAre("defaults.cbor"));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // The mask strips the file type from st_mode. Only the owner may read and write, since the
    // store can hold personal values.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(defaults->synchronize());
}

TEST_F(UserDefaultsFileTest, AStoreThatEndsWritesTheLatestOfManyQuickChangesFirst) {
    {
        auto defaults = UserDefaults::withFile(file_);
        // The values run from 0 to 199. Intermediate ones may be skipped on the way to the file,
        // but the last must be there once the store has ended.
        for (int i = 0; i < 200; ++i) defaults->set("n", i);
    }
    EXPECT_EQ(UserDefaults::withFile(file_)->integer("n"), 199);
    EXPECT_THAT(fileNames(dir_.path()), ::testing::ElementsAre("defaults.cbor"));
}

TEST_F(UserDefaultsFileTest, ConcurrentWritersLoseNothing) {
    auto defaults = UserDefaults::withFile(file_);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Every thread
        // writes keys of its own, so 4 times 20 gives 80 entries and any lost update lowers the
        // count.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) defaults->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    // Joining comes first, so that the wait below covers every change the threads made.
    for (auto& writer : writers) writer.join();
    defaults->waitForWrites();
    auto reloaded = UserDefaults::withFile(file_);
    EXPECT_EQ(reloaded->dictionaryRepresentation().size(), 80u);
    EXPECT_EQ(reloaded->integer("k3-19"), 19);
}

// A write cut short by a crash leaves its temporary file behind; the next start removes it and
// keeps the file itself.
TEST_F(UserDefaultsFileTest, TemporaryFilesOfInterruptedWritesAreRemovedAtStart) {
    // The store is not kept in a variable, so it ends with this statement and "yes" has to be in
    // the file by then.
    UserDefaults::withFile(file_)->set("kept", "yes");
    // Only this name has the form of a temporary file of this store: a dot, the file name and six
    // more characters. The next has only three, and the last belongs to another file, so both must
    // stay.
    writeBytes(dir_.path() / ".defaults.cbor.Xy12Zw", foundation::dataFromString("half a write"));
    writeBytes(dir_.path() / ".defaults.cbor.abc", foundation::dataFromString("not a temporary name"));
    writeBytes(dir_.path() / ".other.cbor.Xy12Zw", foundation::dataFromString("another file's"));

    EXPECT_EQ(UserDefaults::withFile(file_)->string("kept"), "yes");
    auto names = fileNames(dir_.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".defaults.cbor.abc", ".other.cbor.Xy12Zw", "defaults.cbor"}));
}

// Damaged files must never be lost or overwritten: they are set aside, reported once, and the
// store goes on empty.
TEST_F(UserDefaultsFileTest, DamagedFileIsSetAsideReportedOnceAndTheStoreStartsEmpty) {
    // The text value stands last in the encoding, so cutting three bytes off leaves a string
    // shorter than its stated length.
    const Data valid = json::to_cbor(json{{"username", "5551234567"}});
    struct Case {
        const char* name;
        Data bytes;
    };
    // In CBOR the byte 0x81 opens an array with one element, so the last row describes 100000
    // arrays, each inside the one before. "not a dictionary" decodes without error and is still
    // refused, because the top level must be a dictionary.
    const std::vector<Case> cases = {
        {"garbage", foundation::dataFromString("not a defaults file")},
        {"empty", {}},
        {"truncated", Data(valid.begin(), valid.end() - 3)},
        {"not a dictionary", json::to_cbor(json::array({1, 2}))},
        {"nested too deep", Data(100000, 0x81)},  // a decoder that recursed would overflow the stack
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the folder keeps copies set aside by earlier rows out of the count below.
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
        writeBytes(file_, c.bytes);

        ::testing::internal::CaptureStderr();
        auto defaults = UserDefaults::withFile(file_);
        defaults->set("after", "recovery");
        defaults->waitForWrites();
        // The capture spans opening, changing and writing, so a second report from a later step
        // would be counted too.
        const std::string console = ::testing::internal::GetCapturedStderr();

        // Nothing is salvaged from the damaged bytes, not even from the truncated row, whose key
        // is still readable.
        EXPECT_EQ(defaults->dictionaryRepresentation(), json({{"after", "recovery"}}));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().starts_with("defaults.cbor.corrupt-"))
                aside.push_back(entry.path());
        }
        // ASSERT, because the next line reads the first element.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), c.bytes);
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_THAT(console, ::testing::HasSubstr(aside[0].string()));

        ::testing::internal::CaptureStderr();
        // Opening again must be silent: the file at the path is now the new, valid one, and the
        // copy set aside is not reported again.
        EXPECT_EQ(UserDefaults::withFile(file_)->string("after"), "recovery");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

// The name has 240 + 5 = 245 characters. ".corrupt-" adds 9 and makes 254, so a time of two or
// more digits passes the usual limit of 255.
TEST_F(UserDefaultsFileTest, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
    // No room for the ".corrupt-<time>" suffix within the file-name limit, so the rename fails
    // (whatever the user's privileges).
    const fs::path file = dir_.path() / (std::string(240, 'd') + ".cbor");
    const Data damaged = foundation::dataFromString("damaged");
    writeBytes(file, damaged);

    ::testing::internal::CaptureStderr();
    auto defaults = UserDefaults::withFile(file);
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

    // The store stays usable in memory. synchronize() answers false because the change cannot be
    // saved without destroying the damaged bytes, which must still be there afterwards.
    defaults->set("key", "value");
    EXPECT_EQ(defaults->string("key"), "value");
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_EQ(readBytes(file), damaged);
}

// Something other than the store's file at its name (a folder, a FIFO, a link to /dev/zero or out
// of the folder, a file past the bound) neither stops nor hangs the start: it is set aside and the
// store starts empty, and what it writes afterwards goes to a file of its own.
TEST_F(UserDefaultsFileTest, AnEntryThatIsNotItsFileIsSetAsideAndTheStoreStartsEmpty) {
    testsupport::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "other.cbor";
    // These bytes are a valid dictionary on purpose: a store that followed a link to them would
    // load "stolen" and fail the check for an empty store.
    const Data outsideBytes = json::to_cbor(json{{"stolen", "value"}});
    for (const auto& c : testsupport::allDamage()) {
        SCOPED_TRACE(c.name);
        // remove_all also takes a folder with its contents, and it deletes a link itself rather
        // than its target, so the outside file survives from row to row.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        testsupport::putDamage(file_, c.damage, UserDefaults::kMaxFileBytes, outside,
                               std::string(outsideBytes.begin(), outsideBytes.end()));

        ::testing::internal::CaptureStderr();
        auto defaults = UserDefaults::withFile(file_);
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(defaults->dictionaryRepresentation(), json::object());
        EXPECT_EQ(testsupport::setAsideCopies(file_).size(), 1u);
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

        defaults->set("after", "recovery");
        // Unlike the file that could not be moved, the entry here has left the path, so saving
        // must succeed.
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(UserDefaults::withFile(file_)->string("after"), "recovery");
        // Where the entry led out of the folder, the new value must not have been written through
        // it into the other file.
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(readBytes(outside), outsideBytes);
        }
    }
}

TEST(UserDefaultsTest, ReadingConvertsBetweenKindsAsThePlatformDoes) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // A stored value and what string(), boolValue(), integer() and doubleValue() must make of it.
    struct Case {
        json stored;
        std::optional<std::string> text;
        bool boolean;
        std::int64_t integer;
        double number;
    };
    // Fractions are cut towards zero, so -3.75 gives -3, and numbers too large for the integer
    // stop at its maximum, as 1e30 does. Text is read as far as it forms a number: "  -007 apples"
    // gives -7. "YES" is true but has no digits, so its integer is 0. Binary values, dictionaries
    // and arrays have no text form and read as false and 0.
    const std::vector<Case> cases = {
        {true, "1", true, 1, 1.0},
        {false, "0", false, 0, 0.0},
        {42, "42", true, 42, 42.0},
        {0, "0", false, 0, 0.0},
        {-3.75, "-3.75", true, -3, -3.75},
        {1e30, "1e+30", true, kMax, 1e30},
        {"YES", "YES", true, 0, 0.0},
        {"true", "true", true, 0, 0.0},
        {"no", "no", false, 0, 0.0},
        {"", "", false, 0, 0.0},
        {"  -007 apples", "  -007 apples", true, -7, -7.0},
        {"0", "0", false, 0, 0.0},
        {"3.9", "3.9", true, 3, 3.9},
        {"99999999999999999999", "99999999999999999999", true, kMax, 1e20},
        {json::binary({1, 2}), std::nullopt, false, 0, 0.0},
        {json{{"a", 1}}, std::nullopt, false, 0, 0.0},
        {json::array({1}), std::nullopt, false, 0, 0.0},
    };
    auto defaults = UserDefaults::inMemory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.is_binary() ? std::string("binary") : c.stored.dump());
        // The same key is used for every row, so each value also replaces one of another kind.
        defaults->set("key", c.stored);
        EXPECT_EQ(defaults->string("key"), c.text);
        EXPECT_EQ(defaults->boolValue("key"), c.boolean);
        EXPECT_EQ(defaults->integer("key"), c.integer);
        EXPECT_DOUBLE_EQ(defaults->doubleValue("key"), c.number);
    }
    // A missing key reads as false and 0, just like a stored false. Only string() and object()
    // tell the two apart, since a stored false still gives "0".
    defaults->removeObject("key");
    EXPECT_EQ(defaults->string("key"), std::nullopt);
    EXPECT_FALSE(defaults->boolValue("key"));
    EXPECT_EQ(defaults->integer("key"), 0);
    EXPECT_EQ(defaults->object("key"), std::nullopt);
}

TEST(UserDefaultsTest, TypedReadsGiveNothingForOtherKinds) {
    auto defaults = UserDefaults::inMemory();
    defaults->set("text", "abc");  // a literal must stay text, not become a Boolean
    defaults->set("dict", json{{"a", 1}});
    defaults->set("list", json::array({1}));
    // object() gives the stored value unconverted, so text that had turned into a Boolean on the
    // way in would show here.
    EXPECT_EQ(defaults->object("text"), json("abc"));
    // data(), dictionary() and array() do not convert between kinds, unlike string() and the
    // number reads.
    EXPECT_EQ(defaults->data("text"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("list"), std::nullopt);
    EXPECT_EQ(defaults->array("dict"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("text"), std::nullopt);
}

TEST(UserDefaultsTest, StoringNothingRemovesTheKey) {
    auto defaults = UserDefaults::inMemory();
    // The three ways to say "nothing" are an empty optional, a JSON null and a null character
    // pointer. The key is set again before each one, so every removal is proved by itself.
    for (auto remove : std::vector<std::function<void()>>{
             [&] { defaults->set("username", std::optional<std::string>()); },
             [&] { defaults->set("username", json(nullptr)); },
             [&] { defaults->set("username", static_cast<const char*>(nullptr)); },
         }) {
        defaults->set("username", std::optional<std::string>("5551234567"));
        ASSERT_EQ(defaults->string("username"), "5551234567");
        remove();
        EXPECT_EQ(defaults->object("username"), std::nullopt);
    }
    // A store in memory has no file path, and synchronize() still reports success.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_TRUE(defaults->file().empty());
}

// Adds nothing to its base. It gives the test below a suite name of its own, which TEST_F takes
// from the fixture class.
class StandardUserDefaultsTest : public testsupport::MainQueueTest {};

TEST_F(StandardUserDefaultsTest, IsTheFileInTheDataFolderUnlessReplaced) {
    auto standard = UserDefaults::standard();
    EXPECT_EQ(standard, UserDefaults::standard());
    EXPECT_EQ(standard->file(), foundation::dataDirectory() / "defaults.cbor");
    standard->set("RegisteredForNotification", true);
    // Waits for the standard store, so that the second store opened on its file finds the new
    // value.
    UserDefaults::waitForStandardWrites();
    EXPECT_EQ(UserDefaults::withFile(standard->file())->string("RegisteredForNotification"), "1");

    auto replacement = UserDefaults::inMemory();
    UserDefaults::setStandard(replacement);
    EXPECT_EQ(UserDefaults::standard(), replacement);
    // A null pointer ends the replacement and brings back the same file-backed object as before,
    // not a newly opened one.
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::standard(), standard);
}

}  // namespace
