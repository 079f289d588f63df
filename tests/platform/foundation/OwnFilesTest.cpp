/*
 * Checks what happens when something other than the expected file or folder stands at a name the
 * application uses for its own data. Each kind of damage is put in place, the call under test runs
 * with stderr captured, and the case then looks at the result, the copy set aside and the single
 * console line. Link targets live in a second temporary folder, which shows whether a call wrote
 * through a link.
 */
#include "platform/foundation/OwnFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "platform/foundation/Paths.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using foundation::OwnFileRead;
using testsupport::Damage;

// The bound is inclusive: a file of exactly 1024 bytes is still read whole.
constexpr std::size_t kBound = 1024;

class OwnFilesTest : public ::testing::Test {
  protected:
    // Members are initialised in the order declared, so both folders must come before the paths
    // built from them.
    testsupport::TempDir folder_;
    testsupport::TempDir elsewhere_;
    fs::path file_ = folder_.path() / "state.json";
    fs::path outside_ = elsewhere_.path() / "secret";
};

// Whatever stands at a file's name instead of a regular file within the bound is set aside with one
// console line, without being read or waited on, and the reader answers as if there were nothing;
// a write afterwards makes a fresh file there and leaves a link's target alone.
TEST_F(OwnFilesTest, AnythingButASaneRegularFileIsSetAsideAndNeverFollowed) {
    for (const auto& c : testsupport::allDamage()) {
        SCOPED_TRACE(c.name);
        // Starts from an empty folder, since a copy set aside in the previous round would spoil
        // the count of exactly one.
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        testsupport::putDamage(file_, c.damage, kBound, outside_, "outside");

        ::testing::internal::CaptureStderr();
        const auto found = foundation::readOwnFile(file_, kBound, "the state");
        const std::string console = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(found.outcome, OwnFileRead::Outcome::setAside);
        EXPECT_TRUE(found.bytes.empty());
        const auto aside = testsupport::setAsideCopies(file_);
        ASSERT_EQ(aside.size(), 1u);
        // symlink_status looks at the entry itself. A check that followed links would call a
        // dangling link absent even if it were still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file_)));
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_THAT(console, ::testing::HasSubstr("the state at " + file_.string()));
        // The line also names the place the entry was moved to, so that it can be found again.
        EXPECT_THAT(console, ::testing::HasSubstr(aside[0].string()));

        ASSERT_TRUE(foundation::writeFileAtomically(file_, foundation::dataFromString("fresh")));
        EXPECT_EQ(foundation::readOwnFile(file_, kBound, "the state").outcome, OwnFileRead::Outcome::read);
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(testsupport::fileText(outside_), "outside");
        }
    }
}

TEST_F(OwnFilesTest, ARegularFileWithinTheBoundIsReadWholeAndAMissingOneIsAFirstLaunch) {
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // An empty file is a successful read of no bytes, which a caller can tell from a missing file
    // by the outcome.
    const Case cases[] = {{"empty", 0}, {"small", 10}, {"at the bound", kBound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content(c.bytes, 'a');
        ASSERT_TRUE(foundation::writeFileAtomically(file_, foundation::dataFromString(content)));
        const auto found = foundation::readOwnFile(file_, kBound, "the state");
        EXPECT_EQ(found.outcome, OwnFileRead::Outcome::read);
        EXPECT_EQ(std::string(found.bytes.begin(), found.bytes.end()), content);
    }
    fs::remove(file_);
    EXPECT_EQ(foundation::readOwnFile(file_, kBound, "the state").outcome, OwnFileRead::Outcome::missing);
    // A missing parent folder counts as a missing file too, not as a failure of another kind.
    EXPECT_EQ(foundation::readOwnFile(folder_.path() / "no" / "state.json", kBound, "the state").outcome,
              OwnFileRead::Outcome::missing);
    EXPECT_TRUE(testsupport::setAsideCopies(file_).empty());
}

// A log appended to: a damaged entry gives way to a fresh regular file, and a link's target never
// receives a byte.
TEST_F(OwnFilesTest, AppendingOpensOnlyARegularFileOfItsOwn) {
    for (const auto& c : testsupport::allDamage()) {
        if (c.damage == Damage::oversized) continue;  // a log's size is its writer's to bound
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        testsupport::putDamage(file_, c.damage, kBound, outside_, "outside");

        ::testing::internal::CaptureStderr();
        // A negative descriptor means failure; otherwise the caller owns the descriptor and has to
        // close it.
        const int fd = foundation::openOwnFileForAppend(file_, "the log");
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_GE(fd, 0) << console;
        ASSERT_EQ(::write(fd, "line\n", 5), 5);
        ::close(fd);

        EXPECT_EQ(testsupport::setAsideCopies(file_).size(), 1u);
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
        // The text is the new line alone, so nothing of the damaged entry was carried over or
        // appended to.
        EXPECT_EQ(testsupport::fileText(file_), "line\n");
        struct stat info {};
        ASSERT_EQ(::stat(file_.c_str(), &info), 0);
        // st_mode also holds the file type, so the mask leaves the permission bits: read and write
        // for the owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(testsupport::fileText(outside_), "outside");
        }
    }
}

TEST_F(OwnFilesTest, AFolderOfItsOwnReplacesAnythingElseAtItsName) {
    const fs::path folder = folder_.path() / "notifications";
    const fs::path outsideFolder = elsewhere_.path() / "folder";
    struct Case {
        const char* name;
        std::function<void()> put;
    };
    // Each entry makes a plain directory creation fail or mislead: the file and the FIFO occupy
    // the name, the third passes for a folder if links are followed, and the dangling link looks
    // absent if they are.
    const std::vector<Case> cases = {
        {"a file", [&] { std::ofstream(folder) << "x"; }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(folder.c_str(), 0600), 0); }},
        {"a link to a folder elsewhere",
         [&] {
             fs::create_directories(outsideFolder);
             fs::create_directory_symlink(outsideFolder, folder);
         }},
        {"a dangling link", [&] { fs::create_symlink(elsewhere_.path() / "none", folder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path());
        fs::create_directories(folder_.path());
        c.put();

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(foundation::ensureOwnFolder(folder, "the notifications folder"));
        const std::string console = ::testing::internal::GetCapturedStderr();

        // Looks at the entry itself, because a link to a folder elsewhere would pass a check that
        // follows links.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_EQ(testsupport::setAsideCopies(folder).size(), 1u);
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        // The outside folder exists only once the link case has made it, and it is not cleared
        // between rounds; from then on it must stay empty.
        EXPECT_TRUE(!fs::exists(outsideFolder) || fs::is_empty(outsideFolder));
    }

    // A real folder stays as it is, and a missing one is made private.
    ::testing::internal::CaptureStderr();
    // The last round left a real folder here, so this call has nothing to set aside and prints
    // nothing.
    EXPECT_TRUE(foundation::ensureOwnFolder(folder, "the notifications folder"));
    // Removes the parent as well, so the next call has to make both levels.
    fs::remove_all(folder_.path());
    EXPECT_TRUE(foundation::ensureOwnFolder(folder, "the notifications folder"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
