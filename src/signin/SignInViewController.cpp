#include "signin/SignInViewController.h"

#include <iostream>
#include <utility>

#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/SignInServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIStoryboardSegue.h"
#include "shell/AppDelegate.h"
#include "shell/KeyboardDismissal.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/FieldError.h"
#include "signin/PhoneFormatter.h"
#include "signin/ProgressAlert.h"

namespace {

constexpr const char* kSignInClickEvent = "sign_in_click";
constexpr const char* kSignInFailedEvent = "sign_in_failed";
constexpr const char* kSignInSuccessEvent = "sign_in_success";
constexpr const char* kCatchAll = "Catch All";

}  // namespace

void SignInViewController::loadView() {
    RootViewController::loadView();
    auto root = view();
    std::weak_ptr<SignInViewController> weakSelf = sharedAs<SignInViewController>();

    auto scroll = uikit::UIScrollView::make(root->bounds());
    root->addSubview(scroll);
    setScrollView(scroll);
    auto content = uikit::UIView::make(root->bounds());
    scroll->addSubview(content);
    setContentView(content);

    auto back = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    back->setFrame({16, 72, 60, 32});
    back->setTitle("Back");
    back->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl&) {
            if (auto self = weakSelf.lock()) self->back();
        },
        uikit::UIControl::touchUpInside);
    content->addSubview(back);
    backButton_ = back;

    auto text = uikit::UILabel::make({24, 120, 327, 60});
    text->setNumberOfLines(0);
    text->setText("Sign in with the mobile number you registered with. We will text you a code.");
    content->addSubview(text);
    textLabel_ = text;

    auto caption = uikit::UILabel::make({24, 200, 327, 20});
    caption->setText("Mobile number");
    caption->setTextColor(FieldError::kNormalCaptionColor);
    content->addSubview(caption);
    phoneLabel_ = caption;

    auto phone = uikit::UITextField::make({24, 224, 327, 44});
    phone->setKeyboardType(uikit::UIKeyboardType::phonePad);
    phone->setPlaceholder("+1 (555) 555-5555");
    phone->layer()->setBorderWidth(1);
    phone->layer()->setCornerRadius(4);
    phone->setDelegate(sharedAs<uikit::UITextFieldDelegate>());
    content->addSubview(phone);
    phoneText_ = phone;

    auto error = uikit::UILabel::make({24, 272, 327, 20});
    error->setTextColor(FieldError::kErrorCaptionColor);
    error->setHidden(true);
    content->addSubview(error);
    errorLabel_ = error;

    auto signInButton = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    signInButton->setFrame({24, 320, 327, 44});
    signInButton->setTitle("Sign In");
    signInButton->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            if (auto self = weakSelf.lock()) self->signIn(&sender);
        },
        uikit::UIControl::touchUpInside);
    content->addSubview(signInButton);
    signInButton_ = signInButton;

    auto contact = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    contact->setFrame({24, 380, 327, 32});
    contact->setTitle("Contact us");
    content->addSubview(contact);
    contactButton_ = contact;
}

void SignInViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    hideKeyboardWhenTappedAround(*this);
    if (auto contact = contactButton()) contact->setHidden(true);
    if (auto phone = phoneText()) {
        phone->setAutocorrectionType(uikit::UITextAutocorrectionType::no);
        phone->layer()->setBorderColor(kIdleBorderColor);
    }
    addReturnTapRecognizer();
}

void SignInViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    hideError();
    observeKeyboard();
    initService();
}

void SignInViewController::initService() {
    auto self = sharedAs<SignInViewController>();
    signInService_ = SignInServiceImpl::sharedInstance();
    signInService_->registerAlert(self);
    signInService_->registerDelegate(self);
    signInService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirmSignInService_ = ConfirmSignInServiceImpl::sharedInstance();
}

void SignInViewController::showError(const std::string& errorText) {
    FieldError::show(phoneLabel(), errorLabel(), errorText);
}

void SignInViewController::hideError() {
    FieldError::hide(phoneLabel(), errorLabel());
}

void SignInViewController::showAlert() {
    ProgressAlert::present(*this, kProgressMessage);
}

void SignInViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    textField.layer()->setBorderColor(kEditingBorderColor);
    setActiveField(textField.sharedAs<uikit::UITextField>());
    if (auto phone = phoneText(); phone && phone->text().empty())
        phone->setText(PhoneFormatter::kCountryPrefix);
}

void SignInViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    textField.layer()->setBorderColor(kIdleBorderColor);
    setActiveField(nullptr);
}

bool SignInViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                                    const std::string& replacementString) {
    auto phone = phoneText();
    if (!phone || phone.get() != &textField) return true;
    return PhoneFormatter::shouldChangeCharacters(textField, range, replacementString);
}

void SignInViewController::signIn(uikit::ModelObject* /*sender*/) {
    auto phone = phoneText();
    const std::string text = phone ? phone->text() : std::string();
    if (text.empty()) {
        showError(kBlankMessage);
        return;
    }
    if (!signInService_) initService();
    username_ = PhoneFormatter::nationalDigits(text);
    password_ = signInService_->generatePassword();
    hideError();
    Constants::logEvent(kSignInClickEvent);
    try {
        signInService_->initiateSignIn(*username_);
    } catch (QuillmoretError error) {
        if (error == QuillmoretError::SignInInputValidationError) {
            showError(kIncompleteMessage);
        } else {
            std::cout << kCatchAll << std::endl;
            ProgressAlert::dismiss(*this);
        }
    } catch (...) {
        // Whatever went wrong, an alert the service may have put up must not stay.
        std::cout << kCatchAll << std::endl;
        ProgressAlert::dismiss(*this);
    }
}

void SignInViewController::back() {
    auto app = AppDelegate::shared();
    if (auto root = app ? app->rootViewController() : nullptr) root->showWelcomeViewController();
}

void SignInViewController::handleSignInResponse(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<SignInViewController>(), response = std::move(response)] {
        self->signInOutcome(response ? *response
                                     : RegisterResponse(std::nullopt, std::nullopt, std::nullopt));
    });
}

void SignInViewController::signInOutcome(const RegisterResponse& response) {
    if (response.status == Status::SUCCESS) {
        Constants::logEvent(kSignInSuccessEvent);
        std::weak_ptr<SignInViewController> weakSelf = sharedAs<SignInViewController>();
        ProgressAlert::dismiss(*this, [weakSelf] {
            if (auto self = weakSelf.lock()) self->performSegue(kConfirmSignInSegue, self.get());
        });
        return;
    }
    // ERROR, and any answer that is not a success: the alert must not stay up.
    Constants::logEvent(kSignInFailedEvent);
    ProgressAlert::dismiss(*this);
    showError(kNotRegisteredMessage);
}

void SignInViewController::prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* /*sender*/) {
    if (!std::dynamic_pointer_cast<ConfirmSignInViewController>(segue.destination())) return;
    auto service = confirmSignInService_ ? confirmSignInService_ : ConfirmSignInServiceImpl::sharedInstance();
    auto phone = phoneText();
    service->setCredential(username_.value_or(""), password_.value_or(""), phone ? phone->text() : "");
}
