#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TestEnvironment.h"

namespace e2e {

class Screenshot;
class WindowSession;

// The local development stack as a developer runs it (`devstack serve`): the user-pool emulator
// with its triggers and keys, the backend and the mobile web application on the dev build's
// loopback ports, with its own data folder. Stopped by the destructor. Its codes are random, as a
// developer's are: the tests read each from the stack's console, so a new code is really new.
class LocalStack {
  public:
    LocalStack();
    ~LocalStack();
    LocalStack(const LocalStack&) = delete;
    LocalStack& operator=(const LocalStack&) = delete;

    // Stops the stack as Ctrl-C would (the backend, the mobile pages and the pool all go), and
    // starts it again on the same data folder, e.g. to take the backend away for a while.
    void stop();
    void start();

    // What the stack printed so far.
    std::string output() const;
    // The code of the first "devstack: code …" line printed after `offset` characters of output.
    std::optional<std::string> codeAfter(std::size_t offset) const;
    // The stack's state as it is on disk, its people read from their own files.
    nlohmann::json state() const;
    // Each person's record in one of the stack's people folders ("state", "chat"), by name, read
    // while the stack may be writing (its temporary files are left alone).
    nlohmann::json people(const std::string& folder) const;
    const std::filesystem::path& dataFolder() const { return data_; }

    // The top row of the first of the stack's web pages' wide buttons on the screen, or -1 (the
    // round chat button over the tab bar has about the same blue).
    static int pageButtonRow(const Screenshot& screen);
    // From home: the profile page's sign-out button, until the page has gone (the welcome screen
    // follows). Screenshots go under `name`-….
    static void signOut(WindowSession& session, const std::string& name);

  private:
    testsupport::TempDir folder_;
    std::filesystem::path data_;
    pid_t pid_ = -1;
};

}  // namespace e2e
