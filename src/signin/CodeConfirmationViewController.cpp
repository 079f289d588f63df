/*
 * Runs the code screen from typing to routing. A filled last box or the Confirm button leads to
 * confirmEnteredCode(), which marks a request as under way and sends the code. The answer is
 * posted to the main queue, where confirmOutcome() starts the login, loginOutcome() stores the
 * user name and asks for the mobile state, and handleMobileState() opens the next screen. Each
 * step starts only after the one before succeeded, and failures meet in fail(), apart from a
 * failed routing, which is reported in place. initService() must have run before these steps, as
 * they use the services it binds.
 */
#include "signin/CodeConfirmationViewController.h"

#include <iostream>
#include <utility>

#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/AppDelegate.h"
#include "shell/KeyboardDismissal.h"
#include "shell/MobileStateServiceImpl.h"
#include "shell/ScreenControls.h"
#include "signin/FieldError.h"
#include "signin/FormLayout.h"
#include "signin/ProgressAlert.h"
#include "shell/Unreachable.h"

namespace {

// "login" is logged once the code is confirmed, before the login starts; "user_authenticated"
// follows only when the login's answer is a success.
constexpr const char* kLoginEvent = "login";
constexpr const char* kResendSuccessEvent = "resend_code_success";
constexpr const char* kResendFailedEvent = "resend_code_failed";
constexpr const char* kAuthenticatedEvent = "user_authenticated";
constexpr const char* kLoginFailedEvent = "confirm_login_failed";
constexpr const char* kCompletedLogin = "completed login";
constexpr const char* kCatchAll = "Catch All";

// A missing response gives no status. An empty optional never equals SUCCESS, so the outcome
// methods treat it as a failure.
std::optional<Status> statusOf(const std::shared_ptr<RegisterResponse>& response) {
    return response ? response->status : std::nullopt;
}

// A missing response does not count as an outage, so it leads to the step's own failure message.
bool unreachedIn(const std::shared_ptr<RegisterResponse>& response) {
    return response && response->unreached;
}

}  // namespace

// The road is copied, but its texts are plain pointers, so the strings they point to must outlive
// the screen.
CodeConfirmationViewController::CodeConfirmationViewController(const Road& road)
    : road_(road), codeBoxes_(road.focusMarkerColor) {}

void CodeConfirmationViewController::loadView() {
    RootViewController::loadView();
    view()->setAccessibilityLabel("Enter code");  // the screen's name (the window is titled after it)
    auto self = sharedAs<CodeConfirmationViewController>();
    auto content = addScrollingContent();

    auto header = uikit::UILabel::make({24, 32, 327, 48});
    header->setNumberOfLines(0);
    content->addSubview(header);
    headerLabel_ = header;

    codeLabel_ = FormLayout::addCaption(*content, {24, 96, 327, 20}, "Verification code");

    codeBoxes_.build(content, {24, 124, 327, 50}, kFirstBoxTag, sharedAs<uikit::UITextFieldDelegate>());

    // Two lines of message (the outage's takes two) with room below them for the focus ring that
    // the window draws a few points outside Confirm.
    errorLabel_ = FormLayout::addErrorLabel(*content, {24, 180, 327, 46}, FormLayout::Lines::wrapping);

    // The error label ends at 180 + 46 = 226, which leaves 8 points before this button at 234.
    // Moving either one changes the room for the focus ring.
    confirmButton_ = ScreenControls::addSystemButton(*content, {24, 234, 327, 44}, "Confirm", self,
                                                     &CodeConfirmationViewController::confirmAction);
    resendButton_ = ScreenControls::addSystemButton(*content, {24, 290, 327, 32}, "Send a new code", self,
                                                    &CodeConfirmationViewController::resend);
}

void CodeConfirmationViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    hideKeyboardWhenTappedAround(*this);
    codeBoxes_.turnOffAutocorrection();
    if (auto first = firstDigit()) first->becomeFirstResponder();
    addReturnTapRecognizer();
}

void CodeConfirmationViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
    hideError();
    observeKeyboard();
    // Has to come before the lines below: bindRouting() sets userHomeService_, which is
    // dereferenced here without a null check.
    initService();
    if (auto header = headerLabel()) header->setText(kHeaderPrefix + phoneShown());
    // An unknown sign-out state counts as not signed out, so the screen stays.
    if (userHomeService_->didSignOut().value_or(false)) leaveAfterSignOut();
}

