/*
 * Fits the shared code-confirmation screen to registration by supplying its texts, event names,
 * services and the login that follows. initService fills the service pointer that sendCode,
 * startLogin and phoneShown dereference unchecked, so it has to run before them. The service
 * callbacks pass their responses to the base class's handlers, which finish the work on the main
 * queue.
 */
#include "signin/ConfirmRegisterViewController.h"

#include <utility>

#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmRegisterServiceImpl.h"
#include "identity/LoginServiceImpl.h"
#include "platform/uikit/UINavigationController.h"

namespace {

constexpr const char* kResendClickEvent = "resend_code_click";

// The values are positional and the last three are all strings, so swapping two event names would
// still compile and log the wrong event.
constexpr CodeConfirmationViewController::Road kRegistrationRoad{
    ConfirmRegisterViewController::kProgressMessage,
    ConfirmRegisterViewController::kConfirmFailedMessage,
    ConfirmRegisterViewController::kFocusMarkerColor,
    "confirm_register_click",
    "confirm_register_success",
    "confirm_register_failed",
};

}  // namespace

ConfirmRegisterViewController::ConfirmRegisterViewController()
    : CodeConfirmationViewController(kRegistrationRoad) {}

void ConfirmRegisterViewController::initService() {
    auto self = sharedAs<ConfirmRegisterViewController>();
    confirmRegisterService_ = ConfirmRegisterServiceImpl::sharedInstance();
    confirmRegisterService_->registerAlert(self);
    confirmRegisterService_->registerDelegate(self);
    confirmRegisterService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    auto login = LoginServiceImpl::sharedInstance();
    // Not the ordinary login delegate: a post-registration login reports to its own receiver.
    login->registerPostRegistrationLoginDelegate(self);
    bindRouting(login);
}

void ConfirmRegisterViewController::confirm(uikit::ModelObject* /*sender*/) {
    confirmEnteredCode();
}

void ConfirmRegisterViewController::sendCode(const std::string& code) {
    confirmRegisterService_->confirm(code);
}

void ConfirmRegisterViewController::resend(uikit::ModelObject* /*sender*/) {
    // A refused request ends here, before a message is cleared, an event logged or a code
    // requested.
    if (!beginRequest()) return;
    // Resending can come before the service is set, and the calls below dereference it.
    if (!confirmRegisterService_) initService();
    hideError();
    Constants::logEvent(kResendClickEvent);
    confirmRegisterService_->resendConfirmationCode();
}

// Uses postRegistrationLogin to match the delegate registered in initService; a plain login would
// report elsewhere.
void ConfirmRegisterViewController::startLogin() {
    loginService()->postRegistrationLogin(confirmRegisterService_->getUserName(),
                                          confirmRegisterService_->getPassword());
}

std::string ConfirmRegisterViewController::phoneShown() const {
    return confirmRegisterService_->getPhone();
}

void ConfirmRegisterViewController::leaveAfterSignOut() {
    // Without a navigation controller there is no stack to pop, and nothing happens.
    if (auto navigation = navigationController()) navigation->popToRootViewController(true);
}

void ConfirmRegisterViewController::handleConfirmRegistration(std::shared_ptr<RegisterResponse> response) {
    handleConfirmOnMain(std::move(response));
}

void ConfirmRegisterViewController::handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) {
    handleResendOnMain(std::move(response));
}
