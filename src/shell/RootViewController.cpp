/*
 * Replaces full-screen navigation stacks with a fade and gives form screens their keyboard, field
 * and alert helpers. A switch goes from showViewController or showWelcomeViewController to
 * animateFadeTransition, which starts it through startFade or parks it in pending_ while
 * transitioning_ is set. The fade's completion updates current_ and then starts the parked switch.
 * On the form side, addScrollingContent records the weak outlets that the keyboard handlers inset,
 * observeKeyboard connects those handlers, and viewWillDisappear disconnects them. The state has
 * no lock and relies on main-queue use.
 */
#include "shell/RootViewController.h"

#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/Constants.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kMainStoryboard = "Main";
constexpr const char* kOpenedWithNotificationEvent = "opened_with_notif";
constexpr const char* kFetchStateFailedEvent = "fetch_state_failed";

}  // namespace

void RootViewController::viewDidLoad() {
    UIViewController::viewDidLoad();

    // Embedded without a fade, as nothing is on screen yet. It also gives the first startFade a
    // child to dissolve from.
    embed(instantiateNavigationController(kSplashNavController));

    // The handler captures a weak pointer so that the notification centre does not keep this
    // controller alive.
    std::weak_ptr<RootViewController> weakSelf = sharedAs<RootViewController>();
    foundation::NotificationCenter::defaultCenter()->addObserver(
        weak_from_this(), uikit::UIContentSizeCategoryDidChangeNotification,
        [weakSelf](const foundation::Notification& notification) {
            if (auto self = weakSelf.lock()) self->contentSizeDidChangeNotification(notification);
        });
}

void RootViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Just the keyboard observers go. The text-size observer is registered once in viewDidLoad and
    // would not come back on a later appearance.
    auto center = foundation::NotificationCenter::defaultCenter();
    center->removeObserver(weak_from_this(), uikit::UIKeyboardWillShowNotification);
    center->removeObserver(weak_from_this(), uikit::UIKeyboardWillHideNotification);
}

bool RootViewController::showViewController(const std::string& identifier) {
    auto defaults = foundation::UserDefaults::standard();
    // A push or link has already recorded where the home screen goes; this switch must not replace
    // the stack the user is looking at.
    if (defaults->boolValue(kNotificationFlagKey)) {
        // Removed as it is used, so the next call switches normally. The flag is tested before the
        // identifier, so even an empty identifier returns true while it is set.
        defaults->removeObject(kNotificationFlagKey);
        Constants::logEvent(kOpenedWithNotificationEvent);
        return true;
    }
    if (identifier.empty()) {
        Constants::logEvent(kFetchStateFailedEvent);
        return false;
    }
    std::shared_ptr<uikit::UINavigationController> incoming;
    try {
        // Instantiation comes before any change to the container, so a failure leaves the current
        // child and any running fade as they were.
        incoming = instantiateNavigationController(identifier);
    } catch (const std::invalid_argument& error) {
        // A destination this build does not know (for instance a newer backend's state) must not take
        // the app down; the caller falls back to the welcome stack.
        std::cerr << "RootViewController: cannot show '" << identifier << "': " << error.what() << '\n';
        return false;
    }
    animateFadeTransition(std::move(incoming));
    return true;
}

void RootViewController::showWelcomeViewController() {
    // Does not consult the notification flag, so a recorded push cannot hold back the move to the
    // welcome stack.
    animateFadeTransition(instantiateNavigationController(kWelcomeNavController));
}

void RootViewController::showLogout() {
    // Goes through the virtual method, so an override of showWelcomeViewController also decides
    // where a logout lands.
    showWelcomeViewController();
}

// The order follows UIKit's containment rules: addChild announces the move to the child, its view
// then joins the hierarchy, and didMove comes last to confirm it. The frame is taken from bounds
// because the child is placed in the container's own coordinates.
void RootViewController::embed(std::shared_ptr<uikit::UINavigationController> child) {
    current_ = std::move(child);
    addChild(current_);
    current_->view()->setFrame(view()->bounds());
    view()->addSubview(current_->view());
    current_->didMove(sharedAs<uikit::UIViewController>());
}

