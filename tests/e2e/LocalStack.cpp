/*
 * Runs the development stack as a child process whose stdout and stderr go to one log file, and
 * learns about it by rereading that log and the JSON files in its data folder. start() spawns the
 * child and returns once the log shows the ready line; stop() ends and reaps it. Both work through
 * pid_, which is -1 whenever no child is held. The two static helpers drive a window session by
 * finding the web pages' blue buttons in its screenshots.
 */
#include "e2e/LocalStack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <vector>

#include "e2e/WindowSession.h"

extern char** environ;

namespace e2e {

namespace {
constexpr int kPageButton[] = {0x1f, 0x6f, 0xeb};  // the stack's web pages' buttons
}  // namespace

// A throw from start() here means the destructor never runs, so start() has to end its own child
// before throwing.
LocalStack::LocalStack() : data_(folder_.path() / "stack") { start(); }

LocalStack::~LocalStack() { stop(); }

void LocalStack::start() {
    // A start after a stop writes on after what the first run printed, so that offsets into the
    // output stay good.
    const auto before = output().size();
    std::vector<std::string> args = {DEVSTACK_PROGRAM, "serve", "--data-dir", data_.string()};
    // These pointers reach into the strings of args, which must stay unchanged until the spawn;
    // the list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto log = (folder_.path() / "stack.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = ::posix_spawn(&pid_, DEVSTACK_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start the stack: ") + std::strerror(rc));
    // The emulator is a Node program: it takes a few seconds to answer.
    auto readyLine = [&] { return output().find("devstack: ready", before) != std::string::npos; };
    // The wait also ends when the child exits, so the ready line is checked again below. A child
    // reaped here makes the later waitpid return -1, not 0, and its old pid is not signalled.
    const bool ready =
        WindowSession::waitUntil([&] { return readyLine() || ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 240);
    if (!ready || !readyLine()) {
        const auto said = output().substr(before);
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        throw std::runtime_error("the stack did not get ready:\n" + said);
    }
}

void LocalStack::stop() {
    // kill() with 0 or -1 would signal a whole group of processes, not one child. This also makes
    // a second stop() harmless.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!WindowSession::waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 120)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::string LocalStack::output() const {
    std::ifstream in(folder_.path() / "stack.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<std::string> LocalStack::codeAfter(std::size_t offset) const {
    const auto text = output();
    if (offset > text.size()) return std::nullopt;
    // The space after the digits is part of the match, so a code still being written is not taken:
    // "code 48" gives nothing until the rest of the number and the space arrive.
    static const std::regex line(R"(devstack: code (\d+) )");
    std::smatch match;
    const std::string rest = text.substr(offset);
    if (!std::regex_search(rest, match, line)) return std::nullopt;
    return match[1].str();
}

int LocalStack::pageButtonRow(const Screenshot& screen) {
    for (int row = 64; row < 600; ++row) {
        if (screen.pixelsNear(kPageButton[0], kPageButton[1], kPageButton[2], 30, row, 315, 1) > 250) return row;
    }
    return -1;
}

void LocalStack::signOut(WindowSession& session, const std::string& name) {
    session.click(345, 42);
    int button = -1;
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            const Screenshot profile(session.screenshot(name + "-profile"));
            // Each try overwrites button, so the click uses the last screenshot: with the top at
            // row 200, row 250 must be nearly free of blue, and the click lands at 220.
            button = pageButtonRow(profile);
            // The profile page has one blue button; the feed, which shows first, has three in a row.
            return button >= 0 &&
                   profile.pixelsNear(kPageButton[0], kPageButton[1], kPageButton[2], 30, button + 50, 315, 1) < 100;
        },
        120))
        << session.output();
    session.click(187, button + 20);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] { return pageButtonRow(Screenshot(session.screenshot(name + "-signed-out"))) < 0; }, 120))
        << session.output();
}

nlohmann::json LocalStack::state() const {
    std::ifstream in(data_ / "state.json");
    // With exceptions off, a missing or half-written file gives a discarded value, which is
    // returned without "users".
    auto state = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (state.is_object()) state["users"] = people("state");
    return state;
}

nlohmann::json LocalStack::people(const std::string& folder) const {
    auto found = nlohmann::json::object();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data_ / folder, error)) {
        if (entry.path().filename().string().starts_with(".")) continue;
        std::ifstream in(entry.path());
        const auto file = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        // A file without "record" yields null for its person.
        if (file.is_object() && file.contains("person") && file["person"].is_string())
            found[file["person"].get<std::string>()] = file.value("record", nlohmann::json());
    }
    return found;
}

}  // namespace e2e
