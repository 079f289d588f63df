/*
 * Gives a test its own throwaway folders and a manual main queue, and moves that queue's clock in
 * 0.05 s steps with short real sleeps between them, so that other threads can answer.
 */
#include "support/TestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmoret-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void MainQueueTest::SetUp() {
    queue_ = std::make_shared<dispatch::ManualQueue>();
    dispatch::setMainQueue(queue_);
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmoret-data-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dataHome_ = tmpl;
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
}

bool MainQueueTest::settle(const std::function<bool()>& done, double realSeconds) {
    // The limit counts real time, not queue time. `done` is asked only after a step, so due work
    // runs before the first check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        queue().advance(0.05);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void MainQueueTest::idle(double virtualSeconds) {
    // One virtual second is about 20 steps, so about 40 ms of real sleep.
    for (double t = 0; t < virtualSeconds; t += 0.05) {
        queue().advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void MainQueueTest::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dataHome_, ec);
}

}  // namespace testsupport