// Called again on each appearance, which makes this screen the one registered with the shared
// mobile-state service. `login` must not be null, since it is used at once.
void CodeConfirmationViewController::bindRouting(std::shared_ptr<LoginService> login) {
    loginService_ = std::move(login);
    loginService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    mobileStateService_ = MobileStateServiceImpl::sharedInstance();
    mobileStateService_->registerDelegate(sharedAs<MobileStateDelegate>());
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
}

void CodeConfirmationViewController::showError(const std::string& errorText) {
    FieldError::show(codeLabel(), errorLabel(), errorText);
}

void CodeConfirmationViewController::hideError() {
    FieldError::hide(codeLabel(), errorLabel());
}

void CodeConfirmationViewController::showAlert() {
    ProgressAlert::present(*this, road_.progressMessage);
}

// The flag has no lock, so this belongs on the main thread, where the posted outcomes also clear
// it.
bool CodeConfirmationViewController::beginRequest() {
    if (requestInFlight_) return false;
    requestInFlight_ = true;
    return true;
}

// The mark is cleared first, so a new attempt is possible from here on. The message is set without
// waiting for the alert to go, while the focus waits for the dismissal to finish. The callback
// holds the screen weakly, so a pending dismissal does not keep it alive.
void CodeConfirmationViewController::fail(const std::string& message, bool unreached) {
    requestInFlight_ = false;
    std::weak_ptr<CodeConfirmationViewController> weakSelf = sharedAs<CodeConfirmationViewController>();
    ProgressAlert::dismiss(*this, [weakSelf] {
        if (auto self = weakSelf.lock()) self->focusFirstBox();
    });
    // With `unreached`, the caller's message is dropped in favour of the outage text.
    if (unreached) {
        FieldError::show(codeLabel(), errorLabel(), kServiceUnreachableMessage, FieldError::Cause::outage);
    } else {
        showError(message);
    }
}

void CodeConfirmationViewController::focusFirstBox() {
    auto first = firstDigit();
    if (!first) return;
    first->becomeFirstResponder();
    // A keyboard's focus left on a button (Confirm, "Send a new code") comes back with the editing.
    uikit::UIFocus::layoutChanged(first);
}

void CodeConfirmationViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    codeBoxes_.showFocus(*view(), textField);
    setActiveField(textField.sharedAs<uikit::UITextField>());
}

void CodeConfirmationViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    codeBoxes_.showRest(*view(), textField);
    setActiveField(nullptr);
}

bool CodeConfirmationViewController::shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange,
                                                              const std::string& replacementString) {
    // change() has already put the last character into its box when it reports completed, so the
    // confirm action reads the whole code.
    if (codeBoxes_.change(textField, replacementString) == CodeBoxes::Entry::completed)
        confirmAction(nullptr);
    // Answering true would have the field apply the same edit a second time, on top of the text
    // change() has set.
    return false;
}

void CodeConfirmationViewController::confirmEnteredCode() {
    // The sixth digit confirms at once; a click on Confirm meanwhile must not send the code again.
    if (requestInFlight_) return;
    code_ = codeBoxes_.code();
    hideError();
    // Only a wholly empty row is stopped here. Three filled boxes give a three-character code,
    // which is sent for the pool to judge.
    if (code_->empty()) {
        showError(kInvalidCodeMessage);
        return;
    }
    // Marked only after the empty check: that path returns without a request, so a mark set
    // earlier would never be cleared and would block later attempts.
    beginRequest();
    if (!loginService_) initService();
    Constants::logEvent(road_.confirmClickEvent);
    sendCode(*code_);
}

// Status and outage flag are copied out before posting, so the block does not depend on the
// response object. The strong `self` keeps the screen alive until the block has run.
void CodeConfirmationViewController::handleConfirmOnMain(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<CodeConfirmationViewController>(), status = statusOf(response),
                          unreached = unreachedIn(response)] {
        self->confirmOutcome(status, unreached);
    });
}

void CodeConfirmationViewController::handleResendOnMain(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<CodeConfirmationViewController>(), status = statusOf(response),
                          unreached = unreachedIn(response)] {
        self->resendOutcome(status, unreached);
    });
}

