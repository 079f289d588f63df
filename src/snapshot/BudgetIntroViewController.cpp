/*
 * Loads the questionnaire and invites the person to start it. On appearing, the screen shows the
 * invitation if the service already holds questions, and otherwise asks for them with the user's
 * token. The answer arrives through the delegate methods, which move to the main queue and take
 * the alert down before changing the page. A failure sets a retry flag that turns the start button
 * into a second attempt; when that attempt brings questions, the editor opens without another
 * press.
 */
#include "snapshot/BudgetIntroViewController.h"

#include <utility>

#include "core/Budget.h"
#include "core/Constants.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/ScreenControls.h"
#include "shell/Unreachable.h"
#include "snapshot/AlertDismissal.h"
#include "snapshot/BudgetServiceImpl.h"

namespace {

constexpr const char* kFetchBudgetEvent = "fetch_budget";
constexpr const char* kBudgetStartedEvent = "budget_started";
constexpr const char* kBudgetClosedEvent = "budget_closed";
constexpr const char* kFetchSuccessfulEvent = "budget_fetch_successful";
constexpr const char* kFetchFailedEvent = "budget_fetch_failed";

}  // namespace

void BudgetIntroViewController::loadView() {
    RootViewController::loadView();
    view()->setAccessibilityLabel("Financial Snapshot");  // the screen's name (the window is titled after it)
    auto self = sharedAs<BudgetIntroViewController>();
    auto root = view();
    root->setBackgroundColor(uikit::UIColor::white());

    closeButton_ = ScreenControls::addSystemButton(*root, {16, 40, 60, 32}, "Close", self,
                                                   &BudgetIntroViewController::closeButtonPressed);

    auto title = uikit::UILabel::make({24, 180, 327, 40});
    title->setTextAlignment(uikit::NSTextAlignment::center);
    title->setFont(uikit::UIFont::boldSystemFont(24));
    root->addSubview(title);
    introTitle_ = title;

    auto subtitle = uikit::UITextView::make({24, 230, 327, 120});
    subtitle->setEditable(false);
    subtitle->setFont(uikit::UIFont::systemFont(16));
    subtitle->setTextAlignment(uikit::NSTextAlignment::center);
    root->addSubview(subtitle);
    introSubtitle_ = subtitle;

    startButton_ = ScreenControls::addSystemButton(*root, {24, 400, 327, 44}, kStartTitle, self,
                                                   &BudgetIntroViewController::startButtonPressed);
}

void BudgetIntroViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    initService();
    // Puts the start title on the button and settles the flag, so the first press starts the
    // checkup unless a fetch has failed by then.
    setRetryFetch(false);
    const std::shared_ptr<uikit::UIView> views[] = {closeButton(), introTitle(), introSubtitle(),
                                                    startButton()};
    for (const auto& view : views) {
        // Nothing is shown until it is known what to say: showText reveals the views once the
        // questions are found, fetched or failed to load.
        if (view) view->setHidden(true);
    }
}

// Runs on each appearance, so the bars are hidden again on return from the editor.
// closeButtonPressed brings the navigation bar back when the person leaves.
void BudgetIntroViewController::viewWillAppear(bool animated) {
    if (auto navigation = navigationController()) {
        navigation->setToolbarHidden(true, animated);
        navigation->setNavigationBarHidden(true, animated);
    }
    RootViewController::viewWillAppear(animated);
}

void BudgetIntroViewController::viewDidAppear(bool animated) {
    // Without a service the invitation is shown as well, since there is nothing to ask for
    // questions.
    if (!budgetService_ || budgetService_->getCount() != 0) {
        // Questions are held already (amounts entered earlier stay): nothing to load.
        showText(kIntroTitle, kIntroSubtitle, false);
    } else {
        budgetService_->registerBudget(Budget({}));
        fetchBudget();
    }
    RootViewController::viewDidAppear(animated);
}

void BudgetIntroViewController::initService() {
    auto self = sharedAs<BudgetIntroViewController>();
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
    budgetService_ = BudgetServiceImpl::sharedInstance();
    if (budgetService_) {
        budgetService_->registerAlert(self);
        budgetService_->registerDelegate(self);
    }
}

// Close, title and subtitle come into view on every call, which also undoes the hiding of the
// subtitle during a retry. Only the start button can stay hidden, for when there is nothing to
// start.
void BudgetIntroViewController::showText(const std::string& introTitleText,
                                         const std::string& introSubtitleText, bool hideStartButton) {
    if (auto close = closeButton()) close->setHidden(false);
    if (auto title = introTitle()) {
        title->setHidden(false);
        title->setText(introTitleText);
    }
    if (auto subtitle = introSubtitle()) {
        subtitle->setHidden(false);
        subtitle->setText(introSubtitleText);
        subtitle->setTextAlignment(uikit::NSTextAlignment::center);
    }
    if (auto start = startButton()) start->setHidden(hideStartButton);
}

