#include "signin/VerifyPhoneViewController.h"

#include <iostream>

#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "core/User.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/ConfirmRegisterServiceImpl.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIStoryboardSegue.h"
#include "shell/KeyboardDismissal.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/FieldError.h"
#include "signin/PhoneFormatter.h"
#include "signin/ProgressAlert.h"

namespace {

constexpr const char* kRegisterClickEvent = "register_button_click";
constexpr const char* kPreviousUnconfirmedEvent = "previous_register_unconfirm";
constexpr const char* kUnconfirmedEvent = "register_unconfirm";
constexpr const char* kConfirmedEvent = "register_confirm";
constexpr const char* kRegistrationErrorEvent = "registration_error";
constexpr const char* kCatchAll = "Catch All";

}  // namespace

void VerifyPhoneViewController::loadView() {
    RootViewController::loadView();
    auto root = view();
    std::weak_ptr<VerifyPhoneViewController> weakSelf = sharedAs<VerifyPhoneViewController>();

    auto scroll = uikit::UIScrollView::make(root->bounds());
    auto content = uikit::UIView::make(scroll->bounds());
    scroll->addSubview(content);
    root->addSubview(scroll);
    setScrollView(scroll);
    setContentView(content);

    auto text = uikit::UILabel::make({20, 40, 335, 60});
    text->setNumberOfLines(0);
    text->setText("Enter your mobile number. We will text you a code to confirm it.");
    content->addSubview(text);
    textLabel_ = text;

    auto caption = uikit::UILabel::make({20, 120, 335, 20});
    caption->setText("Mobile Number");
    caption->setTextColor(FieldError::kNormalCaptionColor);
    content->addSubview(caption);
    phoneLabel_ = caption;

    auto field = uikit::UITextField::make({20, 144, 335, 40});
    field->setKeyboardType(uikit::UIKeyboardType::phonePad);
    field->layer()->setBorderWidth(1);
    field->setDelegate(sharedAs<VerifyPhoneViewController>());
    content->addSubview(field);
    phoneText_ = field;

    auto error = uikit::UILabel::make({20, 188, 335, 36});
    error->setTextColor(FieldError::kErrorCaptionColor);
    error->setNumberOfLines(0);
    error->setHidden(true);
    content->addSubview(error);
    errorLabel_ = error;

    auto signUpButton = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    signUpButton->setFrame({20, 240, 335, 44});
    signUpButton->setTitle("Register");
    signUpButton->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            if (auto screen = weakSelf.lock()) screen->signUp(&sender);
        },
        uikit::UIControl::touchUpInside);
    content->addSubview(signUpButton);
    signInButton_ = signUpButton;

    auto contact = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    contact->setFrame({20, 300, 335, 30});
    contact->setTitle("Contact us");
    content->addSubview(contact);
    contactButton_ = contact;
}

void VerifyPhoneViewController::viewDidLoad() {
    // Not the base screen's: its container set-up belongs to the window's root instance only.
    hideKeyboardWhenTappedAround(*this);
    if (auto contact = contactButton()) contact->setHidden(true);
    if (auto field = phoneText()) {
        field->setAutocorrectionType(uikit::UITextAutocorrectionType::no);
        field->layer()->setBorderColor(kIdleBorderColor);
    }
    addReturnTapRecognizer();
}

void VerifyPhoneViewController::viewWillAppear(bool animated) {
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
    RootViewController::viewWillAppear(animated);
    hideError();
    observeKeyboard();
    initService();
}

void VerifyPhoneViewController::initService() {
    registerService_ = RegisterServiceImpl::sharedInstance();
    registerService_->registerAlert(sharedAs<AlertDelegate>());
    registerService_->registerDelegate(sharedAs<RegistrationDelegate>());
    registerService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    confirmRegisterService_ = ConfirmRegisterServiceImpl::sharedInstance();
}

void VerifyPhoneViewController::showError(const std::string& errorText) {
    FieldError::show(phoneLabel(), errorLabel(), errorText);
}

void VerifyPhoneViewController::hideError() {
    FieldError::hide(phoneLabel(), errorLabel());
}

void VerifyPhoneViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    textField.layer()->setBorderColor(kEditingBorderColor);
    setActiveField(textField.sharedAs<uikit::UITextField>());
    if (auto phone = phoneText(); phone && phone->text().empty())
        phone->setText(PhoneFormatter::kCountryPrefix);
}

void VerifyPhoneViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    textField.layer()->setBorderColor(kIdleBorderColor);
    setActiveField(nullptr);
}

bool VerifyPhoneViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                                         const std::string& replacementString) {
    auto phone = phoneText();
    if (!phone || phone.get() != &textField) return true;
    return PhoneFormatter::shouldChangeCharacters(textField, range, replacementString);
}

void VerifyPhoneViewController::signUp(uikit::ModelObject* /*sender*/) {
    if (!registerService_) return;
    auto user = registerService_->getUser();
    if (!user) {
        // Only the personal-details and date-of-birth screens lead here, after a passing check
        // left the person with the service.
        std::cout << "VerifyPhoneViewController: no person is being registered" << std::endl;
        return;
    }
    auto phone = phoneText();
    const std::string number = PhoneFormatter::nationalDigits(phone ? phone->text() : "");
    // The pool user name of a registered person is the national number, without country code.
    user->username = number;
    user->phone = number;
    registerService_->generatePassword(user);
    hideError();
    Constants::logEvent(kRegisterClickEvent);
    try {
        registerService_->validatePhone(user);
    } catch (QuillmoretError error) {
        ProgressAlert::dismiss(*this);
        if (error == QuillmoretError::InvalidPhoneNumberError) {
            showError(kIncompleteMessage);
        } else {
            std::cout << kCatchAll << std::endl;
        }
    } catch (...) {
        ProgressAlert::dismiss(*this);
        std::cout << kCatchAll << std::endl;
    }
}

void VerifyPhoneViewController::showAlert() {
    ProgressAlert::present(*this, kProgressMessage);
}

void VerifyPhoneViewController::goToCodeScreen(const char* event) {
    Constants::logEvent(event);
    std::weak_ptr<VerifyPhoneViewController> weakSelf = sharedAs<VerifyPhoneViewController>();
    ProgressAlert::dismiss(*this, [weakSelf] {
        if (auto self = weakSelf.lock()) self->performSegue(kConfirmRegisterSegue, self.get());
    });
}

void VerifyPhoneViewController::handleAlreadyRegisteredUnConfirmedUser() {
    dispatch::postToMain(
        [self = sharedAs<VerifyPhoneViewController>()] { self->goToCodeScreen(kPreviousUnconfirmedEvent); });
}

void VerifyPhoneViewController::handleUnConfirmedUser() {
    dispatch::postToMain(
        [self = sharedAs<VerifyPhoneViewController>()] { self->goToCodeScreen(kUnconfirmedEvent); });
}

void VerifyPhoneViewController::handleConfirmedUser() {
    dispatch::postToMain([self = sharedAs<VerifyPhoneViewController>()] {
        Constants::logEvent(kConfirmedEvent);
        std::weak_ptr<VerifyPhoneViewController> weakSelf = self;
        ProgressAlert::dismiss(*self, [weakSelf] {
            auto screen = weakSelf.lock();
            if (!screen) return;
            if (auto navigation = screen->navigationController()) navigation->popToRootViewController(true);
        });
    });
}

void VerifyPhoneViewController::handleRegistrationError(const std::string& /*title*/,
                                                        const std::string& message) {
    dispatch::postToMain([self = sharedAs<VerifyPhoneViewController>(), message] {
        Constants::logEvent(kRegistrationErrorEvent);
        ProgressAlert::dismiss(*self);
        self->showError(message);
    });
}

void VerifyPhoneViewController::prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* /*sender*/) {
    auto user = RegisterServiceImpl::sharedInstance()->getUser();
    if (!std::dynamic_pointer_cast<ConfirmRegisterViewController>(segue.destination())) return;
    if (!user || !confirmRegisterService_) return;
    auto phone = phoneText();
    // The code screen shows the number as the person saw it here, formatted.
    confirmRegisterService_->setCredential(user->username.value_or(""), user->password.value_or(""),
                                           phone ? phone->text() : "");
}
