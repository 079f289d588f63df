/*
 * Stacks a web view, a spinner and a hidden failure notice over the same area and switches between
 * loading, failed and shown. Loading the view registers the screen with the shared terms service
 * and then asks for the text, and the answer returns through one of the two delegate methods. Both
 * of these, like the retry button, go through showProgress, which keeps the spinner, message and
 * button in step once loadView has set their starting state.
 */
#include "signin/TermsViewController.h"

#include <optional>

#include "core/HDAPIHandler.h"
#include "identity/TermsServiceImpl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/ScreenControls.h"

void TermsViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    root->setAccessibilityLabel("Terms of service");  // the screen's name (the window is titled after it)
    dismissButton_ =
        ScreenControls::addSystemButton(*root, {295, 24, 64, 32}, "Done", sharedAs<TermsViewController>(),
                                        &TermsViewController::dismissButtonPressed);

    const auto bounds = root->bounds();
    // The top 64 points stay free for the Done button, which ends at 24 + 32 = 56. In a 375 by 667
    // view the page gets 375 by 603. It is added before the spinner and the failure text so that
    // they lie above it.
    auto web = webkit::UIWebView::make({0, 64, bounds.size.width, bounds.size.height - 64});
    root->addSubview(web);
    webView_ = web;
    // The text comes from the backend: until it is in, the person sees it is on its way.
    auto spinner = uikit::UIActivityIndicatorView::make({bounds.size.width / 2 - 18, 64 + 120, 36, 36},
                                                        uikit::UIActivityIndicatorView::Style::gray);
    spinner->startAnimating();
    root->addSubview(spinner);
    spinner_ = spinner;

    // Where the spinner turned: what went wrong, and the way to ask again.
    auto failure = uikit::UILabel::make({24, 64 + 100, bounds.size.width - 48, 96});
    // Zero means no line limit, so the message wraps within the 96 points. The label ends at 64 +
    // 100 + 96 = 260, just above the retry button at 268.
    failure->setNumberOfLines(0);
    failure->setTextAlignment(uikit::NSTextAlignment::center);
    failure->setFont(uikit::UIFont::systemFont(15));
    failure->setHidden(true);
    root->addSubview(failure);
    failureLabel_ = failure;
    auto retry = ScreenControls::addSystemButton(*root, {bounds.size.width / 2 - 60, 64 + 204, 120, 36}, "Try again",
                                                 sharedAs<TermsViewController>(),
                                                 &TermsViewController::retryButtonPressed);
    retry->setHidden(true);
    retryButton_ = retry;
}

void TermsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Registration has to come before the request: text the service already holds is delivered
    // during getCurrentTerms, and with no delegate in place it would not reach this screen.
    initService();
    termsService_->getCurrentTerms();
}

void TermsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, false);
}

void TermsViewController::initService() {
    termsService_ = TermsServiceImpl::sharedInstance();
    termsService_->registerDelegate(sharedAs<TermsDelegate>());
    termsService_->registerAPIDelegate(HDAPIHandler::sharedInstance());
}

void TermsViewController::handleTermsResponse(const std::string& response) {
    // No base URL: relative references in the backend's page lead nowhere.
    if (auto web = webView()) web->loadHTMLString(response, std::nullopt);
    showProgress(false, std::nullopt);
}

void TermsViewController::handleTermsFailure(TermsFailure failure) {
    showProgress(false, failure == TermsFailure::unreachable ? kUnreachableText : kRefusedText);
}

void TermsViewController::retryButtonPressed(uikit::ModelObject* /*sender*/) {
    // The loading state is set before asking, because an answer delivered inside the call would
    // otherwise be overwritten and leave the spinner turning over a finished page.
    showProgress(true, std::nullopt);
    if (termsService_) termsService_->getCurrentTerms();
}

void TermsViewController::showProgress(bool loading, std::optional<std::string> failure) {
    if (auto spinner = this->spinner()) loading ? spinner->startAnimating() : spinner->stopAnimating();
    // The presence of a text alone marks a failure. With nullopt the label is emptied and both it
    // and the retry button are hidden, whether loading has begun or ended.
    const bool failed = failure.has_value();
    if (auto label = failureLabel()) {
        label->setHidden(!failed);
        label->setText(std::move(failure));
    }
    if (auto retry = retryButton()) retry->setHidden(!failed);
}

bool TermsViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(dismissButton());
}

void TermsViewController::dismissButtonPressed(uikit::ModelObject* /*sender*/) {
    dismiss(true);
}
