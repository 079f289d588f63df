#pragma once

#include <functional>
#include <memory>

namespace dispatch {

using Task = std::function<void()>;

// A serial queue of tasks with its own clock. A post always defers, even when made from the
// queue's own thread, so a caller never re-enters itself.
class Queue {
public:
    virtual ~Queue() = default;

    virtual void post(Task task) = 0;
    // Runs `task` once `seconds` have passed on this queue's clock.
    virtual void postAfter(double seconds, Task task) = 0;
    // True on the thread that runs this queue's tasks.
    virtual bool isMainThread() const = 0;
    // Seconds on this queue's clock (virtual in tests, monotonic in the app).
    virtual double now() const = 0;
};

// The process's main queue: all interface-model work, screen code and backend completions run here.
// The application installs the presenter's loop; tests install a ManualQueue.
void setMainQueue(std::shared_ptr<Queue> queue);
// The installed main queue; aborts with a message when none was installed.
std::shared_ptr<Queue> mainQueue();
// Shorthands for mainQueue()->post / postAfter / isMainThread.
void postToMain(Task task);
void postToMainAfter(double seconds, Task task);
bool isMainThread();

}  // namespace dispatch
