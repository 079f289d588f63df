/*
 * Turns a picked day into text, stores it in the person held by the shared registration service
 * and has the service check that person again. The field is filled from a date picker built at
 * each start of editing, and verify reads the field's text, not the picker. Rejected input comes
 * back as an exception from validateDOB, while the result of the check arrives through the handle
 * methods, which move to the main queue before touching the screen. The service is fetched in
 * viewWillAppear, so verify does nothing before the first appearance.
 */
#include "signin/VerifyDOBViewController.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "core/User.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "shell/KeyboardDismissal.h"
#include "shell/ScreenControls.h"
#include "signin/FieldError.h"
#include "signin/FormLayout.h"
#include "signin/ProgressAlert.h"
#include "shell/Unreachable.h"

namespace {

constexpr const char* kNextClickEvent = "register_dob_next_click";
constexpr const char* kSuccessfulEvent = "register_dob_successful";
constexpr const char* kFailedEvent = "register_dob_failed";
constexpr const char* kCatchAll = "Catch All";

}  // namespace

std::string VerifyDOBViewController::birthdateText(uikit::UIDatePicker::Date date) {
    // Whole seconds rounded down, so an instant just before midnight stays on its day also before 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    // Half a second before the epoch is -0.5, which floor makes -1, or 23:59:59 on 31 December
    // 1969 in UTC. Cutting towards zero would give 0 and so 1 January 1970.
    const std::time_t instant = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    // This variant fills the caller's own struct instead of a shared static one, so calls on other
    // threads can't change the result. If the instant can't be converted, the text is empty.
    if (!::localtime_r(&instant, &local)) return "";
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 1990 is held as 90, 2, 5 and printed
    // as "1990-03-05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

void VerifyDOBViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    root->setAccessibilityLabel("Date of birth");  // the screen's name (the window is titled after it)
    auto self = sharedAs<VerifyDOBViewController>();

    constexpr const char* kCaption = "Date of Birth";
    dateText_ = FormLayout::addCaption(*root, {20, 120, 335, 20}, kCaption);

    auto field = FormLayout::addField(*root, {20, 144, 335, 40}, self, kCaption);
    field->setPlaceholder("yyyy-mm-dd");
    // The picker must be the field's input view before the keyboard area comes up.
    ScreenControls::connect(*field, uikit::UIControl::editingDidBegin, self,
                            &VerifyDOBViewController::textFieldEditing);
    dateField_ = field;

    // Room for the three lines of the longest message.
    errorLabel_ = FormLayout::addErrorLabel(*root, {20, 188, 335, 64}, FormLayout::Lines::wrapping);

    verifyButton_ = ScreenControls::addSystemButton(*root, {20, 260, 335, 44}, "Next", self,
                                                    &VerifyDOBViewController::verify);
}

void VerifyDOBViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    hideKeyboardWhenTappedAround(*this);
    if (auto field = dateField()) FormLayout::prepareField(*field);
}

void VerifyDOBViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    hideError();
    // Done at each appearance, not once in viewDidLoad, because the phone screen claims the alert
    // delegate's place on the same shared service. After coming back from there, this screen has
    // to claim it again.
    initService();
}

void VerifyDOBViewController::initService() {
    registerService_ = RegisterServiceImpl::sharedInstance();
    registerService_->registerAlert(sharedAs<AlertDelegate>());
    registerService_->registerPreCheckDelegate(sharedAs<RegisterPreCheckDelegate>());
}

// Despite its name, dateText is the caption above the field, not the picked date. The caption and
// the message label are passed together so that both reflect the error.
void VerifyDOBViewController::showError(const std::string& errorText) {
    FieldError::show(dateText(), errorLabel(), errorText);
}

void VerifyDOBViewController::hideError() {
    FieldError::hide(dateText(), errorLabel());
}

