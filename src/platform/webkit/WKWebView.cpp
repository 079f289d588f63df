#include "platform/webkit/WKWebView.h"

#include <iostream>
#include <utility>

#include "platform/foundation/BoundedJSON.h"

namespace webkit {

WKWebView::WKWebView(uikit::CGRect frame, WKWebViewConfiguration configuration)
    : UIView(frame),
      configuration_(std::move(configuration)),
      scrollView_(uikit::UIScrollView::make({0, 0, frame.size.width, frame.size.height})) {
    if (!configuration_.userContentController) configuration_.userContentController = WKUserContentController::make();
    if (!configuration_.websiteDataStore) configuration_.websiteDataStore = WKWebsiteDataStore::defaultDataStore();
}

void WKWebView::setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate) {
    if (navigationDelegate_.lock() == delegate) return;
    navigationDelegate_ = delegate;
    didChange("navigationDelegate");
}

void WKWebView::decide(const WKNavigationAction& action, std::function<void()> proceed) {
    auto delegate = navigationDelegate();
    if (!delegate) {
        proceed();
        return;
    }
    std::weak_ptr<WKWebView> weakSelf = std::static_pointer_cast<WKWebView>(shared_from_this());
    bool decided = false;
    delegate->decidePolicyFor(*this, action,
                              [weakSelf, decided, proceed = std::move(proceed)](WKNavigationActionPolicy policy) mutable {
                                  if (decided) return;  // one decision per navigation
                                  decided = true;
                                  if (policy == WKNavigationActionPolicy::allow && !weakSelf.expired()) proceed();
                              });
}

void WKWebView::show(const foundation::URL& url) {
    if (url_ == url) return;
    url_ = url;
    didChange("url");
}

void WKWebView::load(const foundation::URLRequest& request) {
    WKNavigationAction action{request, {true, url_}, WKNavigationAction::NavigationType::other};
    decide(action, [this, request] {
        loaded_.push_back(request);
        didChange("request");
        show(request.url);
    });
}

void WKWebView::reload() {
    if (!url_) return;
    ++reloads_;
    didChange("reload");
}

void WKWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    scripts_.push_back(script);
    pending_.push_back({script, std::move(completion)});
    didChange("evaluations");
}

std::vector<std::string> WKWebView::pendingScripts() const {
    std::vector<std::string> scripts;
    for (const auto& evaluation : pending_) scripts.push_back(evaluation.script);
    return scripts;
}

void WKWebView::didCommitNavigation(const foundation::URL& url) {
    show(url);
    if (auto delegate = navigationDelegate_.lock()) delegate->didCommitNavigation(*this);
}

void WKWebView::didFailProvisionalNavigation(const foundation::Error& error) {
    if (auto delegate = navigationDelegate_.lock()) delegate->didFailProvisionalNavigation(*this, error);
}

bool WKWebView::pageRequestsNavigation(const WKNavigationAction& action) {
    // A delegate may decide later; the answer here is whether it allowed the navigation at once.
    auto allowed = std::make_shared<bool>(false);
    decide(action, [allowed] { *allowed = true; });
    return *allowed;
}

void WKWebView::pageRequestsNewWindow(const WKNavigationAction& action) {
    if (auto delegate = uiDelegate()) delegate->webViewRequestsNewWindow(*this, action);
}

void WKWebView::pageDownloadRefused() {
    if (auto delegate = navigationDelegate()) delegate->webViewDidRefuseDownload(*this);
}

bool WKWebView::postMessage(const std::string& name, const nlohmann::json& body, std::optional<WKFrameInfo> frame) {
    // The controller may outlive this call's caller; keep it for the delivery.
    auto controller = configuration_.userContentController;
    return controller->deliver({name, body, frame.value_or(WKFrameInfo{true, url_})});
}

bool WKWebView::postMessageJSON(const std::string& name, std::string_view body, const WKFrameInfo& frame) {
    if (body.size() > kMaxMessageBytes) {
        std::cout << "Web view: dropped a page message to \"" << name << "\" of " << body.size()
                  << " bytes (the most is " << kMaxMessageBytes << ")" << std::endl;
        return false;
    }
    auto value = foundation::BoundedJSON::parse(body);
    if (!value) {
        std::cout << "Web view: dropped a page message to \"" << name << "\" that is not readable JSON" << std::endl;
        return false;
    }
    return postMessage(name, *value, frame);
}

bool WKWebView::completeEvaluation(std::optional<nlohmann::json> result, std::optional<foundation::Error> error) {
    if (pending_.empty()) return false;
    auto evaluation = std::move(pending_.front());
    pending_.pop_front();
    didChange("evaluations");
    if (evaluation.completion) evaluation.completion(result, error);
    return true;
}

}  // namespace webkit