std::shared_ptr<uikit::UINavigationController> RootViewController::instantiateNavigationController(
    const std::string& identifier) {
    auto board = storyboard();
    // A controller that was not itself made from a storyboard has none to offer, so the main one
    // is used.
    if (!board) board = uikit::UIStoryboard::named(kMainStoryboard);
    return board->instantiate<uikit::UINavigationController>(identifier);
}

void RootViewController::animateFadeTransition(std::shared_ptr<uikit::UINavigationController> incoming,
                                               std::function<void()> completion) {
    std::vector<std::function<void()>> completions;
    if (transitioning_) {
        // Only the latest request is worth showing; the superseded controller never loads its view,
        // but whoever waited on it still hears that the switching is over.
        if (pending_) completions = std::move(pending_->completions);
        if (completion) completions.push_back(std::move(completion));
        pending_ = PendingSwitch{std::move(incoming), std::move(completions)};
        return;
    }
    if (completion) completions.push_back(std::move(completion));
    startFade(std::move(incoming), std::move(completions));
}

void RootViewController::startFade(std::shared_ptr<uikit::UINavigationController> incoming,
                                   std::vector<std::function<void()>> completions) {
    // A switch asked for before the container's view loaded starts from the splash stack.
    loadViewIfNeeded();
    // The completion holds this strong pointer, so the container outlives the fade.
    auto self = sharedAs<RootViewController>();
    uikit::UIApplication::shared()->setStatusBarStyle(uikit::UIStatusBarStyle::defaultStyle);

    // Read after the view has loaded, because loading can run viewDidLoad, which sets current_ to
    // the splash stack. Read earlier, it would still be null.
    auto outgoing = current_;
    if (!outgoing) {
        // Only a container that never ran its set-up has nothing to fade from: show the stack as is.
        embed(std::move(incoming));
        for (const auto& completion : completions) completion();
        return;
    }
    // Set before the transition begins, so that a switch requested from then on is parked instead
    // of starting a second fade.
    transitioning_ = true;
    // The outgoing child is told that it is leaving, and the incoming one is added, before the
    // transition starts: UIKit requires both to be children of the same parent.
    outgoing->willMove(nullptr);
    addChild(incoming);
    transition(
        outgoing, incoming, kFadeDuration,
        uikit::UIView::transitionCrossDissolve | uikit::UIView::curveEaseOut, [] {},
        [self, incoming, completions = std::move(completions)](bool /*finished*/) {
            // current_ still names the outgoing child here. The finished argument is ignored, so
            // an interrupted animation hands over in the same way as a complete one.
            if (self->current_) self->current_->removeFromParent();
            incoming->didMove(self);
            self->current_ = incoming;
            self->transitioning_ = false;
            for (const auto& completion : completions) completion();
            if (self->pending_) {
                auto next = std::move(*self->pending_);
                // Moving out of an optional's value leaves the optional engaged. Without this
                // reset, the next fade's completion would find the slot filled and start again
                // with a null controller.
                self->pending_.reset();
                self->startFade(std::move(next.incoming), std::move(next.completions));
            }
        });
}

void RootViewController::keyboardWillShow(const foundation::Notification& notification) {
    auto scroll = scrollView();
    // Only the begin frame's height counts, as the form screens were laid out against it.
    auto frame = notification.value<uikit::CGRect>(uikit::UIKeyboardFrameBeginUserInfoKey);
    if (!scroll || !frame) return;
    // The keyboard's height goes into the bottom inset: 216 points of keyboard give {0, 0, 216,
    // 0}. The insets are replaced, not added to, so repeated notifications do not pile up.
    const uikit::UIEdgeInsets insets{0, 0, frame->height(), 0};
    scroll->setContentInset(insets);
    scroll->setScrollIndicatorInsets(insets);
}

void RootViewController::keyboardWillHide(const foundation::Notification& /*notification*/) {
    auto scroll = scrollView();
    if (!scroll) return;
    // Returns to zero insets, not to earlier values, since keyboardWillShow saves none.
    scroll->setContentInset({});
    scroll->setScrollIndicatorInsets({});
}

