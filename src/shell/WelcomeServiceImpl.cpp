/*
 * Keeps the delegate, the pool wrapper and the last migrated credentials under one mutex and turns
 * backend and pool answers into delegate calls. Calls out of the service use pointers copied under
 * the lock and run after its release, so a callee may call back in. A migration answer is checked
 * step by step before the credentials are stored and the delegate is told; a login reports success
 * or failure alike. Pending operations hold the service, not the delegate, which is looked up when
 * the answer arrives.
 */
#include "shell/WelcomeServiceImpl.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/HDAPIHandler.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/Error.h"

namespace {

constexpr const char* kNoDataMessage = "Error: cannot retrieve JSON data";
constexpr const char* kBadFormatMessage = "Error: incorrect JSON format";
constexpr const char* kNoCredentialsMessage = "Error: the migration answer carries no user name and password";
constexpr const char* kNoPoolMessage = "No user pool";

}  // namespace

std::shared_ptr<WelcomeServiceImpl> WelcomeServiceImpl::sharedInstance() {
    // The shared pointer lives on the heap and is never deleted, so the instance is not destroyed
    // at exit while another thread may still use it.
    static auto* instance = new std::shared_ptr<WelcomeServiceImpl>(new WelcomeServiceImpl());
    return *instance;
}

void WelcomeServiceImpl::registerDelegate(std::shared_ptr<WelcomeDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void WelcomeServiceImpl::registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) {
    std::lock_guard lock(mutex_);
    apiDelegate_ = std::move(apiDelegate);
}

void WelcomeServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    {
        std::lock_guard lock(mutex_);
        awscognitoDelegate_ = awscognitoDelegate;
    }
    // Runs after the lock is released, so a wrapper that calls back into this service does not
    // block on mutex_. Registering null just clears the pool.
    if (awscognitoDelegate) awscognitoDelegate->initUser();
}

std::optional<std::string> WelcomeServiceImpl::getUserName() {
    auto pool = currentPool();
    return pool ? pool->getUserName() : std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>>
WelcomeServiceImpl::getNewUsernameAndPassword() {
    // Both parts are copied under one lock, so a migration answer arriving meanwhile cannot pair a
    // name with another answer's password.
    std::lock_guard lock(mutex_);
    return {username_, password_};
}

void WelcomeServiceImpl::setNewUsernameAndPassword(const std::string& oldUsername) {
    {
        std::lock_guard lock(mutex_);
        oldUsername_ = oldUsername;
    }
    // The callback keeps the service alive until the answer comes. The old name is passed from the
    // parameter, so mutex_ need not be held during the request.
    HDAPIHandler::sharedInstance()->setNewUsernameAndPassword(
        oldUsername,
        [self = shared_from_this()](
            std::optional<foundation::Data> data, std::optional<foundation::HTTPURLResponse> response,
            std::optional<foundation::Error> error) { self->handleMigrationAnswer(data, response, error); });
}

void WelcomeServiceImpl::handleMigrationAnswer(const std::optional<foundation::Data>& data,
                                               const std::optional<foundation::HTTPURLResponse>& response,
                                               const std::optional<foundation::Error>& error) {
    // Data that comes together with an error is not used.
    if (!data || error) {
        std::cout << kNoDataMessage << std::endl;
        return;
    }
    // An error answer may still carry a body shaped like credentials; only a 200 hands them out.
    if (!response || response->statusCode != 200) {
        // A missing response is printed as status 0.
        std::cout << "Error: the migration request answered with status "
                  << (response ? response->statusCode : 0) << std::endl;
        return;
    }
    // Data that does not parse becomes a JSON null, which fails the object test and ends with the
    // same message as, say, a JSON array.
    const auto answer = foundation::BoundedJSON::parse(*data).value_or(nullptr);
    if (!answer.is_object()) {
        std::cout << kBadFormatMessage << std::endl;
        return;
    }
    const auto username = answer.find("username");
    const auto password = answer.find("password");
    // Each end test comes before the type test, because an end iterator must not be dereferenced.
    // Empty strings pass here; SplashViewController::handleNewUsernameAndPassword turns them away.
    if (username == answer.end() || !username->is_string() || password == answer.end() ||
        !password->is_string()) {
        std::cout << kNoCredentialsMessage << std::endl;
        return;
    }
    std::shared_ptr<WelcomeDelegate> delegate;
    {
        // The pair is stored before the delegate is called, because its handler reads it back
        // through getNewUsernameAndPassword. That method takes mutex_, so a call from inside this
        // block would deadlock.
        std::lock_guard lock(mutex_);
        username_ = username->get<std::string>();
        password_ = password->get<std::string>();
        delegate = delegate_;
    }
    if (delegate) delegate->handleNewUsernameAndPassword();
}

bool WelcomeServiceImpl::isUserSignedIn() {
    auto pool = currentPool();
    return pool && pool->isUserSignedIn();
}

void WelcomeServiceImpl::login() {
    auto pool = currentPool();
    // Without a pool the answer still comes, as a failure on a worker thread like any other, so a
    // spinner waiting for it stops.
    auto task = pool ? pool->getUserDetails()
                     : userpool::Task<userpool::GetDetailsResponse>::fromError(foundation::Error{
                           "QuillmoretShellErrorDomain", 1, nlohmann::json{{"message", kNoPoolMessage}}});
    // Only the task's error decides the outcome; the user details themselves are not read.
    task.continueWith([self = shared_from_this()](const userpool::Task<userpool::GetDetailsResponse>& done) {
        const auto error = done.error();
        auto response =
            error ? RegisterResponse::failure(*error)
                  : std::make_shared<RegisterResponse>(Status::SUCCESS, "", kAutoLoginSuccessMessage);
        if (auto delegate = self->currentDelegate()) delegate->handleAutoLoginComplete(std::move(response));
    });
}

void WelcomeServiceImpl::signOut() {
    if (auto pool = currentPool()) pool->signOut();
}

// The returned copy keeps the delegate alive for the caller even if another one is registered
// right after the lock is released.
std::shared_ptr<WelcomeDelegate> WelcomeServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<AWSCognitoDelegate> WelcomeServiceImpl::currentPool() const {
    std::lock_guard lock(mutex_);
    return awscognitoDelegate_;
}
