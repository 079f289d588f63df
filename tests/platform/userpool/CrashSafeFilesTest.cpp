#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/SessionStore.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A writer that is killed (SIGKILL: no handler, no clean-up) at a random moment while it rewrites a
// file again and again. Each write stores the next number; the writer reports each number once its
// write has returned. After every kill the file must read back as the last reported number or the
// next one (the write under way may have finished just before the kill): never damaged, never lost.
struct Store {
    const char* name;
    // In the child: writes `n` through a fresh instance over the file, as a restarted app would.
    std::function<void(const fs::path&, std::int64_t n)> write;
    // In the parent: the number the file holds, -1 when none; a damaged file fails the test.
    std::function<std::int64_t(const fs::path&)> read;
};

// Big enough that a write takes more than one system call's worth of time.
const std::string kFiller(64 * 1024, 'x');

const Store kStores[] = {
    {"user defaults",
     [](const fs::path& file, std::int64_t n) {
         auto defaults = foundation::UserDefaults::withFile(file);
         defaults->set("filler", kFiller);
         defaults->set("n", n);
     },
     [](const fs::path& file) -> std::int64_t {
         ::testing::internal::CaptureStderr();
         auto defaults = foundation::UserDefaults::withFile(file);
         const std::string console = ::testing::internal::GetCapturedStderr();
         EXPECT_EQ(console, "") << "the defaults were damaged";
         const auto value = defaults->object("n");
         return value ? value->get<std::int64_t>() : -1;
     }},
    {"session store",
     [](const fs::path& file, std::int64_t n) {
         userpool::SessionStore store(file);
         store.setSession(
             "client-1", "5551230001",
             {kFiller, "access-" + std::to_string(n), "refresh", std::chrono::system_clock::time_point()});
     },
     [](const fs::path& file) -> std::int64_t {
         // An unreadable store would be removed, and read as none.
         userpool::SessionStore store(file);
         const auto session = store.session("client-1", "5551230001");
         return session ? std::stoll(session->accessToken.substr(7)) : -1;
     }},
};

TEST(CrashSafeFilesTest, AWriterKilledAtAnyMomentLeavesTheLastOrThePreviousState) {
    std::mt19937 random(std::random_device{}());
    for (const auto& store : kStores) {
        SCOPED_TRACE(store.name);
        testsupport::TempDir dir;
        const auto file = dir.path() / "file";
        std::int64_t reported = -1;  // the last number a writer reported
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        // At least 30 rounds however loaded the machine is (a test asserts behaviour, not speed);
        // more while time allows.
        for (int kills = 0; kills < 200 && (kills < 30 || std::chrono::steady_clock::now() < deadline); ++kills) {
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            const std::int64_t start = reported + 1;
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(pipeFds[0]);
                for (std::int64_t n = start;; ++n) {
                    store.write(file, n);
                    if (::write(pipeFds[1], &n, sizeof n) != sizeof n) ::_exit(1);
                }
            }
            ::close(pipeFds[1]);
            ::usleep(std::uniform_int_distribution<int>(0, 30'000)(random));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            std::int64_t n = 0;
            while (::read(pipeFds[0], &n, sizeof n) == sizeof n) reported = n;
            ::close(pipeFds[0]);

            const std::int64_t found = store.read(file);
            ASSERT_TRUE(found == reported || found == reported + 1)
                << "after kill " << kills << ": the file holds " << found << ", the last write reported "
                << reported;
            reported = found;  // the next writer goes on from what is there
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                ASSERT_EQ(entry.path().filename(), "file") << "left beside the file: " << entry.path();
            }
        }
    }
}

}  // namespace
