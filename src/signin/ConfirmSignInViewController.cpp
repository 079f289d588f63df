/*
 * Fits the shared code-confirmation screen to sign-in, with its own texts, event names, service
 * and follow-up login. It differs from a registration screen in using the ordinary login channel
 * and in dismissing itself after a sign-out. initService must have run before sendCode, startLogin
 * or phoneShown, which use the service pointer without a check.
 */
#include "signin/ConfirmSignInViewController.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/LoginServiceImpl.h"

namespace {

constexpr const char* kResendClickEvent = "resend_code_click";

// Positional values: the click, success and failure event names come last, in that order, and the
// compiler would not notice a swap.
constexpr CodeConfirmationViewController::Road kSignInRoad{
    ConfirmSignInViewController::kProgressMessage,
    ConfirmSignInViewController::kConfirmFailedMessage,
    ConfirmSignInViewController::kFocusMarkerColor,
    "confirm_login_click",
    "sign_in_success",
    "sign_in_failed",
};

}  // namespace

ConfirmSignInViewController::ConfirmSignInViewController() : CodeConfirmationViewController(kSignInRoad) {}

void ConfirmSignInViewController::initService() {
    auto self = sharedAs<ConfirmSignInViewController>();
    confirmSignInService_ = ConfirmSignInServiceImpl::sharedInstance();
    confirmSignInService_->registerAlert(self);
    confirmSignInService_->registerDelegate(self);
    confirmSignInService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    auto login = LoginServiceImpl::sharedInstance();
    // The ordinary login delegate, because startLogin calls the plain login and its outcome has to
    // come back to this screen.
    login->registerDelegate(self);
    bindRouting(login);
}

void ConfirmSignInViewController::confirmSignIn(uikit::ModelObject* /*sender*/) {
    confirmEnteredCode();
}

void ConfirmSignInViewController::sendCode(const std::string& code) {
    confirmSignInService_->confirm(code);
}

void ConfirmSignInViewController::resend(uikit::ModelObject* /*sender*/) {
    // When the base class refuses a new request, the tap has no effect at all.
    if (!beginRequest()) return;
    // Has to precede the logging as well as the resend, since the event's user name is read from
    // the service.
    if (!confirmSignInService_) initService();
    hideError();
    Constants::logEvent(kResendClickEvent,
                        nlohmann::json{{"username", confirmSignInService_->getUserName()}});
    confirmSignInService_->resendConfirmationCode();
}

void ConfirmSignInViewController::startLogin() {
    // Name and password are read from the service at the moment of login, so they must still be
    // there once the code is confirmed.
    loginService()->login(confirmSignInService_->getUserName(), confirmSignInService_->getPassword());
}

std::string ConfirmSignInViewController::phoneShown() const {
    return confirmSignInService_->getPhone();
}

void ConfirmSignInViewController::leaveAfterSignOut() {
    dismiss(true);
}

void ConfirmSignInViewController::handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) {
    handleConfirmOnMain(std::move(response));
}

void ConfirmSignInViewController::handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) {
    handleResendOnMain(std::move(response));
}
