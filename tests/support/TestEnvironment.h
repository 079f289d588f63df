#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/dispatch/ManualQueue.h"

namespace testsupport {

// A fresh manual main queue and a private data folder (XDG_DATA_HOME) for one test.
class MainQueueTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    dispatch::ManualQueue& queue() { return *queue_; }

    // Lets the clock run in small steps (animations end, timers fire) while workers and servers
    // answer in real time, until `done` or `realSeconds` have passed.
    bool settle(const std::function<bool()>& done, double realSeconds = 60.0);
    // Runs the clock a little longer, for "nothing else happens" checks.
    void idle(double virtualSeconds = 1.0);
    const std::filesystem::path& dataHome() const { return dataHome_; }

    std::shared_ptr<dispatch::ManualQueue> queue_;
    std::filesystem::path dataHome_;
};

// A temporary folder removed at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
