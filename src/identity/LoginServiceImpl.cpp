/*
 * Starts pool sessions for three kinds of login and routes their outcomes to the matching
 * receiver. The public login methods funnel into startLogin, which records the kind in two flags
 * and requests the session; the continuation in processLoginResponse reads those flags to pick the
 * receiver, then clears the one it used. The pool's own handler calls, getDetails and
 * didCompleteStepWithError, bypass the flags and go to the ordinary receiver. Receivers and the
 * wrapper are called with the mutex released.
 */
#include "identity/LoginServiceImpl.h"

#include <utility>

#include "core/QuillmoretError.h"

std::shared_ptr<LoginServiceImpl> LoginServiceImpl::sharedInstance() {
    static auto* instance = new std::shared_ptr<LoginServiceImpl>(new LoginServiceImpl());
    return *instance;
}

void LoginServiceImpl::registerDelegate(std::shared_ptr<LoginDelegate> delegate) {
    std::lock_guard lock(mutex_);
    // Assigning to the weak pointer takes no ownership, so the ordinary receiver disappears from
    // here once its screen is destroyed.
    delegate_ = delegate;
}

void LoginServiceImpl::registerPostRegistrationLoginDelegate(std::shared_ptr<LoginDelegate> delegate) {
    std::lock_guard lock(mutex_);
    postRegistrationLoginDelegate_ = std::move(delegate);
}

void LoginServiceImpl::registerMigratedUserLoginDelegate(std::shared_ptr<LoginDelegate> delegate) {
    std::lock_guard lock(mutex_);
    migratedUserLoginDelegate_ = std::move(delegate);
}

void LoginServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    {
        std::lock_guard lock(mutex_);
        awscognitoDelegate_ = awscognitoDelegate;
    }
    // Runs after the lock is released, so the wrapper's work does not hold up other users of this
    // service. Registering null just removes the wrapper.
    if (awscognitoDelegate) awscognitoDelegate->initUser();
}

bool LoginServiceImpl::isSignIn() {
    std::lock_guard lock(mutex_);
    return !(postRegistrationLogin_ && migratedUserLogin_);
}

void LoginServiceImpl::login(const std::string& username, const std::string& password) {
    startLogin(Kind::Ordinary, username, password);
}

void LoginServiceImpl::postRegistrationLogin(const std::string& username, const std::string& password) {
    startLogin(Kind::PostRegistration, username, password);
}

void LoginServiceImpl::migratedUserLogin(const std::string& username, const std::string& password) {
    startLogin(Kind::MigratedUser, username, password);
}

void LoginServiceImpl::startLogin(Kind kind, const std::string& username, const std::string& password) {
    // One filled text is enough to pass: a user name with an empty password still goes to the
    // pool. Throwing before the lock leaves the flags as they were.
    if (username.empty() && password.empty()) throw QuillmoretError::LoginInputValidationError;

    std::shared_ptr<AWSCognitoDelegate> pool;
    {
        std::lock_guard lock(mutex_);
        // An ordinary login cancels both special marks, while a special login leaves the other's
        // mark alone. After postRegistrationLogin and then migratedUserLogin both are true, and
        // isSignIn returns false until an outcome clears one.
        switch (kind) {
            case Kind::Ordinary:
                postRegistrationLogin_ = false;
                migratedUserLogin_ = false;
                break;
            case Kind::PostRegistration:
                postRegistrationLogin_ = true;
                break;
            case Kind::MigratedUser:
                migratedUserLogin_ = true;
                break;
        }
        pool = awscognitoDelegate_;
    }
    if (!pool) return;
    processLoginResponse(pool->getSession(username, password, std::nullopt));
}

std::shared_ptr<RegisterResponse> LoginServiceImpl::responseFor(
    const std::optional<foundation::Error>& error) {
    if (error) return RegisterResponse::failure(*error);
    return std::make_shared<RegisterResponse>(Status::SUCCESS, "", kLoginSuccessMessage);
}

void LoginServiceImpl::deliver(const std::shared_ptr<LoginDelegate>& receiver,
                               std::shared_ptr<RegisterResponse> response) {
    // The receiver may be null, or may not declare that it handles completion; in both cases the
    // outcome is dropped.
    if (receiver && receiver->providesHandleLoginComplete())
        receiver->handleLoginComplete(std::move(response));
}

void LoginServiceImpl::processLoginResponse(const userpool::Task<userpool::UserSession>& response) {
    // The strong capture keeps the service alive until the session request finishes. It requires
    // the object to be owned by a shared pointer, as sharedInstance arranges.
    response.continueWith([self = shared_from_this()](const userpool::Task<userpool::UserSession>& done) {
        auto outcome = responseFor(done.error());
        // The receiver is chosen by the flags as they stand now, not as they stood when the login
        // started. The flag is cleared before the call, under the lock, so a receiver that starts
        // another special login from inside the call keeps that new login's flag.
        std::shared_ptr<LoginDelegate> receiver;
        {
            std::lock_guard lock(self->mutex_);
            // Post-registration wins when both flags are set: the first outcome goes to that
            // receiver, the second to the migrated-user one, and a third to the ordinary one.
            if (self->postRegistrationLogin_) {
                receiver = self->postRegistrationLoginDelegate_;
                self->postRegistrationLogin_ = false;
            } else if (self->migratedUserLogin_) {
                receiver = self->migratedUserLoginDelegate_;
                self->migratedUserLogin_ = false;
            } else {
                receiver = self->delegate_.lock();
            }
        }
        deliver(receiver, std::move(outcome));
    });
}

void LoginServiceImpl::getDetails(
    const userpool::PasswordAuthenticationInput& input,
    std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>>
        completionSource) {
    std::shared_ptr<LoginDelegate> receiver;
    {
        std::lock_guard lock(mutex_);
        // A later request replaces the kept completion source.
        passwordAuthenticationCompletion_ = std::move(completionSource);
        receiver = delegate_.lock();
    }
    // The name is passed on even when absent, so the receiver must handle an empty optional.
    if (receiver && receiver->providesUpdateUserName()) receiver->updateUserName(input.lastKnownUsername);
}

void LoginServiceImpl::didCompleteStepWithError(const std::optional<foundation::Error>& error) {
    std::shared_ptr<LoginDelegate> receiver;
    {
        std::lock_guard lock(mutex_);
        receiver = delegate_.lock();
    }
    // An absent error is reported as a successful login. The flags are neither read nor changed,
    // so a pending special login keeps its routing.
    deliver(receiver, responseFor(error));
}
