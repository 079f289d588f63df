/*
 * Reduces the typed phone number to its digits, stores them in the person held by the shared
 * registration service and starts the sign-up with validatePhone. Rejected input comes back from
 * that call as an exception, while the outcome of the sign-up arrives through the handle methods,
 * which post their work to the main queue. When the outcome leads to the code screen, prepare
 * passes the credentials to the confirmation service during the segue. Both services are fetched
 * in viewWillAppear, which therefore has to run before signUp or prepare can do their work.
 */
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
#include "platform/uikit/UIStoryboardSegue.h"
#include "shell/KeyboardDismissal.h"
#include "shell/ScreenControls.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/FieldError.h"
#include "signin/FormLayout.h"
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
    view()->setAccessibilityLabel("Phone number");  // the screen's name (the window is titled after it)
    auto self = sharedAs<VerifyPhoneViewController>();
    // The controls below are added to this scrolling content, so their frames are measured from
    // its origin and not from the root view's.
    auto content = addScrollingContent();

    auto text = uikit::UILabel::make({20, 40, 335, 60});
    text->setNumberOfLines(0);
    text->setText("Enter your mobile number. We will text you a code to confirm it.");
    content->addSubview(text);
    textLabel_ = text;

    constexpr const char* kCaption = "Mobile Number";
    phoneLabel_ = FormLayout::addCaption(*content, {20, 120, 335, 20}, kCaption);

    auto field = FormLayout::addField(*content, {20, 144, 335, 40}, self, kCaption);
    field->setKeyboardType(uikit::UIKeyboardType::phonePad);
    phoneText_ = field;

    // The message area ends at 188 + 36 = 224, which leaves 16 points before the Register button
    // at 240. A message needing more height would need the controls below it moved as well.
    errorLabel_ = FormLayout::addErrorLabel(*content, {20, 188, 335, 36}, FormLayout::Lines::wrapping);

    signInButton_ = ScreenControls::addSystemButton(*content, {20, 240, 335, 44}, "Register", self,
                                                    &VerifyPhoneViewController::signUp);
    contactButton_ = ScreenControls::addSystemButton(*content, {20, 300, 335, 30}, "Contact us");
}

void VerifyPhoneViewController::viewDidLoad() {
    // Not the base screen's: its container set-up belongs to the window's root instance only.
    hideKeyboardWhenTappedAround(*this);
    if (auto contact = contactButton()) contact->setHidden(true);
    if (auto field = phoneText()) FormLayout::prepareField(*field);
    addReturnTapRecognizer();
}

void VerifyPhoneViewController::viewWillAppear(bool animated) {
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
    // Unlike viewDidLoad, this method does run the base screen's version, so changes to the base
    // appearance code also affect this screen.
    RootViewController::viewWillAppear(animated);
    hideError();
    observeKeyboard();
    initService();
}

// The date-of-birth screen registers itself as alert delegate on the same shared instance. Taking
// the place again at each appearance makes the progress alert open on the screen in front. The
// confirmation service is only kept here, for prepare to use.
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
    FormLayout::showEditing(textField);
    setActiveField(textField.sharedAs<uikit::UITextField>());
    // Only an empty field gets the country prefix, so returning to a half-typed number such as
    // "(555) 12" leaves it as it was.
    if (auto phone = phoneText(); phone && phone->text().empty())
        phone->setText(PhoneFormatter::kCountryPrefix);
}

void VerifyPhoneViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    FormLayout::showIdle(textField);
    setActiveField(nullptr);
}

bool VerifyPhoneViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                                         const std::string& replacementString) {
    auto phone = phoneText();
    // Fields are compared by identity. Returning true lets the text field apply the edit itself,
    // which is also the result when the phone field no longer exists.
    if (!phone || phone.get() != &textField) return true;
    return PhoneFormatter::shouldChangeCharacters(textField, range, replacementString);
}

void VerifyPhoneViewController::signUp(uikit::ModelObject* /*sender*/) {
    // The pointer is empty until the first appearance has run initService, and a press before that
    // is ignored.
    if (!registerService_) return;
    auto user = registerService_->getUser();
    if (!user) {
        // Only the personal-details and date-of-birth screens lead here, after a passing check
        // left the person with the service.
        std::cout << "VerifyPhoneViewController: no person is being registered" << std::endl;
        return;
    }
    auto phone = phoneText();
    // Both "+1 (555) 123-4567" and "(555) 123-4567" become "5551234567". A missing field is
    // treated as empty text. Length isn't checked here; a number the service finds invalid is
    // reported by validatePhone below.
    const std::string number = PhoneFormatter::nationalDigits(phone ? phone->text() : "");
    // The pool user name of a registered person is the national number, without country code.
    user->username = number;
    user->phone = number;
    // The password has to be in place before validatePhone signs the person up, because prepare
    // later reads it back from the same person for the code screen. Moving this after the call
    // could leave the two with different passwords.
    registerService_->generatePassword(user);
    hideError();
    Constants::logEvent(kRegisterClickEvent);
    try {
        // The progress alert is opened from inside this call, so it may be showing when an
        // exception is thrown. Each catch branch takes it down before showing or logging anything.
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

// Shared by the new and the earlier unconfirmed sign-up, which differ only in the event they log.
// The segue started here leads to prepare, where the credentials are handed over.
void VerifyPhoneViewController::goToCodeScreen(const char* event) {
    Constants::logEvent(event);
    ProgressAlert::dismissThenSegue(*this, kConfirmRegisterSegue);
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
        // The pop runs once the alert is down. The callback gets the screen as an argument and
        // captures nothing, so it holds no reference of its own. Without a navigation controller,
        // nothing is popped.
        ProgressAlert::dismissThen<VerifyPhoneViewController>(*self, [](VerifyPhoneViewController& screen) {
            if (auto navigation = screen.navigationController()) navigation->popToRootViewController(true);
        });
    });
}

void VerifyPhoneViewController::handleRegistrationError(const std::string& /*title*/,
                                                        const std::string& message) {
    // The message is captured by value because the caller's string may be gone by the time the
    // main queue runs the block. The title is dropped, since the form has a single error label to
    // fill.
    dispatch::postToMain([self = sharedAs<VerifyPhoneViewController>(), message] {
        Constants::logEvent(kRegistrationErrorEvent);
        ProgressAlert::dismiss(*self);
        self->showError(message);
    });
}

void VerifyPhoneViewController::prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* /*sender*/) {
    auto user = RegisterServiceImpl::sharedInstance()->getUser();
    // The destination's type decides, not the segue's identifier, so a segue to another kind of
    // screen passes without touching the confirmation service.
    if (!std::dynamic_pointer_cast<ConfirmRegisterViewController>(segue.destination())) return;
    // Without a person or a confirmation service no credentials are set, but the segue itself
    // isn't stopped, because prepare has no way to refuse it.
    if (!user || !confirmRegisterService_) return;
    // The user name is passed as bare digits, such as "5551234567", while the last argument keeps
    // the field's own form, such as "+1 (555) 123-4567". An unset user name or password, or a
    // missing field, is passed as an empty string.
    auto phone = phoneText();
    // The code screen shows the number as the person saw it here, formatted.
    confirmRegisterService_->setCredential(user->username.value_or(""), user->password.value_or(""),
                                           phone ? phone->text() : "");
}
