/*
 * Runs the first registration form: it builds four captioned fields with error lines, checks the
 * input through the shared registration service and moves on by segue according to the pre-check's
 * outcome. Next gathers the texts into a User and passes it to validatePII, which throws the set
 * of failed fields or leads to one of the pre-check callbacks. Those callbacks hop to the main
 * queue and take the progress alert down before anything else is shown. The error labels and four
 * layout constraints are shared state that showError and hideError must change in matching pairs.
 */
#include "signin/CreateAccountViewController.h"

#include <iostream>
#include <stdexcept>

#include "core/Constants.h"
#include "core/User.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/KeyboardDismissal.h"
#include "shell/ScreenControls.h"
#include "signin/FieldError.h"
#include "signin/FormLayout.h"
#include "signin/ProgressAlert.h"
#include "shell/Unreachable.h"

namespace {

constexpr const char* kNextClickEvent = "register_next_click";
constexpr const char* kPreCheckSuccessfulEvent = "register_precheck_successful";
constexpr const char* kPreCheckFailedEvent = "register_precheck_failed";
constexpr const char* kCatchAll = "Catch All";

// The four fields carry consecutive tags in form order, so ending one can hand the focus on.
constexpr int kFirstFieldTag = 1;

// A missing label, a label without text and one with an empty text all count as showing nothing.
bool hasText(const std::shared_ptr<uikit::UILabel>& label) {
    if (!label) return false;
    const auto text = label->text();
    return text && !text->empty();
}

// The constraints are weak outlets, so one that is gone arrives as null and is skipped.
void setConstant(const std::shared_ptr<uikit::NSLayoutConstraint>& constraint, double value) {
    if (constraint) constraint->setConstant(value);
}

}  // namespace

void CreateAccountViewController::loadView() {
    RootViewController::loadView();
    view()->setAccessibilityLabel("Create account");  // the screen's name (the window is titled after it)
    auto self = sharedAs<CreateAccountViewController>();
    auto content = addScrollingContent();

    // Holds pointers to the weak outlet members, so one loop can build all four rows and still
    // fill each row's own outlets.
    struct Row {
        const char* caption;
        std::weak_ptr<uikit::UILabel>* label;
        std::weak_ptr<uikit::UITextField>* field;
        std::weak_ptr<uikit::UILabel>* error;
        uikit::UIKeyboardType keyboard;
    };
    const Row rows[] = {
        {"First Name", &firstnameLabel_, &firstnameText_, &firstnameError_,
         uikit::UIKeyboardType::defaultType},
        {"Last Name", &lastnameLabel_, &lastnameText_, &lastnameError_, uikit::UIKeyboardType::defaultType},
        {"Last 4 digits of SSN", &ssnLabel_, &ssnText_, &ssnError_, uikit::UIKeyboardType::numberPad},
        {"Email", &emailLabel_, &emailText_, &emailError_, uikit::UIKeyboardType::emailAddress},
    };
    // Each row leaves room below its field for an error message of two lines.
    constexpr double kRowPitch = 112, kErrorHeight = 42;
    // Rows start at 24, 136, 248 and 360, one pitch of 112 apart; y is 472 when the loop ends.
    double y = 24;
    int tag = kFirstFieldTag;
    for (const auto& row : rows) {
        *row.label = FormLayout::addCaption(*content, {20, y, 335, 20}, row.caption);
        auto field = FormLayout::addField(*content, {20, y + 24, 335, 40}, self, row.caption);
        // Gives the fields tags 1 to 4 in row order. textFieldDidEndEditing relies on them being
        // consecutive, so a new row belongs at its place in the filling order.
        field->setTag(tag++);
        field->setKeyboardType(row.keyboard);
        *row.field = field;
        *row.error = FormLayout::addErrorLabel(*content, {20, y + 68, 335, kErrorHeight}, FormLayout::Lines::wrapping);
        y += kRowPitch;
    }
    // Takes 12 off, leaving 460. Next then starts at 470, exactly where the last error line ends
    // (360 + 68 + 42), and the terms button at 524.
    y -= kRowPitch - 100;  // the buttons follow the last error line

    // The spacings the error lines open; the presenter lays the form out with them.
    auto addGap = [&](std::weak_ptr<uikit::NSLayoutConstraint>& outlet, double constant, const char* name) {
        // The outlet is weak and this local pointer ends with the lambda, so the constraint has to
        // be added to the content view, which keeps it alive.
        auto constraint = uikit::NSLayoutConstraint::make(constant, std::string(name));
        content->addConstraint(constraint);
        outlet = constraint;
    };
    // All four gaps start at their hidden values, in step with error lines that have no text yet;
    // hideError leaves the gap of an empty line alone.
    addGap(errorSSNConstraint_, kNameErrorHidden, "errorSSN");
    addGap(errorEmailTopConstraint_, kSSNErrorHidden, "errorEmailTop");
    addGap(buttonEmailConstraint_, kButtonEmailHidden, "buttonEmail");
    addGap(errorEmailBottomConstraint_, kEmailBottomHidden, "errorEmailBottom");

    createButton_ = ScreenControls::addSystemButton(*content, {20, y + 10, 335, 44}, "Next", self,
                                                    &CreateAccountViewController::nextStepButtonPressed);
    termsButton_ = ScreenControls::addSystemButton(*content, {20, y + 64, 335, 30}, "Terms of Service", self,
                                                   &CreateAccountViewController::termsOfServiceButtonPressed);
}

