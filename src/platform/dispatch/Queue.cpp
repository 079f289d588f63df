/*
 * Keeps the process's main queue in one mutex-guarded slot and forwards the free posting functions
 * to whatever queue is installed at the time of the call.
 */
#include "platform/dispatch/Queue.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace dispatch {
namespace {
std::mutex gMainMutex;
std::shared_ptr<Queue>& mainSlot() {
    static auto* slot = new std::shared_ptr<Queue>();  // never destroyed: workers may post at exit
    return *slot;
}
}  // namespace

void setMainQueue(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(gMainMutex);
    mainSlot() = std::move(queue);
}

std::shared_ptr<Queue> mainQueue() {
    std::lock_guard lock(gMainMutex);
    // The copy keeps the queue alive while the caller uses it, even if setMainQueue() replaces it
    // meanwhile, and gMainMutex is free again before any post.
    auto queue = mainSlot();
    if (!queue) {
        std::fputs("dispatch: no main queue installed\n", stderr);
        std::abort();
    }
    return queue;
}

void postToMain(Task task) { mainQueue()->post(std::move(task)); }
void postToMainAfter(double seconds, Task task) { mainQueue()->postAfter(seconds, std::move(task)); }
bool isMainThread() { return mainQueue()->isMainThread(); }

}  // namespace dispatch
