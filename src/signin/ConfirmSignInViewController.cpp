#include "signin/ConfirmSignInViewController.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/LoginServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "shell/AppDelegate.h"
#include "shell/KeyboardDismissal.h"
#include "shell/MobileStateServiceImpl.h"
#include "signin/FieldError.h"
#include "signin/ProgressAlert.h"

namespace {

constexpr const char* kConfirmClickEvent = "confirm_login_click";
constexpr const char* kResendClickEvent = "resend_code_click";
constexpr const char* kSignInSuccessEvent = "sign_in_success";
constexpr const char* kLoginEvent = "login";
constexpr const char* kSignInFailedEvent = "sign_in_failed";
constexpr const char* kResendSuccessEvent = "resend_code_success";
constexpr const char* kResendFailedEvent = "resend_code_failed";
constexpr const char* kAuthenticatedEvent = "user_authenticated";
constexpr const char* kLoginFailedEvent = "confirm_login_failed";
constexpr const char* kCompletedLogin = "completed login";
constexpr const char* kCatchAll = "Catch All";

std::optional<Status> statusOf(const std::shared_ptr<RegisterResponse>& response) {
    return response ? response->status : std::nullopt;
}

}  // namespace

void ConfirmSignInViewController::loadView() {
    RootViewController::loadView();
    auto root = view();
    std::weak_ptr<ConfirmSignInViewController> weakSelf = sharedAs<ConfirmSignInViewController>();

    auto scroll = uikit::UIScrollView::make(root->bounds());
    root->addSubview(scroll);
    setScrollView(scroll);
    auto content = uikit::UIView::make(root->bounds());
    scroll->addSubview(content);
    setContentView(content);

    auto header = uikit::UILabel::make({24, 96, 327, 48});
    header->setNumberOfLines(0);
    content->addSubview(header);
    headerLabel_ = header;

    auto caption = uikit::UILabel::make({24, 160, 327, 20});
    caption->setText("Verification code");
    caption->setTextColor(FieldError::kNormalCaptionColor);
    content->addSubview(caption);
    codeLabel_ = caption;

    codeBoxes_.build(content, {24, 188, 327, 50}, kFirstBoxTag, sharedAs<uikit::UITextFieldDelegate>());

    auto error = uikit::UILabel::make({24, 246, 327, 20});
    error->setTextColor(FieldError::kErrorCaptionColor);
    error->setHidden(true);
    content->addSubview(error);
    errorLabel_ = error;

    auto confirm = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    confirm->setFrame({24, 290, 327, 44});
    confirm->setTitle("Confirm");
    confirm->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            if (auto self = weakSelf.lock()) self->confirmSignIn(&sender);
        },
        uikit::UIControl::touchUpInside);
    content->addSubview(confirm);
    confirmButton_ = confirm;

    auto resendCode = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    resendCode->setFrame({24, 346, 327, 32});
    resendCode->setTitle("Send a new code");
    resendCode->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            if (auto self = weakSelf.lock()) self->resend(&sender);
        },
        uikit::UIControl::touchUpInside);
    content->addSubview(resendCode);
    resendButton_ = resendCode;
}

void ConfirmSignInViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    hideKeyboardWhenTappedAround(*this);
    codeBoxes_.turnOffAutocorrection();
    if (auto first = firstDigit()) first->becomeFirstResponder();
    addReturnTapRecognizer();
}

void ConfirmSignInViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
    hideError();
    observeKeyboard();
    initService();
    if (auto header = headerLabel()) header->setText(kHeaderPrefix + confirmSignInService_->getPhone());
    if (userHomeService_->didSignOut().value_or(false)) dismiss(true);
}

void ConfirmSignInViewController::initService() {
    auto self = sharedAs<ConfirmSignInViewController>();
    auto pool = AWSCognitoHandler::sharedInstance();
    confirmSignInService_ = ConfirmSignInServiceImpl::sharedInstance();
    confirmSignInService_->registerAlert(self);
    confirmSignInService_->registerDelegate(self);
    confirmSignInService_->registerAuthenticationDelegate(pool);
    loginService_ = LoginServiceImpl::sharedInstance();
    loginService_->registerDelegate(self);
    loginService_->registerAuthenticationDelegate(pool);
    mobileStateService_ = MobileStateServiceImpl::sharedInstance();
    mobileStateService_->registerDelegate(self);
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
}

void ConfirmSignInViewController::showError(const std::string& errorText) {
    FieldError::show(codeLabel(), errorLabel(), errorText);
}

void ConfirmSignInViewController::hideError() {
    FieldError::hide(codeLabel(), errorLabel());
}