// Reached after startLogin(), while the mark from the confirm request is still set, so no resend
// or second confirm can slip in between.
void CodeConfirmationViewController::handleLoginComplete(std::shared_ptr<RegisterResponse> response) {
    dispatch::postToMain([self = sharedAs<CodeConfirmationViewController>(), status = statusOf(response),
                          unreached = unreachedIn(response)] {
        self->loginOutcome(status, unreached);
    });
}

// On success neither the alert nor the request mark is touched: both carry over into the login
// that starts here.
void CodeConfirmationViewController::confirmOutcome(std::optional<Status> status, bool unreached) {
    if (status != Status::SUCCESS) {
        // A refused code, or an answer that is no success: either way the alert comes down.
        Constants::logEvent(road_.confirmFailedEvent);
        fail(road_.confirmFailedMessage, unreached);
        return;
    }
    Constants::logEvent(road_.confirmSuccessEvent);
    Constants::logEvent(kLoginEvent);
    // Returning normally means only that the login was started; its result comes through
    // handleLoginComplete(). Errors thrown while starting it are handled here, as no answer would
    // follow to take the alert down.
    try {
        startLogin();
        std::cout << kCompletedLogin << std::endl;
    } catch (QuillmoretError error) {
        // Rejected login input is shown as an invalid code, while other errors give the general
        // login message.
        if (error == QuillmoretError::LoginInputValidationError) {
            fail(kInvalidCodeMessage);
        } else {
            std::cout << kCatchAll << std::endl;
            fail(kLoginFailedMessage);
        }
    } catch (...) {
        // Catches whatever else is thrown, so that nothing leaves the main-queue block with the
        // alert still up and the request still marked.
        std::cout << kCatchAll << std::endl;
        fail(kLoginFailedMessage);
    }
}

void CodeConfirmationViewController::resendOutcome(std::optional<Status> status, bool unreached) {
    if (status == Status::SUCCESS) {
        Constants::logEvent(kResendSuccessEvent);
        // Going through fail() also clears the request mark, takes the alert down and returns the
        // focus to the first box, ready for the new code.
        fail(kCodeResentMessage);  // the notice uses the error line, as a failure would
        return;
    }
    Constants::logEvent(kResendFailedEvent);
    fail(kResendFailedMessage, unreached);
}

void CodeConfirmationViewController::loginOutcome(std::optional<Status> status, bool unreached) {
    if (status != Status::SUCCESS) {
        Constants::logEvent(kLoginFailedEvent);
        fail(kLoginFailedMessage, unreached);
        return;
    }
    Constants::logEvent(kAuthenticatedEvent);
    // Stored before the token is checked, so the name remains in the defaults even when the
    // missing token ends the login below.
    foundation::UserDefaults::standard()->set(kUsernameKey,
                                              AWSCognitoHandler::sharedInstance()->getUserName());
    // Missing values become empty strings. An empty token stops the routing, but an empty fetch
    // state is passed on as it is.
    const auto token = userHomeService_->getIDToken().value_or("");
    const auto fetchState = userHomeService_->getFetchState().value_or("");
    if (token.empty()) {
        // No session token to route with: a cached mobile state would send the user on unsigned.
        fail(kLoginFailedMessage);
        return;
    }
    // The request stays marked and the alert stays up until handleMobileState() is called.
    mobileStateService_->fetchSurveyStatus(token, fetchState);
}

void CodeConfirmationViewController::handleMobileState() {
    // The routing runs as the dismissal's follow-up, so the next screen is not shown while the
    // alert is still in front of this one.
    ProgressAlert::dismissThen<CodeConfirmationViewController>(*this, [](CodeConfirmationViewController& self) {
        auto app = AppDelegate::shared();
        auto root = app ? app->rootViewController() : nullptr;
        const auto destination =
            self.mobileStateService_ ? self.mobileStateService_->getNavigationController() : std::string();
        // Cleared before routing, so that the person can confirm or resend again if the next
        // screen cannot be shown.
        self.requestInFlight_ = false;
        // A missing application delegate, a missing root and a refused destination all end here.
        // The alert is already gone, so the error and the focus are set directly instead of
        // through fail().
        if (!root || !root->showViewController(destination)) {
            self.showError(kLoginFailedMessage);
            self.focusFirstBox();
        }
    });
}
