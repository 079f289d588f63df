/*
 * Asks the user pool to send a sign-in code and reports the outcome to the sign-in screen. The
 * registered objects are copied under the mutex and called outside it, so a delegate may call back
 * into the service. The pool must be registered before a sign-in starts, while the delegate is
 * looked up only when the answer arrives.
 */
#include "identity/SignInServiceImpl.h"

#include <utility>

#include "core/QuillmoretError.h"
#include "identity/PasswordGenerator.h"

std::shared_ptr<SignInServiceImpl> SignInServiceImpl::sharedInstance() {
    static auto* instance = new std::shared_ptr<SignInServiceImpl>(new SignInServiceImpl());
    return *instance;
}

void SignInServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    std::lock_guard lock(mutex_);
    alert_ = std::move(alert);
}

void SignInServiceImpl::registerDelegate(std::shared_ptr<SignInDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void SignInServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    std::lock_guard lock(mutex_);
    awscognitoDelegate_ = std::move(awscognitoDelegate);
}

std::string SignInServiceImpl::generatePassword() {
    // Without the leading :: this would call itself without end.
    return ::generatePassword();
}

void SignInServiceImpl::initiateSignIn(const std::string& username) {
    if (username.empty()) throw QuillmoretError::SignInInputValidationError;

    std::shared_ptr<AlertDelegate> alert;
    std::shared_ptr<AWSCognitoDelegate> pool;
    {
        std::lock_guard lock(mutex_);
        alert = alert_;
        pool = awscognitoDelegate_;
    }
    // Tested before the alert is shown, because without a pool no outcome would follow to take it
    // down.
    if (!pool) return;
    // The alert goes up before the request so no outcome can reach the screen ahead of it.
    if (alert) alert->showAlert();

    auto task = pool->forgotPassword(username);
    task.continueWith(
        [weakSelf = weak_from_this()](const userpool::Task<userpool::ForgotPasswordResponse>& done) {
            // The service is held weakly by the continuation; if it is gone, the outcome is
            // dropped.
            auto self = weakSelf.lock();
            if (!self) return;
            std::shared_ptr<RegisterResponse> response;
            if (auto error = done.error()) {
                response = RegisterResponse::failure(*error);
            } else {
                response = std::make_shared<RegisterResponse>(Status::SUCCESS, "", kSignInCodeSentMessage);
            }
            std::shared_ptr<SignInDelegate> delegate;
            {
                std::lock_guard lock(self->mutex_);
                delegate = self->delegate_;
            }
            if (delegate) delegate->handleSignInResponse(std::move(response));
        });
}