void VerifyDOBViewController::textFieldEditing(uikit::ModelObject* /*sender*/) {
    auto field = dateField();
    if (!field) return;
    auto picker = uikit::UIDatePicker::make();
    picker->setDatePickerMode(uikit::UIDatePicker::Mode::date);
    // The handler holds the screen weakly. The screen's view tree owns the field, which holds the
    // picker as its input view, so a strong pointer here would close a cycle and keep them all
    // alive.
    std::weak_ptr<VerifyDOBViewController> weakSelf = sharedAs<VerifyDOBViewController>();
    picker->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            auto screen = weakSelf.lock();
            // The handler receives a plain control, so the cast recovers the picker whose date is
            // needed. If the screen is gone or the cast fails, the event is dropped.
            auto* picked = dynamic_cast<uikit::UIDatePicker*>(&sender);
            if (screen && picked) screen->datePickerValueChanged(*picked);
        },
        uikit::UIControl::valueChanged);
    field->setInputView(picker);
}

void VerifyDOBViewController::datePickerValueChanged(uikit::UIDatePicker& sender) {
    if (auto field = dateField()) field->setText(birthdateText(sender.date()));
}

void VerifyDOBViewController::verify(uikit::ModelObject* /*sender*/) {
    if (!registerService_) return;
    auto user = registerService_->getUser();
    if (!user) {
        // Only the personal-details screen leads here, and it leaves the person with the service.
        std::cerr << "VerifyDOBViewController: no person is being registered\n";
        return;
    }
    auto field = dateField();
    // The date goes straight into the service's person and stays there even if the check refuses
    // it; the next press overwrites it. An absent field counts as empty text.
    user->birthdate = field ? field->text() : "";
    hideError();
    Constants::logEvent(kNextClickEvent);
    try {
        // The service calls showAlert from inside this call, so an exception may arrive with the
        // progress alert already up. That is why each catch branch dismisses it first.
        registerService_->validateDOB(user);
    } catch (QuillmoretError error) {
        ProgressAlert::dismiss(*this);
        if (error == QuillmoretError::InvalidDOBError) {
            showError(kMissingDateMessage);
        } else {
            std::cerr << kCatchAll << '\n';
        }
    } catch (...) {
        ProgressAlert::dismiss(*this);
        std::cerr << kCatchAll << '\n';
    }
}

bool VerifyDOBViewController::textFieldShouldReturn(uikit::UITextField& textField) {
    textField.resignFirstResponder();
    return true;
}

void VerifyDOBViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    FormLayout::showEditing(textField);
    // The strong reference lasts only while the field is being edited. Clearing it at the end
    // leaves ownership with the view tree alone.
    activeField_ = textField.sharedAs<uikit::UITextField>();
}

void VerifyDOBViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    FormLayout::showIdle(textField);
    activeField_.reset();
}

void VerifyDOBViewController::showAlert() {
    ProgressAlert::present(*this, kProgressMessage);
}

void VerifyDOBViewController::handleRegistrationPreCheck() {
    // The block owns a strong pointer, so the screen stays alive until the main queue has run it,
    // even if it has left the display by then.
    dispatch::postToMain([self = sharedAs<VerifyDOBViewController>()] {
        Constants::logEvent(kSuccessfulEvent);
        // The segue is chained to the end of the dismissal so that the two transitions don't
        // overlap.
        ProgressAlert::dismissThenSegue(*self, kVerifyPhoneSegue);
    });
}

void VerifyDOBViewController::handleRegistrationPreCheckError() {
    dispatch::postToMain([self = sharedAs<VerifyDOBViewController>()] {
        Constants::logEvent(kFailedEvent);
        ProgressAlert::dismiss(*self);
        self->showError(kNotAvailableMessage);
    });
}

void VerifyDOBViewController::handleRegistrationPreCheckUnreachable() {
    dispatch::postToMain([self = sharedAs<VerifyDOBViewController>()] {
        // A check without an answer logs the same event as a refusal, so the event alone doesn't
        // tell them apart; only the message on screen does.
        Constants::logEvent(kFailedEvent);
        ProgressAlert::dismiss(*self);
        self->showError(kServiceUnreachableMessage);
    });
}
