#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Folders made for the application's files are private, whoever made them and whatever the umask.
TEST(PathsTest, FoldersMadeForFilesArePrivate) {
    testsupport::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const mode_t previous = ::umask(022);

    const auto data = foundation::dataDirectory();
    EXPECT_EQ(modeOf(data), 0700u);

    // Removed while the application runs (by the user, or a cleaner), then re-created by a write.
    fs::remove_all(data);
    ASSERT_TRUE(
        foundation::writeFileAtomically(data / "sub" / "file.json", foundation::dataFromString("{}"), 0600));
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data / "sub"), 0700u);
    EXPECT_EQ(modeOf(data / "sub" / "file.json"), 0600u);

    ::umask(previous);
    ::unsetenv("XDG_DATA_HOME");
}

// A write that cannot be made says why (a caller reports it), and leaves no temporary file behind.
TEST(PathsTest, AFailedWriteLeavesTheReasonInErrnoAndNoTemporaryFile) {
    const struct {
        const char* name;
        const char* target;  // below the test folder, which holds a file "plain" and a folder "taken/"
        int error;
    } cases[] = {
        {"a file where the folder belongs", "plain/file.json", ENOTDIR},
        {"a folder at the name", "taken", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ASSERT_TRUE(foundation::writeFileAtomically(dir.path() / "plain", foundation::dataFromString("x"), 0600));
        fs::create_directories(dir.path() / "taken" / "inside");
        errno = 0;
        EXPECT_FALSE(foundation::writeFileAtomically(dir.path() / c.target, foundation::dataFromString("{}"), 0600));
        EXPECT_EQ(errno, c.error);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"plain", "taken"}));
    }
}

TEST(PathsTest, OnlyTheTemporaryFilesOfOneFileAreRemoved) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "store.json";
    for (const char* name : {".store.json.AbC123", ".store.json.zzzzzz", ".store.json.ab",
                             ".store.jsonx.AbC123", ".other.json.AbC123", "store.json"}) {
        ASSERT_TRUE(
            foundation::writeFileAtomically(dir.path() / name, foundation::dataFromString("x"), 0600));
    }
    foundation::removeInterruptedWrites(file);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.json.AbC123", ".store.json.ab", ".store.jsonx.AbC123",
                                              "store.json"}));
}

}  // namespace
