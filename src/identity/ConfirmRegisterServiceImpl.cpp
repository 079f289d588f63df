/*
 * Holds the registration credentials between screens and turns the pool's answers into
 * RegisterResponse objects for the registered delegate. The objects and credentials must be set
 * before confirm or resendConfirmationCode runs. Those two obtain a task, raise the alert, then
 * attach a continuation that builds the outcome and looks up the delegate at that moment. The
 * fields share one non-recursive mutex, held just long enough to copy or store values, so calls
 * into screens and the pool wrapper are made with it released.
 */
#include "identity/ConfirmRegisterServiceImpl.h"

#include <utility>

#include "core/RegisterResponse.h"
#include "platform/foundation/Error.h"

namespace {

// A request that cannot be sent (no user pool registered) still ends through the usual outcome
// path, so the screen can take its progress alert down.
template <typename T>
userpool::Task<T> notSent() {
    // The returned task already carries its error, so the continuation takes the same failure
    // branch as for a request the pool refused.
    return userpool::Task<T>::fromError(
        foundation::makeError("QuillmoretRegistrationErrorDomain", 1, "No user pool"));
}

}  // namespace

std::shared_ptr<ConfirmRegisterServiceImpl> ConfirmRegisterServiceImpl::sharedInstance() {
    // The pointer is deliberately never deleted, so a continuation arriving during process exit
    // still finds the service. Plain new is used because std::make_shared cannot reach the private
    // constructor.
    static auto* instance = new std::shared_ptr<ConfirmRegisterServiceImpl>(new ConfirmRegisterServiceImpl());
    return *instance;
}

void ConfirmRegisterServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    std::lock_guard lock(mutex_);
    alert_ = std::move(alert);
}

void ConfirmRegisterServiceImpl::registerDelegate(std::shared_ptr<ConfirmRegistrationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ConfirmRegisterServiceImpl::registerAuthenticationDelegate(
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    std::lock_guard lock(mutex_);
    awscognitoDelegate_ = std::move(awscognitoDelegate);
}

void ConfirmRegisterServiceImpl::setCredential(const std::string& username, const std::string& password,
                                               const std::string& phone) {
    // One lock covers the three writes, so a new user name never sits beside the previous user's
    // password or phone while the mutex is free.
    std::lock_guard lock(mutex_);
    user_ = username;
    password_ = password;
    phone_ = phone;
}

std::string ConfirmRegisterServiceImpl::getUserName() {
    std::lock_guard lock(mutex_);
    return user_.value_or("");
}

std::string ConfirmRegisterServiceImpl::getPassword() {
    std::lock_guard lock(mutex_);
    return password_.value_or("");
}

std::string ConfirmRegisterServiceImpl::getPhone() {
    std::lock_guard lock(mutex_);
    return phone_.value_or("");
}

// Hands out a copy of the pointer, which keeps the wrapper alive for the caller even if another
// one is registered meanwhile.
std::shared_ptr<AWSCognitoDelegate> ConfirmRegisterServiceImpl::pool() const {
    std::lock_guard lock(mutex_);
    return awscognitoDelegate_;
}

std::shared_ptr<ConfirmRegistrationDelegate> ConfirmRegisterServiceImpl::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void ConfirmRegisterServiceImpl::showAlert() {
    std::shared_ptr<AlertDelegate> alert;
    {
        // The pointer is copied out and the lock dropped before the call: a screen that reads
        // getPhone from inside showAlert would otherwise block on the mutex its own thread holds.
        std::lock_guard lock(mutex_);
        alert = alert_;
    }
    if (alert) alert->showAlert();
}

void ConfirmRegisterServiceImpl::confirm(const std::string& confirmationCode) {
    auto wrapper = pool();
    // Forcing alias creation lets the new account take over a phone number that an older,
    // abandoned account of the same person still holds.
    auto task = wrapper ? wrapper->confirmSignUp(getUserName(), confirmationCode, true)
                        : notSent<userpool::ConfirmSignUpResponse>();
    // The alert goes up before the continuation is attached, so even a task that has already
    // finished cannot deliver its outcome ahead of the alert.
    showAlert();
    processConfirmResponse(task);
}

void ConfirmRegisterServiceImpl::resendConfirmationCode() {
    auto wrapper = pool();
    auto task = wrapper ? wrapper->resendConfirmationCode(getUserName())
                        : notSent<userpool::ResendConfirmationCodeResponse>();
    showAlert();
    processResendConfirmationCodeResponse(task);
}

void ConfirmRegisterServiceImpl::processConfirmResponse(
    const userpool::Task<userpool::ConfirmSignUpResponse>& response) {
    // The weak capture means a pending request does not prolong the service's life; if the service
    // is gone, the outcome is dropped.
    response.continueWith(
        [weak = weak_from_this()](const userpool::Task<userpool::ConfirmSignUpResponse>& task) {
            auto self = weak.lock();
            if (!self) return;
            auto error = task.error();
            auto response =
                error ? RegisterResponse::failure(*error)
                      : std::make_shared<RegisterResponse>(Status::SUCCESS, "", kConfirmSuccessMessage);
            if (auto delegate = self->delegate()) delegate->handleConfirmRegistration(response);
        });
}

void ConfirmRegisterServiceImpl::processResendConfirmationCodeResponse(
    const userpool::Task<userpool::ResendConfirmationCodeResponse>& response) {
    response.continueWith(
        [weak = weak_from_this()](const userpool::Task<userpool::ResendConfirmationCodeResponse>& task) {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<RegisterResponse> response;
            if (auto error = task.error()) {
                response = RegisterResponse::failure(*error);
            } else {
                std::optional<std::string> destination;
                // Both the result and its delivery details may be absent, so both are tested
                // before the destination is read.
                if (auto result = task.result(); result && result->codeDeliveryDetails)
                    destination = result->codeDeliveryDetails->destination;
                // A destination of "+1***42" gives "Code resent to +1***42"; an absent or empty
                // one gives "Code resent".
                response = std::make_shared<RegisterResponse>(Status::SUCCESS, "",
                                                              destination && !destination->empty()
                                                                  ? kResendSuccessPrefix + *destination
                                                                  : std::string(kResendSuccessMessage));
            }
            if (auto delegate = self->delegate()) delegate->handleResendConfirmationCode(response);
        });
}
