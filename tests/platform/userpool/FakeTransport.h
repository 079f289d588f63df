#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/WorkerPool.h"
#include "platform/userpool/Transport.h"

namespace userpooltest {

// Stands in for the network: records every request and answers it, on a worker thread, with what
// the test scripted for its operation. An operation without a script is held until the test answers
// it with answer()/fail(), so tests can observe a request in flight.
class FakeTransport : public userpool::Transport {
  public:
    struct Call {
        std::string operation;  // from X-Amz-Target, without the service prefix
        nlohmann::json body;
        Request request;
    };
    using Script = std::function<Response(const nlohmann::json& body)>;

    static Response ok(nlohmann::json body = nlohmann::json::object()) { return {200, {}, body.dump()}; }
    static Response failure(long status, const std::string& type, const std::string& message) {
        return {status, {}, nlohmann::json{{"__type", type}, {"message", message}}.dump()};
    }

    void on(const std::string& operation, Script script) {
        std::lock_guard lock(mutex_);
        scripts_[operation] = std::move(script);
    }
    void onFail(const std::string& operation, foundation::Error error) {
        std::lock_guard lock(mutex_);
        failures_[operation] = std::move(error);
    }
    // Requests of the operation are held until answer() or fail() lets one go.
    void hold(const std::string& operation) {
        std::lock_guard lock(mutex_);
        scripts_.erase(operation);
    }
    // The operation is answered by its script (or held) again.
    void clearFail(const std::string& operation) {
        std::lock_guard lock(mutex_);
        failures_.erase(operation);
    }

    void send(Request request, Completion completion) override {
        Call call;
        const std::string prefix = "AWSCognitoIdentityProviderService.";
        for (const auto& [field, value] : request.headers) {
            if (field == "X-Amz-Target" && value.rfind(prefix, 0) == 0)
                call.operation = value.substr(prefix.size());
        }
        call.body = nlohmann::json::parse(request.body, nullptr, false);
        call.request = request;
        std::optional<Response> response;
        std::optional<foundation::Error> error;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            if (auto f = failures_.find(call.operation); f != failures_.end()) {
                error = f->second;
            } else if (auto s = scripts_.find(call.operation); s != scripts_.end()) {
                response = s->second(call.body);
            } else {
                held_.push_back({call.operation, std::move(completion)});
            }
        }
        changed_.notify_all();
        if (response || error) deliver(call.operation, std::move(completion), std::move(response), std::move(error));
    }

    // Answers the oldest held request of `operation`; false when none is held.
    bool answer(const std::string& operation, Response response) {
        return release(operation, response, std::nullopt);
    }
    bool fail(const std::string& operation, foundation::Error error) {
        return release(operation, std::nullopt, error);
    }

    std::vector<Call> calls(const std::string& operation = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const auto& call : calls_) {
            if (operation.empty() || call.operation == operation) out.push_back(call);
        }
        return out;
    }

    // Waits until `count` requests of `operation` have been sent (`seconds` only guards a hang).
    bool waitForCalls(const std::string& operation, std::size_t count, double seconds = 60.0) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            std::size_t n = 0;
            for (const auto& call : calls_) n += call.operation == operation;
            return n >= count;
        });
    }

    // Waits until the completions of `count` answers to `operation` have returned: whatever the
    // client does with an answer (a log line, a stored session) is done by then.
    bool waitForCompletions(const std::string& operation, std::size_t count, double seconds = 60.0) const {
        std::unique_lock lock(completed_->mutex);
        return completed_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                            [&] { return completed_->counts[operation] >= count; });
    }

  private:
    struct Held {
        std::string operation;
        Completion completion;
    };

    // Shared with the workers that run completions, which may outlive the transport.
    struct Completed {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::size_t> counts;
    };

    void deliver(const std::string& operation, Completion completion, std::optional<Response> response,
                 std::optional<foundation::Error> error) {
        dispatch::WorkerPool::shared()->post([operation, completed = completed_, completion = std::move(completion),
                                              response = std::move(response), error = std::move(error)] {
            completion(response, error);
            std::lock_guard lock(completed->mutex);
            ++completed->counts[operation];
            completed->changed.notify_all();
        });
    }

    bool release(const std::string& operation, std::optional<Response> response,
                 std::optional<foundation::Error> error) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            for (auto it = held_.begin(); it != held_.end(); ++it) {
                if (it->operation == operation) {
                    completion = std::move(it->completion);
                    held_.erase(it);
                    break;
                }
            }
        }
        if (!completion) return false;
        deliver(operation, std::move(completion), std::move(response), std::move(error));
        return true;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::deque<Held> held_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, foundation::Error> failures_;
    std::shared_ptr<Completed> completed_ = std::make_shared<Completed>();
};

}  // namespace userpooltest