void RootViewController::returnTextView(uikit::UIGestureRecognizer& /*gesture*/) {
    if (!activeField_) return;
    // The field is taken out of the member before it resigns, so callbacks triggered by resigning
    // find no active field, and one they set is not wiped afterwards.
    auto field = std::move(activeField_);
    activeField_.reset();
    field->resignFirstResponder();
}

bool RootViewController::textFieldShouldBeginEditing(uikit::UITextField& textField) {
    activeField_ = textField.sharedAs<uikit::UITextField>();
    // Records the scroll position as editing starts. Without a scroll view, the earlier value
    // stays.
    if (auto scroll = scrollView()) lastOffset_ = scroll->contentOffset();
    return true;
}

bool RootViewController::textFieldShouldReturn(uikit::UITextField& /*textField*/) {
    // The field being edited resigns, which need not be the one whose return key was pressed.
    auto field = std::move(activeField_);
    activeField_.reset();
    if (field) field->resignFirstResponder();
    return true;
}

void RootViewController::contentSizeDidChangeNotification(const foundation::Notification& notification) {
    if (notification.userInfo.empty()) return;
    // The hook runs just when the entry is present and holds a string; otherwise the notification
    // is dropped.
    if (auto category = notification.value<std::string>(uikit::UIContentSizeCategoryNewValueKey)) {
        contentSizeDidChange(*category);
    }
}

void RootViewController::newAlert(const std::string& message) {
    present(makeProgressAlert(message), true);
}

std::shared_ptr<uikit::UIAlertController> RootViewController::makeProgressAlert(const std::string& message) {
    auto alert =
        uikit::UIAlertController::make(std::nullopt, message, uikit::UIAlertController::Style::alert);
    // The frame is fixed in the alert's coordinates, spanning x 10 to 60 and y 5 to 55, whatever
    // the length of the message.
    auto spinner = uikit::UIActivityIndicatorView::make({10, 5, 50, 50});
    spinner->setHidesWhenStopped(true);
    spinner->setStyle(uikit::UIActivityIndicatorView::Style::gray);
    spinner->startAnimating();
    alert->view()->addSubview(spinner);
    return alert;
}

void RootViewController::observeKeyboard() {
    auto center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<RootViewController> weakSelf = sharedAs<RootViewController>();
    // Registering again on a later appearance must not double the handlers.
    center->removeObserver(weak_from_this(), uikit::UIKeyboardWillShowNotification);
    center->removeObserver(weak_from_this(), uikit::UIKeyboardWillHideNotification);
    // The observer and name given here must match those in viewWillDisappear, since removal finds
    // the registration by that pair.
    center->addObserver(weak_from_this(), uikit::UIKeyboardWillShowNotification,
                        [weakSelf](const foundation::Notification& notification) {
                            if (auto self = weakSelf.lock()) self->keyboardWillShow(notification);
                        });
    center->addObserver(weak_from_this(), uikit::UIKeyboardWillHideNotification,
                        [weakSelf](const foundation::Notification& notification) {
                            if (auto self = weakSelf.lock()) self->keyboardWillHide(notification);
                        });
}

void RootViewController::addReturnTapRecognizer() {
    auto target = contentView();
    // Without a content view the tap covers the whole screen, so a form should set its content
    // view before calling this.
    if (!target) target = view();
    // The recogniser holds this screen weakly as its target, so the raw pointer is only used while
    // the screen lives.
    target->addGestureRecognizer(uikit::UITapGestureRecognizer::make(
        weak_from_this(), [this](uikit::UIGestureRecognizer& gesture) { returnTextView(gesture); }));
}

std::shared_ptr<uikit::UIView> RootViewController::addScrollingContent() {
    auto root = view();
    auto scroll = uikit::UIScrollView::make(root->bounds());
    root->addSubview(scroll);
    // The outlet is weak. The scroll view survives this method because it has already been added
    // to the root view, which owns it.
    setScrollView(scroll);
    // Uses bounds, not frame, so the content starts at the scroll view's own origin and any offset
    // of the scroll view is not applied twice.
    auto content = uikit::UIView::make(scroll->bounds());
    scroll->addSubview(content);
    setContentView(content);
    return content;
}