void ConfirmSignInViewController::showAlert() {
    ProgressAlert::present(*this, kProgressMessage);
}

void ConfirmSignInViewController::fail(const std::string& message) {
    ProgressAlert::dismiss(*this);
    showError(message);
}

void ConfirmSignInViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    codeBoxes_.showFocus(*view(), textField);
    setActiveField(textField.sharedAs<uikit::UITextField>());
}

void ConfirmSignInViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    codeBoxes_.showRest(*view(), textField);
    setActiveField(nullptr);
}

bool ConfirmSignInViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange,
                                                           const std::string& replacementString) {
    if (codeBoxes_.change(textField, replacementString) == CodeBoxes::Entry::completed)
        confirmSignIn(nullptr);
    return false;
}

void ConfirmSignInViewController::confirmSignIn(uikit::ModelObject* /*sender*/) {
    code_ = codeBoxes_.code();
    hideError();
    if (code_->empty()) {
        showError(kInvalidCodeMessage);
        return;
    }
    if (!confirmSignInService_) initService();
    Constants::logEvent(kConfirmClickEvent);
    confirmSignInService_->confirm(*code_);
}

void ConfirmSignInViewController::resend(uikit::ModelObject* /*sender*/) {
    if (!confirmSignInService_) initService();
    hideError();
    Constants::logEvent(kResendClickEvent,
                        nlohmann::json{{"username", confirmSignInService_->getUserName()}});
    confirmSignInService_->resendConfirmationCode();
}

void ConfirmSignInViewController::handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<ConfirmSignInViewController>(), status = statusOf(response)] {
        self->confirmOutcome(status);
    });
}

void ConfirmSignInViewController::handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<ConfirmSignInViewController>(), status = statusOf(response)] {
        self->resendOutcome(status);
    });
}

void ConfirmSignInViewController::handleLoginComplete(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<ConfirmSignInViewController>(), status = statusOf(response)] {
        self->loginOutcome(status);
    });
}

void ConfirmSignInViewController::confirmOutcome(std::optional<Status> status) {
    if (status != Status::SUCCESS) {
        // A refused code, or an answer that is no success: either way the alert comes down.
        Constants::logEvent(kSignInFailedEvent);
        fail(kConfirmFailedMessage);
        return;
    }
    Constants::logEvent(kSignInSuccessEvent);
    Constants::logEvent(kLoginEvent);
    try {
        loginService_->login(confirmSignInService_->getUserName(), confirmSignInService_->getPassword());
        std::cout << kCompletedLogin << std::endl;
    } catch (QuillmoretError error) {
        if (error == QuillmoretError::LoginInputValidationError) {
            fail(kInvalidCodeMessage);
        } else {
            std::cout << kCatchAll << std::endl;
            fail(kLoginFailedMessage);
        }
    } catch (...) {
        std::cout << kCatchAll << std::endl;
        fail(kLoginFailedMessage);
    }
}

void ConfirmSignInViewController::resendOutcome(std::optional<Status> status) {
    if (status == Status::SUCCESS) {
        Constants::logEvent(kResendSuccessEvent);
        fail(kCodeResentMessage);  // the notice uses the error line, as a failure would
        return;
    }
    Constants::logEvent(kResendFailedEvent);
    fail(kResendFailedMessage);
}

void ConfirmSignInViewController::loginOutcome(std::optional<Status> status) {
    if (status != Status::SUCCESS) {
        Constants::logEvent(kLoginFailedEvent);
        fail(kLoginFailedMessage);
        return;
    }
    Constants::logEvent(kAuthenticatedEvent);
    foundation::UserDefaults::standard()->set(kUsernameKey,
                                              AWSCognitoHandler::sharedInstance()->getUserName());
    const auto token = userHomeService_->getIDToken().value_or("");
    const auto fetchState = userHomeService_->getFetchState().value_or("");
    if (token.empty()) {
        // No session token to route with: a cached mobile state would send the user on unsigned.
        fail(kLoginFailedMessage);
        return;
    }
    mobileStateService_->fetchSurveyStatus(token, fetchState);
}

void ConfirmSignInViewController::handleMobileState() {
    std::weak_ptr<ConfirmSignInViewController> weakSelf = sharedAs<ConfirmSignInViewController>();
    ProgressAlert::dismiss(*this, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto app = AppDelegate::shared();
        auto root = app ? app->rootViewController() : nullptr;
        const auto destination =
            self->mobileStateService_ ? self->mobileStateService_->getNavigationController() : std::string();
        if (!root || !root->showViewController(destination)) self->showError(kLoginFailedMessage);
    });
}
