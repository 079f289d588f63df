/*
 * Runs a paged amount editor over questions held by the budget service. Each appearance registers
 * the screen with the service, puts the cursor back to 0 and draws that question; the Next button
 * and the swipe then move the cursor and redraw. Edits to the amount pass through one filter,
 * which either lets the field apply them or writes the resulting text itself. On the last page the
 * answers are submitted, and the service's reply returns through the delegate methods, which take
 * the alert down, show a toast and unwind the navigation stack.
 */
#include "snapshot/BudgetCheckupViewController.h"

#include <unicode/utf8.h>

#include <charconv>
#include <iostream>
#include <utility>

#include "core/Constants.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/HTMLTextImport.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "shell/ScreenControls.h"
#include "snapshot/AlertDismissal.h"
#include "snapshot/BudgetAmount.h"
#include "snapshot/BudgetServiceImpl.h"

namespace {

constexpr const char* kNextPressedEvent = "budget_next_pressed";
constexpr const char* kNextQuestionEvent = "get_next_question";
constexpr const char* kCompletedEvent = "budget_completed";
constexpr const char* kButtonPressedEvent = "button_pressed";
constexpr const char* kBackPressedEvent = "budget_back_pressed";
constexpr const char* kDismissedEvent = "budget_dismissed";
constexpr const char* kPreviousQuestionEvent = "get_previous_question";
constexpr const char* kSubmissionSuccessfulEvent = "budget_submission_successful";
constexpr const char* kSubmissionFailedEvent = "budget_submission_failed";
constexpr const char* kLastQuestionEvent = "last_question";

// A size with at least one fractional digit: 9 is written 9.0, 12.5 stays 12.5.
std::string decimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Exponent forms such as 1e+30 are left alone, since ".0" after the exponent would not be a
    // number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// U8_NEXT moves `i` past each sequence and makes `c` negative for a malformed one, so the first
// bad sequence ends the scan. Empty text is valid.
bool isValidUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

// The fragment goes in as markup, not as escaped text, so its own strong and b elements take the
// darker, heavier style.
std::string BudgetCheckupViewController::htmlDocument(const std::string& fragment, double size) {
    return "<html><body><style>body {" + std::string("font-size: ") + decimal(size) + "pt;" +
           "color: #555555;" +
           "font-family: '-apple-system'; } strong { color: #333333; font-weight: 600; } b { color: #333333; "
           "font-weight: 600; } </style> " +
           fragment + "</body></html>";
}

uikit::NSAttributedString BudgetCheckupViewController::htmlAttributed(const std::string& fragment,
                                                                      double size) {
    const std::string document = htmlDocument(fragment, size);
    // Malformed text never reaches the importer. The empty result has length 0, which
    // displayQuestion treats as a question without a description, just as it does after an import
    // error.
    if (!isValidUTF8(document)) return {};
    try {
        return uikit::HTMLTextImport::attributedString(document);
    } catch (const uikit::HTMLTextImport::Error& error) {
        std::cout << "error: "
                  << " " << error.what() << std::endl;
        return {};
    }
}

// Builds the view tree in code. The outlets are weak, so each view is added to its parent while
// the local pointer still holds it; a view left out of the tree would be gone when this method
// returns.
void BudgetCheckupViewController::loadView() {
    RootViewController::loadView();
    view()->setAccessibilityLabel("Financial Snapshot");  // the screen's name (the window is titled after it)
    auto self = sharedAs<BudgetCheckupViewController>();
    view()->setBackgroundColor(uikit::UIColor::fromWhite(0.96));
    auto content = addScrollingContent();

    auto navigation = uikit::UIView::make({0, 0, 375, 88});
    content->addSubview(navigation);
    navigationView_ = navigation;
    auto back = ScreenControls::addSystemButton(*navigation, {8, 44, 60, 32}, "Back", self,
                                                &BudgetCheckupViewController::backButtonPressed);
    // The tinted title would not read on the gradient: it stands on a white backing of its own.
    back->setBackgroundColor(uikit::UIColor::white());
    back->layer()->setCornerRadius(8);
    backButton_ = back;

    auto panel = uikit::UIView::make({16, 108, 343, 440});
    panel->setBackgroundColor(uikit::UIColor::white());
    panel->layer()->setCornerRadius(8);
    content->addSubview(panel);
    displayView_ = panel;

    auto name = uikit::UILabel::make({16, 16, 311, 32});
    name->setTextAlignment(uikit::NSTextAlignment::center);
    name->setFont(uikit::UIFont::boldSystemFont(20));
    panel->addSubview(name);
    nameLabel_ = name;

    auto value = uikit::UITextField::make({16, 60, 311, 48});
    value->setTextAlignment(uikit::NSTextAlignment::center);
    value->setFont(uikit::UIFont::systemFont(32));
    value->setTextColor(kAmountColor);
    value->setKeyboardType(uikit::UIKeyboardType::numberPad);
    // Makes shouldChangeCharactersIn the gate for the person's edits. Text set from code is not
    // filtered, so code that writes to the field must supply a well-formed amount itself.
    value->setDelegate(self);
    panel->addSubview(value);
    valueField_ = value;

    auto description = uikit::UITextView::make({16, 120, 311, 220});
    description->setEditable(false);
    panel->addSubview(description);
    descriptionView_ = description;

    auto page = uikit::UILabel::make({16, 348, 311, 20});
    page->setTextAlignment(uikit::NSTextAlignment::center);
    panel->addSubview(page);
    pageLabel_ = page;

    nextButton_ = ScreenControls::addSystemButton(*panel, {16, 380, 311, 44}, kNextTitle, self,
                                                  &BudgetCheckupViewController::nextButtonPressed);
}

void BudgetCheckupViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    // The recognisers hold this screen weakly as their target, so the raw pointer is only used
    // while the screen lives.
    view()->addGestureRecognizer(uikit::UISwipeGestureRecognizer::make(
        weak_from_this(), [this](uikit::UIGestureRecognizer& gesture) { dismiss(gesture); }));
    // The field shows "$0" before it takes the focus, so the first digit typed already has the
    // placeholder to replace.
    makePrefix();
    if (auto field = valueField()) field->becomeFirstResponder();
    addReturnTapRecognizer();
}

