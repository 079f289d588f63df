/*
 * Ends a child and its process group, first by request and then by force, polling so that an early
 * exit is noticed within about 20 ms.
 */
#include "ProcessGroup.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace devstack {

using namespace std::chrono_literals;

void stopProcessGroup(pid_t& pid) {
    // A 0 would signal the caller's own group, and -1 would signal process 1.
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid = -1;
}

}  // namespace devstack
