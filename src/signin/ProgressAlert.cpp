/*
 * Puts up a spinner alert and takes it down before any follow-up runs. The other dismissing
 * functions go through dismiss, which passes the follow-up to the dismissal or, with nothing
 * presented, posts it to the main queue.
 */
#include "signin/ProgressAlert.h"

#include <utility>

#include "platform/dispatch/Queue.h"

std::shared_ptr<uikit::UIAlertController> ProgressAlert::make(const std::string& message) {
    auto alert =
        uikit::UIAlertController::make(std::nullopt, message, uikit::UIAlertController::Style::alert);
    auto spinner = uikit::UIActivityIndicatorView::make(kSpinnerFrame);
    spinner->setHidesWhenStopped(true);
    spinner->setStyle(uikit::UIActivityIndicatorView::Style::gray);
    spinner->startAnimating();
    alert->view()->addSubview(spinner);
    return alert;
}

std::shared_ptr<uikit::UIAlertController> ProgressAlert::present(uikit::UIViewController& screen,
                                                                 const std::string& message) {
    auto alert = make(message);
    screen.present(alert, true);
    return alert;
}

void ProgressAlert::dismiss(uikit::UIViewController& screen, std::function<void()> completion) {
    // In UIKit, a controller that presents nothing forwards dismiss to its own presenter, which
    // would close the screen itself.
    if (screen.presentedViewController()) {
        screen.dismiss(true, std::move(completion));
        return;
    }
    // An empty std::function must not be posted, since calling one throws std::bad_function_call.
    if (completion) dispatch::postToMain(std::move(completion));
}

void ProgressAlert::dismissThenSegue(uikit::UIViewController& screen, std::string identifier) {
    // The closure owns the identifier because it can run after this call has returned.
    dismissThen<uikit::UIViewController>(screen, [identifier = std::move(identifier)](uikit::UIViewController& self) {
        self.performSegue(identifier, &self);
    });
}