void BudgetCheckupViewController::viewDidLayoutSubviews() {
    if (auto navigation = navigationView()) {
        // One gradient, kept in step with the area's size, however often layout runs.
        if (!gradientLayer_) {
            gradientLayer_ = uikit::CAGradientLayer::make();
            // Position 0 puts the gradient beneath the layer of the Back button, which loadView
            // has already added; on top it would cover the button.
            navigation->layer()->insertSublayer(gradientLayer_, 0);
        }
        // A sublayer's frame is measured in its parent's own coordinates, hence the bounds and not
        // the view's frame.
        gradientLayer_->setFrame(navigation->bounds());
        gradientLayer_->setColors({kGradientTopColor, kGradientBottomColor});
    }
    if (auto panel = displayView()) {
        auto layer = panel->layer();
        layer->setShadowColor(uikit::UIColor::black());
        layer->setShadowOpacity(kPanelShadowOpacity);
        layer->setShadowOffset(kPanelShadowOffset);
        layer->setShadowRadius(kPanelShadowRadius);
        // The shadow falls outside the panel's bounds, so clipping to them would cut it off.
        layer->setMasksToBounds(false);
    }
}

// The order matters: the service must be in place before the count and the question are read from
// it, and the cursor and count must be set before displayQuestion derives the page label and
// button title from them. Without a service the count stays empty and the page is not filled.
void BudgetCheckupViewController::viewWillAppear(bool /*animated*/) {
    uikit::UIApplication::shared()->setStatusBarStyle(uikit::UIStatusBarStyle::lightContent);
    observeKeyboard();
    initService();
    index_ = 0;
    count_ = budgetService_ ? std::optional<std::int64_t>(budgetService_->getCount()) : std::nullopt;
    if (budgetService_) displayQuestion(budgetService_->getQuestion(*index_));
}

