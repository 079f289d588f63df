#include "signin/TermsViewController.h"

#include <optional>

#include "core/HDAPIHandler.h"
#include "identity/TermsServiceImpl.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/ScreenControls.h"

void TermsViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    dismissButton_ =
        ScreenControls::addSystemButton(*root, {295, 24, 64, 32}, "Done", sharedAs<TermsViewController>(),
                                        &TermsViewController::dismissButtonPressed);

    const auto bounds = root->bounds();
    auto web = webkit::UIWebView::make({0, 64, bounds.size.width, bounds.size.height - 64});
    root->addSubview(web);
    webView_ = web;
    // The text comes from the backend: until it is in, the person sees it is on its way.
    auto spinner = uikit::UIActivityIndicatorView::make({bounds.size.width / 2 - 18, 64 + 120, 36, 36},
                                                        uikit::UIActivityIndicatorView::Style::gray);
    spinner->startAnimating();
    root->addSubview(spinner);
    spinner_ = spinner;
}

void TermsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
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
    if (auto spinner = this->spinner()) spinner->stopAnimating();
}

bool TermsViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(dismissButton());
}

void TermsViewController::dismissButtonPressed(uikit::ModelObject* /*sender*/) {
    dismiss(true);
}
