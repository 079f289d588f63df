#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/TermsDelegate.h"
#include "identity/TermsService.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebView.h"

// The terms of service, an HTML page the terms service supplies, shown in a plain web view without
// script or base URL. Presented over the personal-details screen ("TermsSegue"); its close button
// dismisses it. The first opening in a process fetches the text; later ones show the text the
// service kept, before the view has finished loading. When the text does not come, the spinner
// stops and the screen says so, with a button that asks again.
class TermsViewController : public uikit::UIViewController, public TermsDelegate {
  public:
    TermsViewController() = default;

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<webkit::UIWebView> webView() const { return webView_.lock(); }
    std::shared_ptr<uikit::UIButton> dismissButton() const { return dismissButton_.lock(); }
    // Turns over the page's place until the text arrives.
    std::shared_ptr<uikit::UIActivityIndicatorView> spinner() const { return spinner_.lock(); }
    // Says the terms could not be loaded, and why; hidden until then.
    std::shared_ptr<uikit::UILabel> failureLabel() const { return failureLabel_.lock(); }
    // Asks for the terms again after a failure; hidden with the failure text.
    std::shared_ptr<uikit::UIButton> retryButton() const { return retryButton_.lock(); }
    std::shared_ptr<TermsService> termsService() const { return termsService_; }

    static constexpr const char* kUnreachableText =
        "The terms could not be loaded: the service cannot be reached. Check your connection and try again.";
    static constexpr const char* kRefusedText =
        "The terms could not be loaded: the service answered with an error. Please try again.";

    // Closes the screen.
    virtual void dismissButtonPressed(uikit::ModelObject* sender);
    // Hides the failure, turns the spinner again and asks the service once more.
    virtual void retryButtonPressed(uikit::ModelObject* sender);
    // Escape closes the screen as its close button does.
    bool accessibilityPerformEscape() override;

    // TermsDelegate: main thread.
    void handleTermsResponse(const std::string& response) override;
    void handleTermsFailure(TermsFailure failure) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initService();
    // The spinner turns, or the failure shows with its text, or neither (the text is in).
    void showProgress(bool loading, std::optional<std::string> failure);

    std::weak_ptr<webkit::UIWebView> webView_;
    std::weak_ptr<uikit::UIButton> dismissButton_;
    std::weak_ptr<uikit::UIActivityIndicatorView> spinner_;
    std::weak_ptr<uikit::UILabel> failureLabel_;
    std::weak_ptr<uikit::UIButton> retryButton_;
    std::shared_ptr<TermsService> termsService_;
};