void BudgetCheckupViewController::viewWillDisappear(bool animated) {
    RootViewController::viewWillDisappear(animated);
    uikit::UIApplication::shared()->setStatusBarStyle(uikit::UIStatusBarStyle::defaultStyle);
}

// Alert messages and submission outcomes come through two separate registrations, and both must
// name this screen for it to show progress as well as results.
void BudgetCheckupViewController::initService() {
    auto self = sharedAs<BudgetCheckupViewController>();
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
    budgetService_ = BudgetServiceImpl::sharedInstance();
    if (budgetService_) budgetService_->registerAlert(self);
    if (budgetService_) budgetService_->registerDelegate(self);
}

// Moves the cursor before drawing, because displayQuestion takes the page number and the button
// title from `index_`, not from the question. The index goes to the service unchecked.
void BudgetCheckupViewController::showQuestion(std::int64_t index) {
    index_ = index;
    if (budgetService_) displayQuestion(budgetService_->getQuestion(index));
}

// The cursor decides between the two meanings of the swipe: at index 2 it shows index 1, and at
// index 0 it pops the screen. An unset cursor counts as 0.
void BudgetCheckupViewController::dismiss(uikit::UIGestureRecognizer& /*fromGesture*/) {
    const auto index = index_.value_or(0);
    if (index == 0) {
        Constants::logEvent(kDismissedEvent);
        if (auto navigation = navigationController()) navigation->popViewController(true);
        return;
    }
    // What was typed on the page being left is not stored: only Next stores.
    Constants::logEvent(kPreviousQuestionEvent);
    showQuestion(index - 1);
}

void BudgetCheckupViewController::backButtonPressed(uikit::ModelObject* /*sender*/) {
    Constants::logEvent(kBackPressedEvent);
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

bool BudgetCheckupViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(backButton());
}

// The amount is stored before the branch, so a submission from the last page includes what was
// just typed there. A field without digits stores 0, not an absent value.
void BudgetCheckupViewController::nextButtonPressed(uikit::ModelObject* /*sender*/) {
    Constants::logEvent(kNextPressedEvent);
    auto field = valueField();
    const auto amount = BudgetAmount::read(field ? field->text() : std::string());
    const auto index = index_.value_or(0);
    if (budgetService_) budgetService_->setQuestion(index, amount);
    // The cursor counts from 0: with 5 questions, index 4 is the last page.
    if (index == count_.value_or(0) - 1) {
        Constants::logEvent(kCompletedEvent);
        std::optional<std::string> token;
        if (userHomeService_) token = userHomeService_->getIDToken();
        if (userHomeService_ && token) {
            if (field) field->resignFirstResponder();
            // Only starts the submission. The screen stays where it is until
            // handleBudgetSubmission or handleBudgetSubmissionError brings the outcome.
            if (budgetService_) budgetService_->submit(token);
        }
    } else {
        Constants::logEvent(kNextQuestionEvent);
        showQuestion(index + 1);
        // The next amount is typed where the last one was: the keyboard's focus goes back to it.
        uikit::UIFocus::layoutChanged(field);
    }
    Constants::logEvent(kButtonPressedEvent);
}

void BudgetCheckupViewController::textFieldDidBeginEditing(uikit::UITextField& textField) {
    // A new editing session forgets an earlier decimal point, so digits typed at the end join the
    // dollars again.
    dollarsBeforeCents_.reset();
    setActiveField(textField.sharedAs<uikit::UITextField>());
}

void BudgetCheckupViewController::textFieldDidEndEditing(uikit::UITextField& /*textField*/) {
    setActiveField(nullptr);
}

