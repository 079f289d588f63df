#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Error.h"

namespace userpool {

template <typename T>
class TaskCompletionSource;

// The handle of a user-pool request in flight: once completed it carries either a result or an
// error. A task takes exactly one continuation; the client runs it once, on a worker thread, after
// the task has completed — also when it is attached after completion, and never on the thread that
// attaches it, so a caller blocked waiting for the continuation cannot deadlock it.
//
// Attaching a second continuation is a programming error: it is dropped (never run) and
// continueWith() returns false, so the first caller's continuation still runs exactly once.
//
// Copies share one state; every member is safe to call from any thread.
template <typename T>
class Task {
  public:
    using Continuation = std::function<void(const Task<T>&)>;

    static Task fromResult(T result) {
        Task task;
        task.complete(std::move(result), std::nullopt);
        return task;
    }
    static Task fromError(foundation::Error error) {
        Task task;
        task.complete(std::nullopt, std::move(error));
        return task;
    }

    bool isCompleted() const {
        std::lock_guard lock(state_->mutex);
        return state_->completed;
    }
    bool isFaulted() const {
        std::lock_guard lock(state_->mutex);
        return state_->error.has_value();
    }
    // Present once the task has completed successfully.
    std::optional<T> result() const {
        std::lock_guard lock(state_->mutex);
        return state_->result;
    }
    // Present once the task has completed with an error.
    std::optional<foundation::Error> error() const {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }

    bool continueWith(Continuation continuation) const {
        std::unique_lock lock(state_->mutex);
        if (state_->continuationAttached || !continuation) return false;
        state_->continuationAttached = true;
        if (!state_->completed) {
            state_->continuation = std::move(continuation);
            state_->attacher = std::this_thread::get_id();
            return true;
        }
        lock.unlock();
        schedule(state_, std::move(continuation));
        return true;
    }

    // Blocks the calling thread until the task completes or `seconds` pass; returns whether it
    // completed. Completion never needs the calling thread, so this cannot deadlock; callers on the
    // main thread should still keep the bound short.
    bool waitFor(double seconds) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                        [this] { return state_->completed; });
    }

    // A new, pending task; only its completion source completes it.
    Task() : state_(std::make_shared<State>()) {}

  private:
    friend class TaskCompletionSource<T>;

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool completed = false;
        bool continuationAttached = false;
        std::optional<T> result;
        std::optional<foundation::Error> error;
        Continuation continuation;
        std::thread::id attacher;  // the thread that attached the continuation
    };

    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Returns false, changing nothing, when the task had already completed.
    bool complete(std::optional<T> result, std::optional<foundation::Error> error) const {
        Continuation continuation;
        std::thread::id attacher;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->completed) return false;
            state_->completed = true;
            state_->result = std::move(result);
            state_->error = std::move(error);
            continuation = std::move(state_->continuation);
            state_->continuation = nullptr;
            attacher = state_->attacher;
        }
        state_->changed.notify_all();
        if (!continuation) return true;
        // Completed on a worker (the usual case: a transfer or the session store answered there),
        // the continuation runs right here, still on a worker and off the thread that attached it;
        // a hop to another worker would only add a thread wake-up to every step of a chain, and a
        // caller blocked on the chain's end (the identity-token read) waits for each of them.
        if (dispatch::WorkerPool::isWorkerThread() && std::this_thread::get_id() != attacher) {
            continuation(Task<T>(state_));
        } else {
            schedule(state_, std::move(continuation));
        }
        return true;
    }

    static void schedule(const std::shared_ptr<State>& state, Continuation continuation) {
        dispatch::WorkerPool::shared()->post(
            [state, continuation = std::move(continuation)] { continuation(Task<T>(state)); });
    }

    std::shared_ptr<State> state_;
};

}  // namespace userpool
