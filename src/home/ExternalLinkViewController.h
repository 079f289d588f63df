#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/WKNavigationDelegate.h"
#include "platform/webkit/WKUIDelegate.h"
#include "platform/webkit/WKWebView.h"
#include "shell/RootViewController.h"

// The in-app browser: shows the link held by ExternalLinkServiceImpl in a web view under a
// 64-point band with the close button. It reads the held link at each appearance and empties it
// when closed. The identity token never goes to the outside site.
//
// Only web addresses (http and https) are loaded or followed: the page cannot take the view to
// another scheme (javascript:, data:, file:, the app's own). The blank page the close leaves is the
// one exception. Frames inside the page load in place; a new window the page asks for opens in this
// same browser. A file the page tries to download is not: a toast says so.
class ExternalLinkViewController : public RootViewController,
                                   public webkit::WKNavigationDelegate,
                                   public webkit::WKUIDelegate {
  public:
    static constexpr double kBandHeight = 64;
    static constexpr const char* kLoadedEvent = "external_link_loaded";
    static constexpr const char* kCloseEvent = "external_link_close";
    static constexpr const char* kBlankPage = "about:blank";
    static constexpr const char* kNotDownloadedMessage = "This file was not downloaded: the app keeps no files.";

    ExternalLinkViewController() = default;

    std::shared_ptr<webkit::WKWebView> webView() const { return webView_; }
    std::shared_ptr<uikit::UIView> innerView() const { return innerView_; }
    std::shared_ptr<uikit::UIButton> closeButton() const { return closeButton_.lock(); }

    // Loads the held link, bypassing every cache.
    virtual void loadWebViewContent();
    // The close button's action.
    virtual void closeButtonClick(uikit::ModelObject* sender);
    // Escape closes the page as the close button does.
    bool accessibilityPerformEscape() override;
    void contentSizeDidChange(const std::string& size) override;

    void decidePolicyFor(webkit::WKWebView& webView, const webkit::WKNavigationAction& navigationAction,
                         std::function<void(webkit::WKNavigationActionPolicy)> decisionHandler) override;
    void webViewRequestsNewWindow(webkit::WKWebView& webView, const webkit::WKNavigationAction& navigationAction) override;
    void webViewDidRefuseDownload(webkit::WKWebView& webView) override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    std::shared_ptr<webkit::WKWebView> webView_;
    std::shared_ptr<uikit::UIView> innerView_;
    std::weak_ptr<uikit::UIButton> closeButton_;
};