// Returning true lets the field apply the edit as it stands. False means either that the edit is
// refused or that this method has already written the resulting text, so an edit must not be both
// written here and allowed. The edit is first worked out in full as `proposed` and checked, and
// only then applied.
bool BudgetCheckupViewController::shouldChangeCharactersIn(uikit::UITextField& textField,
                                                           uikit::NSRange range,
                                                           const std::string& replacementString) {
    textField.setTypingAttributes(uikit::NSAttributes{{uikit::NSForegroundColorAttributeName, kAmountColor}});
    const auto text = textField.text();
    // The first character after the "$" is never deleted away: removing it resets the field.
    const bool overlapsFirstDigit = range.location <= 1 && range.end() >= 2;
    // An empty replacement is a deletion. Any deletion also ends the dropping of cents, so the
    // next digit typed is a dollar digit.
    if (replacementString.empty()) {
        dollarsBeforeCents_.reset();
        if (!overlapsFirstDigit) return true;
        makePrefix();
        return false;
    }
    // Only whole dollars enter the field, and nothing that would read back as another number.
    const auto entry = BudgetAmount::entry(replacementString);
    if (!entry) return false;
    // A lone "$", comma or space is readable but adds nothing, so the field is left untouched.
    if (entry->wholeDigits.empty() && !entry->decimalPoint) return false;
    // The range counts UTF-16 units while the string holds UTF-8 bytes. The two differ for digits
    // of other scripts, so offsets go through TextUnits and not through std::string.
    const auto length = uikit::TextUnits::utf16Length(text);
    const bool atEnd = range.location == length && range.length == 0;
    // The cents after a point typed before: dropped as they are typed.
    if (dollarsBeforeCents_ == text && atEnd && !entry->decimalPoint) return false;
    std::string before;
    std::string after;
    // A range that does not fit the text refuses the edit, leaving both the field and the
    // remembered point as they were.
    try {
        before = uikit::TextUnits::substring(text, {0, range.location});
        after = uikit::TextUnits::substring(text, {range.end(), length - range.end()});
    } catch (const std::out_of_range&) {
        return false;
    }
    // What followed the point's place in the field is cents now.
    if (entry->decimalPoint) after.clear();
    std::string proposed;
    // The lone zero is a placeholder, so typed digits replace it wherever the caret stands: 5
    // gives "$5", not "$05" or "$50".
    if (text == "$0") {
        proposed = "$" + entry->wholeDigits;
    } else if (overlapsFirstDigit) {
        // Typing over a selection that takes in the first digit: the typed digits replace it.
        proposed = before + entry->wholeDigits + after;
        // A selection from offset 0 takes the "$" with it: typing 40 over all of "$250" proposes
        // "40", which becomes "$40".
        if (proposed.rfind('$', 0) != 0) proposed.insert(0, "$");
    } else {
        proposed = before + entry->wholeDigits + after;
    }
    // A point typed into "$0", or over the whole amount, leaves no dollar digits, and the field
    // goes back to its zero.
    if (proposed == "$") proposed = "$0";
    // The limit applies to the whole result, not just the typed part, so a paste over a selection
    // is judged by what remains. It is checked before the remembered point changes, so a refused
    // edit alters nothing.
    if (BudgetAmount::digitCount(proposed) > BudgetAmount::kMaxTypedDigits) return false;
    if (entry->decimalPoint) {
        dollarsBeforeCents_ = proposed;
    } else {
        dollarsBeforeCents_.reset();
    }
    // The field may apply the edit only when that gives exactly `proposed`. A 5 at the end of
    // "$25" qualifies; "1,250" pasted over "$0" does not, so "$1250" is written here instead.
    if (entry->wholeDigits == replacementString && proposed == before + replacementString + after) return true;
    textField.setText(proposed);
    return false;
}

