#pragma once

#include <utility>

#include "platform/foundation/Error.h"
#include "platform/userpool/Task.h"

namespace userpool {

// The producer's side of a Task: completes it once, with a result or an error. Later attempts
// change nothing and return false. Copies complete the same task; safe from any thread.
template <typename T>
class TaskCompletionSource {
  public:
    TaskCompletionSource() = default;

    const Task<T>& task() const { return task_; }

    bool setResult(T result) const { return task_.complete(std::move(result), std::nullopt); }
    bool setError(foundation::Error error) const { return task_.complete(std::nullopt, std::move(error)); }

  private:
    Task<T> task_;
};

}  // namespace userpool
