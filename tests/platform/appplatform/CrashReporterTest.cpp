#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/appplatform/CrashReporter.h"
#include "support/TestEnvironment.h"

namespace {

using appplatform::CrashReporter;

// Both sanitizers put their own handlers on the fatal signals. gcc names them with macros, clang
// with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QM_TEST_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's wait status; a child still running after a minute (a handler passing the signal round
// in circles) is killed, and the status says so.
int waitForChild(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child hung after the signal";
    return status;
}

// Runs `crash` in a child process with the reporter started; answers the child's wait status.
// Started twice: a second start must not take the reporter's own handler for the one to pass the
// signal on to, or the signal would go round in circles.
int crashInChild(const std::function<void()>& crash) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!CrashReporter::start() || !CrashReporter::start()) ::_exit(98);
        crash();
        ::_exit(99);  // survived
    }
    return waitForChild(pid);
}

// The process died of the signal, as it would have without the reporter. Under a sanitizer, whose
// handler takes the faults it watches once the reporter passes them on, it exits with an error.
bool diedOf(int status, int signo) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == signo;
    return kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 98;
}

class CrashReporterTest : public testsupport::MainQueueTest {};

TEST_F(CrashReporterTest, AFatalSignalLeavesAReportAndStillEndsTheProcess) {
    struct Case {
        const char* name;
        int signo;
        std::function<void()> crash;
    };
    const Case cases[] = {
        {"invalid memory access", SIGSEGV,
         [] {
             volatile std::uintptr_t address = 8;
             *reinterpret_cast<volatile int*>(address) = 1;
         }},
        {"raised SIGSEGV", SIGSEGV, [] { ::raise(SIGSEGV); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"SIGBUS", SIGBUS, [] { ::raise(SIGBUS); }},
        {"SIGFPE", SIGFPE, [] { ::raise(SIGFPE); }},
        {"SIGILL", SIGILL, [] { ::raise(SIGILL); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(CrashReporter::reportDirectory());

        const int status = crashInChild(c.crash);
        EXPECT_TRUE(diedOf(status, c.signo)) << "wait status " << status;

        const auto reports = CrashReporter::reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readFile(reports[0]);
        EXPECT_NE(report.find("signal: " + std::to_string(c.signo) + " "), std::string::npos) << report;
        const auto backtrace = report.find("backtrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << report;
        EXPECT_GT(report.size(), backtrace + 12) << "the backtrace has no frames:\n" << report;
    }
}

TEST_F(CrashReporterTest, TheHandlerThatWasThereBeforeStillRuns) {
    // A handler installed before the reporter (as a sanitizer or another library would) gets the
    // signal once the report is written.
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction action {};
        action.sa_handler = [](int) { ::_exit(42); };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGABRT, &action, nullptr);
        if (!CrashReporter::start()) ::_exit(98);
        std::abort();
    }
    const int status = waitForChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "wait status " << status;
    EXPECT_EQ(CrashReporter::reports().size(), 1u);
}

}  // namespace