void BudgetCheckupViewController::makePrefix() {
    dollarsBeforeCents_.reset();
    auto field = valueField();
    if (!field) return;
    uikit::NSAttributedString prefix("$0");
    // The range covers both characters of "$0"; a longer placeholder would need a longer range.
    prefix.addAttribute(uikit::NSForegroundColorAttributeName, kAmountColor, {0, 2});
    field->setAttributedText(std::move(prefix));
}

void BudgetCheckupViewController::displayQuestion(const BudgetQuestion& question) {
    if (auto name = nameLabel()) name->setText(question.name);
    // The remembered point is matched by text alone. If it outlived the page, a next question also
    // showing "$20" would have digits typed at its end dropped as cents.
    dollarsBeforeCents_.reset();
    if (auto field = valueField()) {
        field->setText(BudgetAmount::text(question.value));
        // The amount field shows no caption of its own: a screen reader names it by the line it is for.
        field->setAccessibilityLabel(question.name);
    }

    // A question without a description shows none.
    auto rendering = htmlAttributed(question.describe.value_or(""), kDescriptionFontSize);
    // Line spacing goes on as an attribute over the rendered text, so there must be some text to
    // carry it.
    if (rendering.length() > 0) {
        uikit::NSParagraphStyle paragraph;
        paragraph.lineSpacing = kDescriptionLineSpacing;
        rendering.addAttribute(uikit::NSParagraphStyleAttributeName, paragraph, {0, rendering.length()});
    }
    if (auto field = valueField()) {
        // What the line covers is read with the field, which is where the person is as each line
        // comes; the text beside it is not a stop of its own.
        field->setAccessibilityHint(rendering.length() > 0 ? std::optional<std::string>(rendering.string()) : std::nullopt);
    }
    if (auto description = descriptionView()) {
        // The rendering is moved away here, so the hint above has to read its text first.
        description->setAttributedText(std::move(rendering));
        description->setTextAlignment(uikit::NSTextAlignment::center);
    }

    const auto index = index_.value_or(0);
    const auto count = count_.value_or(0);
    if (auto page = pageLabel()) page->setText(std::to_string(index + 1) + " of " + std::to_string(count));
    if (auto next = nextButton()) {
        // Both branches set the title, because a swipe back from the last page must turn Submit
        // into Next again.
        if (index == count - 1) {
            Constants::logEvent(kLastQuestionEvent);
            next->setTitle(kSubmitTitle);
        } else {
            next->setTitle(kNextTitle);
        }
    }
}

void BudgetCheckupViewController::handleNewAlert(const std::string& message) {
    newAlert(message);
}

// The posted block holds the screen by shared pointer, so it is still alive when the block runs
// even if it has left the stack by then.
void BudgetCheckupViewController::handleBudgetSubmission() {
    dispatch::postToMain([self = sharedAs<BudgetCheckupViewController>()] {
        Constants::logEvent(kSubmissionSuccessfulEvent);
        self->answered(kSuccessMessage, true);
    });
}

void BudgetCheckupViewController::handleBudgetSubmissionError() {
    dispatch::postToMain([self = sharedAs<BudgetCheckupViewController>()] {
        Constants::logEvent(kSubmissionFailedEvent);
        self->answered(kFailureMessage, false);
    });
}

// Three steps run one after another, each started by the end of the one before: alert down, toast,
// pop. The message is copied and the screen held by the callbacks, since this method returns
// before they finish.
void BudgetCheckupViewController::answered(const std::string& message, bool showNavigationBar) {
    auto self = sharedAs<BudgetCheckupViewController>();
    AlertDismissal::dismissThen(*this, [self, message, showNavigationBar] {
        uikit::Toast::show(self->view(), message, kToastDuration, [self, showNavigationBar](bool /*didTap*/) {
            // Looked up only once the toast ends: a screen that has left its navigation stack
            // meanwhile has nothing left to pop.
            auto navigation = self->navigationController();
            if (!navigation) return;
            navigation->popToRootViewController(true);
            if (showNavigationBar) navigation->setNavigationBarHidden(false, false);
        });
    });
}
