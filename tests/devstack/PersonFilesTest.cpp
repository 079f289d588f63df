#include "PersonFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "StateFileFull.h"
#include "support/TestEnvironment.h"

namespace {

using devstack::PersonFiles;
using nlohmann::json;

// A person's name becomes a file name of the folder and nothing else: no way out of the folder, no
// hidden name (those are the writes' temporary files), within a file name's 255 bytes, and two
// names never share a file.
TEST(PersonFilesTest, EveryNameGetsAFileOfItsOwnInTheFolder) {
    const struct {
        std::string person;
        std::string file;
    } cases[] = {
        {"5550100001", "5550100001.json"},
        {"alice.nguyen@example.com", "alice.nguyen@example.com.json"},
        {".hidden", "%2Ehidden.json"},
        {"..", "%2E..json"},
        {"../state", "%2E.%2Fstate.json"},
        {"a/b", "a%2Fb.json"},
        {"Zoë", "Zo%C3%AB.json"},
        {"a%2Fb", "a%252Fb.json"},
        {std::string("nul\0x", 5), "nul%00x.json"},
        {"", "%.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(PersonFiles::fileName(c.person), c.file) << c.person;

    std::set<std::string> names;
    for (const auto& person : {std::string(300, 'a'), std::string(301, 'a'), std::string(300, '/'), std::string(300, 'a') + "b"}) {
        const auto name = PersonFiles::fileName(person);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(names.insert(name).second) << "two long names share " << name;
    }
}

// What the folder holds is read back as written, and only a file the stack wrote is taken: one
// damaged, moved to another person's name, or not a record file stops the start, naming the file.
TEST(PersonFilesTest, AFileTheStackDidNotWriteIsRefusedNamingIt) {
    testsupport::TempDir data;
    const auto folder = data.path() / "people";
    PersonFiles files(folder, 1 << 20);
    files.write("5550100001", {{"budget", 1}});
    files.write("a/b", {{"budget", 2}});
    EXPECT_EQ(PersonFiles(folder, 1 << 20).load(),
              (std::map<std::string, json>{{"5550100001", {{"budget", 1}}}, {"a/b", {{"budget", 2}}}}));

    const auto alice = folder / "5550100001.json";
    const struct {
        const char* name;
        std::filesystem::path file;
        std::function<void()> make;
    } cases[] = {
        {"cut short", alice, [&] { std::ofstream(alice) << R"({"person":"5550100001","rec)"; }},
        {"another person's record", alice, [&] { std::ofstream(alice) << R"({"person":"5550100002","record":{}})"; }},
        {"no record", alice, [&] { std::ofstream(alice) << R"({"person":"5550100001"})"; }},
        {"a file of another kind", folder / "notes.txt", [&] { std::ofstream(folder / "notes.txt") << "hi"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PersonFiles(folder, 1 << 20).write("5550100001", {{"budget", 1}});
        c.make();
        try {
            PersonFiles(folder, 1 << 20).load();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
        }
        std::filesystem::remove(folder / "notes.txt");
    }
}

// The files together stay within the bound: a write past it is refused whole, and the person's
// earlier file stays; clearing makes room again.
TEST(PersonFilesTest, AWritePastTheBoundIsRefusedAndTheEarlierFileStays) {
    testsupport::TempDir data;
    const auto folder = data.path() / "people";
    PersonFiles files(folder, 4096);
    files.setOtherBytes(1000);
    files.write("a", {{"text", std::string(1000, 'a')}});
    files.write("b", {{"text", std::string(1000, 'b')}});
    EXPECT_THROW(files.write("a", {{"text", std::string(2100, 'a')}}), devstack::StateFileFull);
    EXPECT_THROW(files.write("c", {{"text", std::string(1100, 'c')}}), devstack::StateFileFull);
    EXPECT_EQ(PersonFiles(folder, 4096).load().at("a")["text"], std::string(1000, 'a'));
    // The same person's write replaces their bytes rather than adding to them.
    EXPECT_NO_THROW(files.write("a", {{"text", std::string(1500, 'a')}}));
    files.clear();
    EXPECT_TRUE(PersonFiles(folder, 4096).load().empty());
    EXPECT_NO_THROW(files.write("c", {{"text", std::string(2500, 'c')}}));
}

}  // namespace