void CreateAccountViewController::viewDidLoad() {
    // Not the base screen's: its container set-up belongs to the window's root instance only.
    hideKeyboardWhenTappedAround(*this);
    for (const auto& field : {firstnameText(), lastnameText(), ssnText(), emailText()}) {
        if (field) FormLayout::prepareField(*field);
    }
    // Makes the bar visible, without animation, in case it was hidden before this screen was
    // pushed.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    addReturnTapRecognizer();
}

void CreateAccountViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    // Messages from an earlier visit are cleared on each appearance, while the typed texts stay in
    // their fields.
    hideError();
    observeKeyboard();
    initService();
}

void CreateAccountViewController::initService() {
    registerService_ = RegisterServiceImpl::sharedInstance();
    // Coming back from the date-of-birth screen, which took both channels, takes them back.
    registerService_->registerAlert(sharedAs<AlertDelegate>());
    registerService_->registerPreCheckDelegate(sharedAs<RegisterPreCheckDelegate>());
}

void CreateAccountViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    FormLayout::showEditing(textField);
    setActiveField(textField.sharedAs<uikit::UITextField>());
}

void CreateAccountViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
    FormLayout::showIdle(textField);
    // Cleared before the focus moves on, because the next field's textFieldDidBeginEditing sets
    // the active field again; clearing it afterwards would wipe out that new value.
    setActiveField(nullptr);
    auto superview = textField.superview();
    if (!superview) return;
    // Ending the first name (tag 1) focuses the last name (tag 2). After the email (tag 4) the
    // form has no field tagged 5, so the chain stops there.
    if (auto next = superview->viewWithTag(textField.tag() + 1)) next->becomeFirstResponder();
}

bool CreateAccountViewController::shouldChangeCharactersIn(uikit::UITextField& textField,
                                                           uikit::NSRange range,
                                                           const std::string& replacementString) {
    // The field is recognised by identity; the other three take any edit.
    if (&textField != ssnText().get()) return true;
    // Taking characters away never breaks the limit.
    if (replacementString.empty()) return true;
    // The limit holds for the empty field too: a long paste is refused whole rather than cut, so
    // the person sees that it did not fit instead of four digits they may not have meant.
    try {
        // Tests the text as it would be after the edit, not the length of the insertion. With
        // "123" in the field, appending "45" would give "12345" and is refused, while replacing
        // the "23" with "45" gives "145" and is accepted.
        const std::string proposed = uikit::TextUnits::replacing(textField.text(), range, replacementString);
        return uikit::TextUnits::characterCount(proposed) <= kSSNLimit;
    } catch (const std::out_of_range&) {
        // A range that does not fit the current text refuses the edit and leaves the field as it
        // was.
        return false;
    }
}

void CreateAccountViewController::nextStepButtonPressed(uikit::ModelObject* /*sender*/) {
    // A field outlet that is gone yields an empty text, so the User can still be built and
    // validated.
    auto field = [](const std::shared_ptr<uikit::UITextField>& text) { return text ? text->text() : ""; };
    auto user = std::make_shared<User>(field(firstnameText()), field(lastnameText()), field(ssnText()),
                                       field(emailText()));
    // Old messages go before the new check, so a field corrected since the last attempt does not
    // keep its error.
    hideError();
    Constants::logEvent(kNextClickEvent);
    if (!registerService_) return;
    try {
        // Failed fields come back as a thrown RegisterError, inside this call; the pre-check's
        // answer arrives later through the delegate callbacks.
        registerService_->validatePII(user);
    } catch (const RegisterError& errors) {
        // validatePII may already have called showAlert, so the progress alert is taken down on
        // both failure paths.
        ProgressAlert::dismiss(*this);
        showRegisterErrors(errors);
    } catch (...) {
        // Any other exception stops here: it leaves a line on the error stream and no message on
        // the form.
        ProgressAlert::dismiss(*this);
        std::cerr << kCatchAll << '\n';
    }
}

// The value is a set of flags and the tests are independent, so a blank first name and a bad email
// show both messages from one tap.
void CreateAccountViewController::showRegisterErrors(RegisterError errors) {
    if (errors.contains(RegisterError::invalidFirstNameError)) showError(firstnameError(), kFirstNameMessage);
    if (errors.contains(RegisterError::invalidLastNameError)) showError(lastnameError(), kLastNameMessage);
    if (errors.contains(RegisterError::invalidSSNError)) showError(ssnError(), kSSNMessage);
    if (errors.contains(RegisterError::invalidEmailError)) showError(emailError(), kEmailMessage);
}

