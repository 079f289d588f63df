/*
 * Runs the phone number form that starts a sign-in. loadView builds the views, and each
 * viewWillAppear puts Back in the navigation bar and reconnects the shared services. signIn
 * derives the user name, stores it with a new password and starts the request. The answer comes
 * through handleSignInResponse, which moves to the main queue, where signInOutcome starts the
 * segue or shows an error. On the way to the code screen, prepare hands over the stored
 * credentials.
 */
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
#include "platform/uikit/UIStoryboardSegue.h"
#include "shell/AppDelegate.h"
#include "shell/KeyboardDismissal.h"
#include "shell/ScreenControls.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/FieldError.h"
#include "signin/FormLayout.h"
#include "signin/PhoneFormatter.h"
#include "signin/ProgressAlert.h"
#include "shell/Unreachable.h"

namespace {

constexpr const char* kSignInClickEvent = "sign_in_click";
constexpr const char* kSignInFailedEvent = "sign_in_failed";
constexpr const char* kSignInSuccessEvent = "sign_in_success";
constexpr const char* kCatchAll = "Catch All";

}  // namespace

void SignInViewController::loadView() {
    RootViewController::loadView();
    view()->setAccessibilityLabel("Sign in");  // the screen's name (the window is titled after it)
    auto self = sharedAs<SignInViewController>();
    auto content = addScrollingContent();

    backBarButton_ = ScreenControls::addSystemButton(*content, {8, 6, 60, 32}, "Back", self, &SignInViewController::back);
    // The button was added to the content only to be created and wired; viewWillAppear puts it in
    // the navigation bar. Until then backBarButton_ keeps it alive, as the weak backButton_ alone
    // would not.
    backBarButton_->removeFromSuperview();
    backButton_ = backBarButton_;

    auto text = uikit::UILabel::make({24, 56, 327, 64});
    text->setNumberOfLines(0);
    text->setText("Sign in with the mobile number you registered with. We will text you a code.");
    content->addSubview(text);
    textLabel_ = text;

    constexpr const char* kCaption = "Mobile number";
    phoneLabel_ = FormLayout::addCaption(*content, {24, 136, 327, 20}, kCaption);

    auto phone = FormLayout::addField(*content, {24, 160, 327, 44}, self, kCaption);
    phone->setKeyboardType(uikit::UIKeyboardType::phonePad);
    phone->setPlaceholder("+1 (555) 555-5555");
    phone->layer()->setCornerRadius(4);
    phoneText_ = phone;

    // The frame ends at 208 + 42 = 250, above the Sign In button at 256, so the error line does
    // not overlap it.
    errorLabel_ = FormLayout::addErrorLabel(*content, {24, 208, 327, 42}, FormLayout::Lines::wrapping);

    signInButton_ = ScreenControls::addSystemButton(*content, {24, 256, 327, 44}, "Sign In", self,
                                                    &SignInViewController::signIn);
    contactButton_ = ScreenControls::addSystemButton(*content, {24, 316, 327, 32}, "Contact us");
}

void SignInViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    hideKeyboardWhenTappedAround(*this);
    if (auto contact = contactButton()) contact->setHidden(true);
    if (auto phone = phoneText()) FormLayout::prepareField(*phone);
    addReturnTapRecognizer();
}

void SignInViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        // A screen can appear again without having disappeared, so the button is added only if it
        // is not already in this bar.
        if (backBarButton_ && backBarButton_->superview() != navigation->navigationBar())
            navigation->navigationBar()->addSubview(backBarButton_);
    }
    hideError();
    observeKeyboard();
    initService();
}

void SignInViewController::viewDidDisappear(bool animated) {
    RootViewController::viewDidDisappear(animated);
    // The bar belongs to whichever screen is on top now.
    if (backBarButton_) backBarButton_->removeFromSuperview();
}

// The services are shared instances, so the screen registers itself again on each appearance to
// receive the callbacks. signIn also calls this when no service has been set yet.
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
    FormLayout::showEditing(textField);
    setActiveField(textField.sharedAs<uikit::UITextField>());
    // The prefix counts as the country code when the formatter rebuilds the text: typing 5 after
    // "+1 " gives the digits 1 and 5, shown as "+1 5".
    if (auto phone = phoneText(); phone && phone->text().empty())
        phone->setText(PhoneFormatter::kCountryPrefix);
}

void SignInViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    FormLayout::showIdle(textField);
    setActiveField(nullptr);
}

bool SignInViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                                    const std::string& replacementString) {
    auto phone = phoneText();
    if (!phone || phone.get() != &textField) return true;
    return PhoneFormatter::shouldChangeCharacters(textField, range, replacementString);
}

void SignInViewController::signIn(uikit::ModelObject* /*sender*/) {
    if (signInInFlight_) return;
    auto phone = phoneText();
    const std::string text = phone ? phone->text() : std::string();
    if (text.empty()) {
        showError(kBlankMessage);
        return;
    }
    if (!signInService_) initService();
    // "+1 (555) 123-4567" becomes "5551234567". The digit count is not checked here: "+1 " alone
    // passes the blank test and gives an empty name. The incomplete message appears only when the
    // service throws its input validation error.
    username_ = PhoneFormatter::nationalDigits(text);
    // The password is not passed to initiateSignIn; it is kept with the user name until prepare
    // hands both over.
    password_ = signInService_->generatePassword();
    hideError();
    Constants::logEvent(kSignInClickEvent);
    signInInFlight_ = true;
    try {
        signInService_->initiateSignIn(*username_);
    } catch (QuillmoretError error) {
        // A call that threw may never be answered, so the flag is lowered here. Left set, it would
        // make every later tap return at the top of signIn.
        signInInFlight_ = false;
        if (error == QuillmoretError::SignInInputValidationError) {
            showError(kIncompleteMessage);
        } else {
            std::cout << kCatchAll << std::endl;
            ProgressAlert::dismiss(*this);
        }
    } catch (...) {
        signInInFlight_ = false;
        // Whatever went wrong, an alert the service may have put up must not stay.
        std::cout << kCatchAll << std::endl;
        ProgressAlert::dismiss(*this);
    }
}

void SignInViewController::back() {
    auto app = AppDelegate::shared();
    // Without an app delegate or a root controller, Back does nothing.
    if (auto root = app ? app->rootViewController() : nullptr) root->showWelcomeViewController();
}

bool SignInViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(backButton());
}

void SignInViewController::handleSignInResponse(std::shared_ptr<RegisterResponse> response) {
    // The closure holds the screen strongly, so it is still alive when the main queue gets to it.
    // A null response is replaced by one built from three empty optionals, which gives
    // signInOutcome an object to read in either case.
    dispatch::postToMain([self = sharedAs<SignInViewController>(), response = std::move(response)] {
        self->signInOutcome(response ? *response
                                     : RegisterResponse(std::nullopt, std::nullopt, std::nullopt));
    });
}

void SignInViewController::signInOutcome(const RegisterResponse& response) {
    // Lowered before the branches, so the form accepts another attempt whatever the outcome was.
    signInInFlight_ = false;
    if (response.status == Status::SUCCESS) {
        Constants::logEvent(kSignInSuccessEvent);
        ProgressAlert::dismissThenSegue(*this, kConfirmSignInSegue);
        return;
    }
    // ERROR, and any answer that is not a success: the alert must not stay up. Only the pool's
    // answer can say the number is not registered; no answer at all says nothing of the number.
    Constants::logEvent(kSignInFailedEvent);
    ProgressAlert::dismiss(*this);
    // This changes only labels on the screen itself, so unlike the segue above it need not wait
    // for the alert to go.
    showError(response.unreached ? kServiceUnreachableMessage : kNotRegisteredMessage);
}

void SignInViewController::prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* /*sender*/) {
    // UIKit calls prepare before the destination appears, so the credentials are set by the time
    // the code screen shows. Segues to other screens hand over nothing.
    if (!std::dynamic_pointer_cast<ConfirmSignInViewController>(segue.destination())) return;
    // Falls back to the shared instance if initService has not run. Values still absent are passed
    // as empty strings.
    auto service = confirmSignInService_ ? confirmSignInService_ : ConfirmSignInServiceImpl::sharedInstance();
    auto phone = phoneText();
    service->setCredential(username_.value_or(""), password_.value_or(""), phone ? phone->text() : "");
}
