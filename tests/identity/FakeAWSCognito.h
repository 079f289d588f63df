/*
 * Stands in for the pool wrapper in service tests and lets them decide when and how a request
 * ends. A call made through the interface is logged with its arguments and, if it returns a task,
 * with the completion source behind that task. A test later picks the request by name through
 * succeed, fail or failWith and completes it. The request must therefore come first, and
 * eventually() bridges the time until its continuation has run. One mutex guards the log, as calls
 * may come from several threads.
 */
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "identity/AWSCognitoDelegate.h"
#include "platform/userpool/TaskCompletionSource.h"

namespace identitytest {

// A user pool behind the wrapper interface whose requests stay open until the test completes them.
// Continuations then run on a worker thread, as the real client runs them.
class FakeAWSCognito : public AWSCognitoDelegate {
public:
    struct Call {
        std::string name;
        std::vector<std::string> args;
        UserPoolAttributes attributes;  // signup's user attributes
        std::any source;                // TaskCompletionSource<T> of the request, when it has one
    };

    userpool::Task<userpool::SignUpResponse> signup(const std::string& username, const std::string& password,
                                                    const UserPoolAttributes& userAttributes,
                                                    const UserPoolAttributes& validationData) override {
        // Validation data is reduced to whether it was given, "validation" or "", while the user
        // attributes are kept in full in the call.
        return open<userpool::SignUpResponse>("signup", {username, password, validationData ? "validation" : ""},
                                              userAttributes);
    }
    userpool::Task<userpool::ConfirmSignUpResponse> confirmSignUp(const std::string& username,
                                                                  const std::string& confirmationCode,
                                                                  bool forceAliasCreation) override {
        return open<userpool::ConfirmSignUpResponse>(
            "confirmSignUp", {username, confirmationCode, forceAliasCreation ? "true" : "false"});
    }
    userpool::Task<userpool::ResendConfirmationCodeResponse> resendConfirmationCode(
        const std::string& username) override {
        return open<userpool::ResendConfirmationCodeResponse>("resendConfirmationCode", {username});
    }
    void clearLastKnownUser() override { record("clearLastKnownUser", {}); }
    void initUser() override { record("initUser", {}); }
    std::optional<std::string> getUserName() override {
        record("getUserName", {});
        // Locked only after record() has returned: record() takes the same mutex, and locking a
        // std::mutex twice on one thread would hang or worse.
        std::lock_guard lock(mutex_);
        return userName;
    }
    std::shared_ptr<userpool::User> getUser(const std::string& user) override {
        record("getUser", {user});
        // There is no real user object behind the fake, so callers get null for any name.
        return nullptr;
    }
    bool isUserSignedIn() override {
        record("isUserSignedIn", {});
        std::lock_guard lock(mutex_);
        return signedIn;
    }
    void signOut() override { record("signOut", {}); }
    userpool::Task<userpool::GetDetailsResponse> getUserDetails() override {
        return open<userpool::GetDetailsResponse>("getUserDetails", {});
    }
    userpool::Task<userpool::UserSession> getSession(const std::string& username, const std::string& password,
                                                     const UserPoolAttributes& validationData) override {
        return open<userpool::UserSession>("getSession", {username, password, validationData ? "validation" : ""});
    }
    userpool::Task<userpool::ForgotPasswordResponse> forgotPassword(const std::string& username) override {
        return open<userpool::ForgotPasswordResponse>("forgotPassword", {username});
    }
    userpool::Task<userpool::ConfirmForgotPasswordResponse> confirmForgotPassword(const std::string& confirmationCode,
                                                                                  const std::string& password) override {
        return open<userpool::ConfirmForgotPasswordResponse>("confirmForgotPassword", {confirmationCode, password});
    }

    // What the wrapper reports.
    std::optional<std::string> userName;
    bool signedIn = false;

    std::vector<Call> calls() const {
        // The returned copy stays stable while other threads add calls.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& c : calls()) names.push_back(c.name);
        return names;
    }
    // The last call of that name; fails the test when there is none.
    Call last(const std::string& name) const {
        std::lock_guard lock(mutex_);
        // Searches from the newest call backwards, so after two requests of one name the second is
        // found. The entry is copied before the lock is released.
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
            if (it->name == name) return *it;
        }
        // GoogleTest reports the exception as a failure of the running test and ends it there.
        throw std::runtime_error("no call to " + name);
    }

    // Completes the last open request of that name with a result, or with a pool error whose user
    // information holds the given "__type" and "message" (each left out when absent).
    template <typename T>
    void succeed(const std::string& name, T result) {
        // T must be exactly the response type the request was opened with, or the any_cast throws,
        // as it also does for calls without a task such as initUser. last() has released the mutex
        // by the time the result is set, so a continuation may call the fake again without a
        // deadlock.
        std::any_cast<userpool::TaskCompletionSource<T>>(last(name).source).setResult(std::move(result));
    }
    template <typename T>
    void fail(const std::string& name, std::optional<std::string> type, std::optional<std::string> message) {
        foundation::Error error{"com.amazonaws.AWSCognitoIdentityProviderErrorDomain", 0, nlohmann::json::object()};
        // An absent argument leaves its key out altogether instead of storing null, so tests can
        // produce an error with a message and no type.
        if (type) error.userInfo["__type"] = *type;
        if (message) error.userInfo["message"] = *message;
        failWith<T>(name, std::move(error));
    }
    template <typename T>
    void failWith(const std::string& name, foundation::Error error) {
        // Takes the error as it is, so its user information may hold values other than texts. The
        // request is found and cast in the same way as in succeed().
        std::any_cast<userpool::TaskCompletionSource<T>>(last(name).source).setError(std::move(error));
    }

private:
    void record(std::string name, std::vector<std::string> args, UserPoolAttributes attributes = std::nullopt,
                std::any source = {}) {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(name), std::move(args), std::move(attributes), std::move(source)});
    }
    template <typename T>
    userpool::Task<T> open(std::string name, std::vector<std::string> args, UserPoolAttributes attributes = std::nullopt) {
        // The log gets a copy of the source and the caller gets the task. Completing the copy
        // completes that task, since copies share it. The call is recorded before the task is
        // returned, so a test can complete the request as soon as the service call comes back.
        userpool::TaskCompletionSource<T> source;
        record(std::move(name), std::move(args), std::move(attributes), source);
        return source.task();
    }

    mutable std::mutex mutex_;
    // Completed requests stay in the list. Completing by name therefore needs a new request first,
    // or it reaches the one already finished.
    std::vector<Call> calls_;
};

// Waits (real time) for something a worker thread does; continuations run there.
inline bool eventually(const std::function<bool()>& done, double seconds = 60.0) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace identitytest