// Ends in one of two ways: the service is asked and answers later through a delegate method, or,
// with no token or no service, the failure is handled here at once.
void BudgetIntroViewController::fetchBudget() {
    Constants::logEvent(kFetchBudgetEvent);
    // The editor may have registered since this screen loaded; the answer belongs to this screen.
    initService();
    std::optional<std::string> token;
    if (userHomeService_) token = userHomeService_->getIDToken();
    if (token && budgetService_) {
        budgetService_->fetchBudget(token);
        return;
    }
    loadFailed();
}

// One button with two jobs, chosen by the flag that setRetryFetch keeps in step with its title. An
// unset flag counts as no retry.
void BudgetIntroViewController::startButtonPressed(uikit::ModelObject* /*sender*/) {
    if (retryFetch_.value_or(false)) {
        // What the line said of the last try no longer holds while the service is asked again:
        // the answer puts a line back, and that line is news (the same outage again too).
        if (auto subtitle = introSubtitle()) subtitle->setHidden(true);
        fetchBudget();
        return;
    }
    startCheckup();
}

void BudgetIntroViewController::startCheckup() {
    Constants::logEvent(kBudgetStartedEvent);
    performSegue(kBudgetCheckupSegue, this);
}

bool BudgetIntroViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(closeButton());
}

void BudgetIntroViewController::closeButtonPressed(uikit::ModelObject* /*sender*/) {
    Constants::logEvent(kBudgetClosedEvent);
    if (auto navigation = navigationController()) {
        // Leaves for the root of the stack, not just the screen before, and shows the navigation
        // bar that this screen hid on appearing.
        navigation->popToRootViewController(true);
        navigation->setNavigationBarHidden(false, false);
    }
}

void BudgetIntroViewController::handleNewAlert(const std::string& message) {
    newAlert(message);
}

// The page changes only after the alert is gone, so that a segue from fetchSucceeded does not
// start while the alert is still presented. Both callbacks hold the screen, which keeps it alive
// until then.
void BudgetIntroViewController::handleBudgetFetch() {
    dispatch::postToMain([self = sharedAs<BudgetIntroViewController>()] {
        Constants::logEvent(kFetchSuccessfulEvent);
        AlertDismissal::dismissThen(*self, [self] { self->fetchSucceeded(); });
    });
}

// Three outcomes: no questions shows the completion text without a start button; questions after a
// retry open the editor directly, as the person has already pressed the button; questions on a
// first load show the invitation and wait.
void BudgetIntroViewController::fetchSucceeded() {
    const auto count = budgetService_ ? budgetService_->getCount() : 0;
    if (count <= 0) {
        showText(kCompletionTitle, kCompletionSubtitle, true);
    } else if (retryFetch_.value_or(false)) {
        // Cleared before the editor opens. Otherwise the button would still offer a retry on
        // return and fetch again instead of starting.
        setRetryFetch(false);
        // The invitation is back for when the person returns from the editor.
        showText(kIntroTitle, kIntroSubtitle, false);
        startCheckup();
    } else {
        showText(kIntroTitle, kIntroSubtitle, false);
    }
}

void BudgetIntroViewController::handleBudgetFetchError() {
    dispatch::postToMain([self = sharedAs<BudgetIntroViewController>()] {
        Constants::logEvent(kFetchFailedEvent);
        AlertDismissal::dismissThen(*self, [self] { self->loadFailed(); });
    });
}

// Logs the same event as an ordinary failure; only the argument to loadFailed differs, which puts
// the message in the subtitle instead of a toast.
void BudgetIntroViewController::handleBudgetFetchUnreachable() {
    dispatch::postToMain([self = sharedAs<BudgetIntroViewController>()] {
        Constants::logEvent(kFetchFailedEvent);
        AlertDismissal::dismissThen(*self, [self] { self->loadFailed(true); });
    });
}

// The flag is set first in both cases, and the start button is shown in both, so the person can
// try again whichever way the failure was told.
void BudgetIntroViewController::loadFailed(bool unreachable) {
    setRetryFetch(true);
    if (unreachable) {
        // Where the person reads, for as long as it holds: a toast would be gone before it is read.
        showText(kIntroTitle, kServiceUnreachableMessage, false);
        return;
    }
    uikit::Toast::show(view(), kFailureMessage, kToastDuration);
    showText(kIntroTitle, kIntroSubtitle, false);
}

// Flag and title change together here, so that the button says what a press will do. Setting
// `retryFetch_` alone would leave the old title standing.
void BudgetIntroViewController::setRetryFetch(bool retry) {
    retryFetch_ = retry;
    if (auto start = startButton()) start->setTitle(retry ? kTryAgainTitle : kStartTitle);
}