void CreateAccountViewController::termsOfServiceButtonPressed(uikit::ModelObject* /*sender*/) {
    hideError();
    performSegue(kTermsSegue, this);
}

// Picks the gap and caption by comparing the label with the four outlets. The null test in each
// branch matters: a null label would otherwise equal an outlet that has expired and be taken for
// that field.
void CreateAccountViewController::showError(const std::shared_ptr<uikit::UILabel>& errorType,
                                            const std::string& errorText) {
    std::shared_ptr<uikit::UILabel> caption;
    if (errorType && errorType == firstnameError()) {
        // First and last name share this one constraint, so a message under either of them opens
        // the same gap.
        setConstant(errorSSNConstraint(), kNameErrorShown);
        caption = firstnameLabel();
    } else if (errorType && errorType == lastnameError()) {
        setConstant(errorSSNConstraint(), kNameErrorShown);
        caption = lastnameLabel();
    } else if (errorType && errorType == ssnError()) {
        setConstant(errorEmailTopConstraint(), kSSNErrorShown);
        caption = ssnLabel();
    } else if (errorType && errorType == emailError()) {
        // The two email gaps move in opposite directions by 15: the button gap grows from 15 to 30
        // while the bottom gap shrinks from 19 to 4, so their sum stays 34. Change them together.
        setConstant(buttonEmailConstraint(), kButtonEmailShown);
        setConstant(errorEmailBottomConstraint(), kEmailBottomShown);
        caption = emailLabel();
    } else {
        // For an unknown label no gap opens and the caption stays null, but the text is still
        // handed to FieldError below.
        std::cerr << kCatchAll << '\n';
    }
    FieldError::show(caption, errorType, errorText);
    view()->setNeedsLayout();
}

void CreateAccountViewController::hideError() {
    // Each gap is closed only when its label has text, which is the trace showError leaves. The
    // names' shared gap may be set twice, harmlessly, as both branches write the same value.
    if (auto label = firstnameError(); hasText(label)) {
        setConstant(errorSSNConstraint(), kNameErrorHidden);
        FieldError::hide(firstnameLabel(), label);
    }
    if (auto label = lastnameError(); hasText(label)) {
        setConstant(errorSSNConstraint(), kNameErrorHidden);
        FieldError::hide(lastnameLabel(), label);
    }
    if (auto label = ssnError(); hasText(label)) {
        setConstant(errorEmailTopConstraint(), kSSNErrorHidden);
        FieldError::hide(ssnLabel(), label);
    }
    if (auto label = emailError(); hasText(label)) {
        // Undoes both halves of the email change made in showError; restoring only one would leave
        // the sum of the two gaps off by 15.
        setConstant(buttonEmailConstraint(), kButtonEmailHidden);
        setConstant(errorEmailBottomConstraint(), kEmailBottomHidden);
        FieldError::hide(emailLabel(), label);
    }
    view()->setNeedsLayout();
}

void CreateAccountViewController::showAlert() {
    ProgressAlert::present(*this, kProgressMessage);
}

void CreateAccountViewController::handleRegistrationPreCheck() {
    // The block holds a shared pointer, so the screen stays alive until the main queue has run it,
    // even if it has left the view tree by then.
    dispatch::postToMain([self = sharedAs<CreateAccountViewController>()] {
        Constants::logEvent(kPreCheckSuccessfulEvent);
        self->leaveBy(kVerifyPhoneSegue);
    });
}

void CreateAccountViewController::handleRegistrationPreCheckError() {
    dispatch::postToMain([self = sharedAs<CreateAccountViewController>()] {
        // A refusal and an unanswered check log the same event, so the log alone does not tell
        // them apart; the screen does, since only a refusal performs a segue.
        Constants::logEvent(kPreCheckFailedEvent);
        self->leaveBy(kVerifyDOBSegue);
    });
}

void CreateAccountViewController::handleRegistrationPreCheckUnreachable() {
    dispatch::postToMain([self = sharedAs<CreateAccountViewController>()] {
        Constants::logEvent(kPreCheckFailedEvent);
        // The message waits for the progress alert to go, because UIKit does not present a second
        // controller from a screen that is still presenting one.
        ProgressAlert::dismissThen<CreateAccountViewController>(*self, [](CreateAccountViewController& screen) {
            auto alert = uikit::UIAlertController::make(std::nullopt, kServiceUnreachableMessage);
            alert->addAction(uikit::UIAlertAction::make(kUnreachableDismissTitle, uikit::UIAlertAction::Style::cancel));
            screen.present(alert, true);
        });
    });
}

// Both pre-check segues come through here, so neither starts while the progress alert is still up.
void CreateAccountViewController::leaveBy(const char* segue) {
    ProgressAlert::dismissThenSegue(*this, segue);
}
