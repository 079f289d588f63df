/*
 * Completes passwordless sign-in by sending the typed code with the stored password, and requests
 * a new code by starting forgotPassword again for the stored user. Both requests copy what they
 * need under one lock, release it, and then talk to the pool and the alert. Their continuations
 * translate the task into a RegisterResponse and pass it to the delegate registered at that time.
 * Without a registered pool wrapper a request ends at once, with neither alert nor outcome.
 */
#include "identity/ConfirmSignInServiceImpl.h"

#include <utility>

std::shared_ptr<ConfirmSignInServiceImpl> ConfirmSignInServiceImpl::sharedInstance() {
    // The shared pointer must own the object from the start, because weak_from_this yields an
    // empty pointer otherwise and the continuations would then drop their outcomes. It lives on
    // the heap and is not destroyed at exit.
    static auto* instance = new std::shared_ptr<ConfirmSignInServiceImpl>(new ConfirmSignInServiceImpl());
    return *instance;
}

void ConfirmSignInServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    std::lock_guard lock(mutex_);
    alert_ = std::move(alert);
}

void ConfirmSignInServiceImpl::registerDelegate(std::shared_ptr<ConfirmSignInDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ConfirmSignInServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    std::lock_guard lock(mutex_);
    awscognitoDelegate_ = std::move(awscognitoDelegate);
}

void ConfirmSignInServiceImpl::setCredential(const std::string& username, const std::string& password,
                                             const std::string& phone) {
    // The user name, password and phone are replaced together, so confirm and
    // resendConfirmationCode copy values belonging to one sign-in attempt.
    std::lock_guard lock(mutex_);
    user_ = username;
    password_ = password;
    phone_ = phone;
}

std::string ConfirmSignInServiceImpl::getUserName() {
    std::lock_guard lock(mutex_);
    return user_.value_or("");
}

std::string ConfirmSignInServiceImpl::getPassword() {
    std::lock_guard lock(mutex_);
    return password_.value_or("");
}

std::string ConfirmSignInServiceImpl::getPhone() {
    std::lock_guard lock(mutex_);
    return phone_.value_or("");
}

// Used by the continuations on a worker thread. The returned copy keeps the delegate alive through
// its call, after the lock is gone.
std::shared_ptr<ConfirmSignInDelegate> ConfirmSignInServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void ConfirmSignInServiceImpl::confirm(const std::string& confirmationCode) {
    std::shared_ptr<AlertDelegate> alert;
    std::shared_ptr<AWSCognitoDelegate> pool;
    std::string password;
    {
        // Everything is copied in a single locked block, so the wrapper and password match one
        // moment. The user name is not needed here: the code is confirmed on the user the wrapper
        // has selected.
        std::lock_guard lock(mutex_);
        alert = alert_;
        pool = awscognitoDelegate_;
        password = password_.value_or("");
    }
    // Leaving before showAlert matters, since no outcome would follow to take the alert down.
    if (!pool) return;
    // The request goes out first; the outcome still cannot overtake the alert, because the
    // continuation is attached only after showAlert.
    auto task = pool->confirmForgotPassword(confirmationCode, password);
    if (alert) alert->showAlert();
    processConfirmResponse(task);
}

void ConfirmSignInServiceImpl::resendConfirmationCode() {
    std::shared_ptr<AlertDelegate> alert;
    std::shared_ptr<AWSCognitoDelegate> pool;
    std::string user;
    {
        std::lock_guard lock(mutex_);
        alert = alert_;
        pool = awscognitoDelegate_;
        user = user_.value_or("");
    }
    if (!pool) return;
    if (alert) alert->showAlert();
    // Starting the flow again with the user name also makes the wrapper select that user, which
    // the next confirm depends on. The stored password stays unchanged and goes out with the new
    // code.
    processResendConfirmationCodeResponse(pool->forgotPassword(user));
}

void ConfirmSignInServiceImpl::processConfirmResponse(
    const userpool::Task<userpool::ConfirmForgotPasswordResponse>& response) {
    response.continueWith(
        [weakSelf = weak_from_this()](const userpool::Task<userpool::ConfirmForgotPasswordResponse>& done) {
            auto self = weakSelf.lock();
            if (!self) return;
            // An absent error counts as success; the confirmation result itself carries nothing
            // the screen is told.
            auto error = done.error();
            auto outcome =
                error ? RegisterResponse::failure(*error)
                      : std::make_shared<RegisterResponse>(Status::SUCCESS, "", kSignInCompleteMessage);
            if (auto delegate = self->currentDelegate()) delegate->handleConfirmSignIn(std::move(outcome));
        });
}

void ConfirmSignInServiceImpl::processResendConfirmationCodeResponse(
    const userpool::Task<userpool::ForgotPasswordResponse>& response) {
    response.continueWith(
        [weakSelf = weak_from_this()](const userpool::Task<userpool::ForgotPasswordResponse>& done) {
            auto self = weakSelf.lock();
            if (!self) return;
            std::shared_ptr<RegisterResponse> outcome;
            if (auto error = done.error()) {
                outcome = RegisterResponse::failure(*error);
            } else {
                std::optional<std::string> destination;
                // The init-statement keeps the result alive while its optional delivery details
                // are inspected; if either is missing, destination stays unset and the shorter
                // message is chosen below.
                if (auto result = done.result(); result && result->codeDeliveryDetails) {
                    destination = result->codeDeliveryDetails->destination;
                }
                outcome = std::make_shared<RegisterResponse>(Status::SUCCESS, "",
                                                             destination && !destination->empty()
                                                                 ? kCodeResentToPrefix + *destination
                                                                 : kCodeResentMessage);
            }
            // The delegate is looked up on arrival, so a code screen registered after the request
            // was sent receives the answer. With none registered the outcome is discarded.
            if (auto delegate = self->currentDelegate())
                delegate->handleResendConfirmationCode(std::move(outcome));
        });
}
