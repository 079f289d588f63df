/*
 * Shows one outside web address in a web view below a band with a close button. The address comes
 * from the shared link service, which must be filled before the screen appears: each appearance
 * reads it again and loads it if it is a web address. Navigations and new windows the page asks
 * for come back through the delegate methods, which keep the main page to web addresses. Closing
 * empties the service and blanks the web view, so one instance can be presented again with another
 * link.
 */
#include "home/ExternalLinkViewController.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "home/ExternalLinkServiceImpl.h"
#include "home/WebLinks.h"
#include "platform/foundation/LimitedLine.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScreen.h"
#include "shell/ScreenControls.h"

void ExternalLinkViewController::loadView() {
    auto root = uikit::UIView::make(uikit::UIScreen::kBounds);
    root->setBackgroundColor(uikit::UIColor::white());
    root->setAccessibilityLabel("Browser");  // the screen's name (the window is titled after it)
    auto inner = uikit::UIView::make(root->bounds());
    inner->setAutoresizingMask(uikit::UIView::flexibleWidth | uikit::UIView::flexibleHeight);
    root->addSubview(inner);
    innerView_ = inner;
    // closeButton_ is a weak pointer and does not keep the button alive; closeButton() returns
    // null once nothing else holds it.
    closeButton_ = ScreenControls::addSystemButton(*inner, {8, 20, 64, 44}, "Close",
                                                   sharedAs<ExternalLinkViewController>(),
                                                   &ExternalLinkViewController::closeButtonClick);
    setView(root);
}

void ExternalLinkViewController::viewDidLoad() {
    const double width = innerView_->bounds().width();
    const double height = innerView_->bounds().height();
    // The web view takes what the band leaves: in an inner view 667 points high it starts at y =
    // 64 and is 603 high.
    webView_ = webkit::WKWebView::make({0, kBandHeight, width, height - kBandHeight});
    webView_->setAutoresizingMask(uikit::UIView::flexibleWidth | uikit::UIView::flexibleHeight);
    webView_->scrollView()->setContentInset({0, 0, 0, 0});
    webView_->setNavigationDelegate(sharedAs<ExternalLinkViewController>());
    webView_->setUIDelegate(sharedAs<ExternalLinkViewController>());
    innerView_->addSubview(webView_);
}

void ExternalLinkViewController::viewWillAppear(bool animated) {
    RootViewController::viewWillAppear(animated);
    loadWebViewContent();
}

void ExternalLinkViewController::loadWebViewContent() {
    const auto link = ExternalLinkServiceImpl::sharedInstance()->getLink();
    const auto url = link ? WebLinks::webAddress(*link) : std::nullopt;
    if (!url) {
        // Nothing held, the blank left by a close, or not a web address: there is nothing to show.
        std::cout << "External link: nothing to load" << std::endl;
        return;
    }
    foundation::URLRequest request(*url);
    request.cachePolicy = foundation::URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
    // Logged before the load starts, so the event counts pages asked for, not pages that arrived.
    Constants::logEvent(kLoadedEvent, nlohmann::json{{"url", url->absoluteString()}});
    webView_->load(request);
}

bool ExternalLinkViewController::accessibilityPerformEscape() {
    closeButtonClick(nullptr);
    return true;
}

void ExternalLinkViewController::closeButtonClick(uikit::ModelObject* /*sender*/) {
    Constants::logEvent(kCloseEvent);
    // Emptied before the screen goes, so an appearance with no new link set finds nothing and does
    // not bring the old page back.
    ExternalLinkServiceImpl::sharedInstance()->clear();
    if (webView_) {
        if (auto blank = foundation::URL::parse(kBlankPage)) webView_->load(foundation::URLRequest(*blank));
    }
    dismiss(true);
}

void ExternalLinkViewController::contentSizeDidChange(const std::string& /*size*/) {
    if (webView_) webView_->reload();
}

void ExternalLinkViewController::decidePolicyFor(
    webkit::WKWebView& /*webView*/, const webkit::WKNavigationAction& navigationAction,
    std::function<void(webkit::WKNavigationActionPolicy)> decisionHandler) {
    const auto& url = navigationAction.request.url;
    // The rule is for the page the browser shows; frames inside it load under the page's own rules.
    const bool allowed =
        !navigationAction.targetFrame.isMainFrame || WebLinks::isWebAddress(url) || url.absoluteString() == kBlankPage;
    // The page decides how often it tries.
    static foundation::LimitedLine refusals("In-app browser: further refused navigations are not reported");
    // The line names only the scheme, such as "file:", and leaves the rest of the address out.
    if (!allowed)
        refusals.print(std::cout, "In-app browser: refused a navigation to a " + url.scheme() + ": address");
    decisionHandler(allowed ? webkit::WKNavigationActionPolicy::allow : webkit::WKNavigationActionPolicy::cancel);
}

// The request is built anew from the address alone, so nothing else of the page's own request is
// carried over.
void ExternalLinkViewController::webViewRequestsNewWindow(webkit::WKWebView& webView,
                                                          const webkit::WKNavigationAction& navigationAction) {
    // One browser: the new window's address opens here, under the same rule as any other.
    webView.load(foundation::URLRequest(navigationAction.request.url));
}

void ExternalLinkViewController::webViewDidRefuseDownload(webkit::WKWebView& /*webView*/) {
    if (isViewLoaded()) uikit::Toast::show(view(), kNotDownloadedMessage);
}
