#pragma once

#include <memory>
#include <string>

#include "identity/TermsDelegate.h"
#include "identity/TermsService.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebView.h"

// The terms of service, an HTML page the terms service supplies, shown in a plain web view without
// script or base URL. Presented over the personal-details screen ("TermsSegue"); its close button
// dismisses it. The first opening in a process fetches the text; later ones show the text the
// service kept, before the view has finished loading.
class TermsViewController : public uikit::UIViewController, public TermsDelegate {
  public:
    TermsViewController() = default;

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<webkit::UIWebView> webView() const { return webView_.lock(); }
    std::shared_ptr<uikit::UIButton> dismissButton() const { return dismissButton_.lock(); }
    // Turns over the page's place until the text arrives.
    std::shared_ptr<uikit::UIActivityIndicatorView> spinner() const { return spinner_.lock(); }
    std::shared_ptr<TermsService> termsService() const { return termsService_; }

    // Closes the screen.
    virtual void dismissButtonPressed(uikit::ModelObject* sender);
    // Escape closes the screen as its close button does.
    bool accessibilityPerformEscape() override;

    // TermsDelegate: main thread.
    void handleTermsResponse(const std::string& response) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initService();

    std::weak_ptr<webkit::UIWebView> webView_;
    std::weak_ptr<uikit::UIButton> dismissButton_;
    std::weak_ptr<uikit::UIActivityIndicatorView> spinner_;
    std::shared_ptr<TermsService> termsService_;
};
