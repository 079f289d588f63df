#include "signin/TermsViewController.h"

#include <optional>

#include "core/HDAPIHandler.h"
#include "identity/TermsServiceImpl.h"
#include "platform/uikit/UINavigationController.h"

void TermsViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    std::weak_ptr<TermsViewController> weakSelf = sharedAs<TermsViewController>();

    auto close = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    close->setFrame({295, 24, 64, 32});
    close->setTitle("Done");
    close->addTarget(
        weakSelf,
        [weakSelf](uikit::UIControl& sender) {
            if (auto screen = weakSelf.lock()) screen->dismissButtonPressed(&sender);
        },
        uikit::UIControl::touchUpInside);
    root->addSubview(close);
    dismissButton_ = close;

    const auto bounds = root->bounds();
    auto web = webkit::UIWebView::make({0, 64, bounds.size.width, bounds.size.height - 64});
    root->addSubview(web);
    webView_ = web;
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
}

void TermsViewController::dismissButtonPressed(uikit::ModelObject* /*sender*/) {
    dismiss(true);
}
