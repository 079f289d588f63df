/*
 * Records what the app asks of the engine, announces the changes, and passes the engine's reports
 * and the page's messages on to delegates, handlers and completions. Navigations run through
 * decide, which asks the navigation delegate; load records its request only once allowed. A
 * message arriving as JSON text passes the per-second budget, the size limit and the parser before
 * postMessage gives it to the controller. Scripts wait in pending_ until completeEvaluation
 * answers them, oldest first.
 */
#include "platform/webkit/WKWebView.h"

#include <iostream>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/LimitedLine.h"

namespace webkit {

namespace {

// A page decides how often these are said: each kind is limited.
foundation::LimitedLine& tooLongLines() {
    // A function-local static, so all web views in the process share one limiter for this kind of
    // line. The four below work the same way.
    static foundation::LimitedLine lines("Web view: further page messages too long are not reported");
    return lines;
}
foundation::LimitedLine& unreadableLines() {
    static foundation::LimitedLine lines("Web view: further unreadable page messages are not reported");
    return lines;
}
foundation::LimitedLine& keptBackLines() {
    static foundation::LimitedLine lines(
        "Web view: further page messages refused in the page are not reported");
    return lines;
}
foundation::LimitedLine& droppedInPageLines() {
    static foundation::LimitedLine lines(
        "Web view: further page messages dropped in the page are not reported");
    return lines;
}
foundation::LimitedLine& overBudgetLines() {
    static foundation::LimitedLine lines(
        "Web view: further page messages dropped past the budget are not reported");
    return lines;
}

}  // namespace

WKWebView::WKWebView(uikit::CGRect frame, WKWebViewConfiguration configuration)
    : UIView(frame),
      configuration_(std::move(configuration)),
      scrollView_(uikit::UIScrollView::make({0, 0, frame.size.width, frame.size.height})) {
    // A caller can pass a configuration whose pointers are null. Filling them in here lets
    // postMessage use the controller without a test.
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
    // shared_from_this needs the view to be owned by a shared_ptr, as make arranges; a view on the
    // stack would throw here once it has a delegate.
    std::weak_ptr<WKWebView> weakSelf = std::static_pointer_cast<WKWebView>(shared_from_this());
    bool decided = false;
    delegate->decidePolicyFor(*this, action,
                              [weakSelf, decided, proceed = std::move(proceed)](WKNavigationActionPolicy policy) mutable {
                                  if (decided) return;  // one decision per navigation
                                  decided = true;
                                  // The answer can come after the view is gone. The continuation
                                  // from load captures a bare this, so it must not run then.
                                  if (policy == WKNavigationActionPolicy::allow && !weakSelf.expired()) proceed();
                              });
}

void WKWebView::show(const foundation::URL& url) {
    // An unchanged address is not announced; loading the same page again shows up only as
    // "request".
    if (url_ == url) return;
    url_ = url;
    didChange("url");
}

void WKWebView::load(const foundation::URLRequest& request) {
    // The target is the main frame, described by the address it shows before this load, not by the
    // one requested.
    WKNavigationAction action{request, {true, url_}, WKNavigationAction::NavigationType::other};
    decide(action, [this, request] {
        // The request is stored before it is announced, so an observer of "request" finds it last
        // in loadedRequests(). The address follows, with its own announcement.
        loaded_.push_back(request);
        didChange("request");
        show(request.url);
    });
}

void WKWebView::reload() {
    if (!url_) return;
    // Neither url_ nor the list of requests changes; a reload is visible only through the counter
    // and the announcement.
    ++reloads_;
    didChange("reload");
}

void WKWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    scripts_.push_back(script);
    // scripts_ keeps the full history, while this queue holds only what still awaits a result.
    pending_.push_back({script, std::move(completion)});
    didChange("evaluations");
}

std::vector<std::string> WKWebView::pendingScripts() const {
    std::vector<std::string> scripts;
    for (const auto& evaluation : pending_) scripts.push_back(evaluation.script);
    return scripts;
}

void WKWebView::didCommitNavigation(const foundation::URL& url) {
    // The address moves first, so the delegate reads the committed page from url().
    show(url);
    if (auto delegate = navigationDelegate_.lock()) delegate->didCommitNavigation(*this);
}

void WKWebView::didFailProvisionalNavigation(const foundation::Error& error) {
    if (auto delegate = navigationDelegate_.lock()) delegate->didFailProvisionalNavigation(*this, error);
}

bool WKWebView::pageRequestsNavigation(const WKNavigationAction& action) {
    // A delegate may decide later; the answer here is whether it allowed the navigation at once.
    auto allowed = std::make_shared<bool>(false);
    // The flag is shared, not a captured local, because a delegate that answers later runs this
    // lambda after the method has returned. Such a late permission sets the flag, but the caller
    // has already been told false.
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
    // Without a frame, the sender is taken to be the main frame at the current address.
    return controller->deliver({name, body, frame.value_or(WKFrameInfo{true, url_})});
}

bool WKWebView::admitMessage(std::size_t bytes) {
    const double now = dispatch::mainQueue()->now();
    // The window opens with a message, not on a whole second: one at 10.0 opens it, one at 10.9
    // still counts in it, and one at 11.0 opens the next. A clock that went backwards also opens a
    // new window, so an old start time cannot block messages for long.
    if (!budgetSince_ || now - *budgetSince_ >= 1.0 || now < *budgetSince_) {
        budgetSince_ = now;
        budgetMessages_ = 0;
        budgetBytes_ = 0;
        budgetSpent_ = false;
    }
    // budgetBytes_ never exceeds the limit, so the unsigned subtraction cannot wrap. The byte
    // limit is 3 MiB, which 48 messages of 64 KiB fill exactly. A refused message adds nothing, so
    // a smaller one after it may still fit.
    if (budgetMessages_ < kMessagesPerSecond && bytes <= kMessageBytesPerSecond - budgetBytes_) {
        ++budgetMessages_;
        budgetBytes_ += bytes;
        return true;
    }
    // The exchange lets just the first refusal of a window reach the limiter; the flag is cleared
    // when the next window opens.
    if (!std::exchange(budgetSpent_, true))
        overBudgetLines().print(std::cout, "Web view: a page sent more than " +
                                               std::to_string(kMessagesPerSecond) + " messages or " +
                                               std::to_string(kMessageBytesPerSecond) +
                                               " bytes in a second; the rest of that second's are dropped");
    return false;
}

bool WKWebView::postMessageJSON(const std::string& name, std::string_view body, const WKFrameInfo& frame) {
    // The budget comes first, so overlong and unreadable messages use it up too, and a flood of
    // them is cut off before any parsing.
    if (!admitMessage(body.size())) return false;
    if (body.size() > kMaxMessageBytes) {
        tooLongLines().print(std::cout, "Web view: dropped a page message to \"" + name + "\" of " +
                                            std::to_string(body.size()) + " bytes (the most is " +
                                            std::to_string(kMaxMessageBytes) + ")");
        return false;
    }
    auto value = foundation::BoundedJSON::parse(body);
    if (!value) {
        unreadableLines().print(
            std::cout, "Web view: dropped a page message to \"" + name + "\" that is not readable JSON");
        return false;
    }
    return postMessage(name, *value, frame);
}

void WKWebView::pageRefusedMessage(const std::string& name, PageRefusal why) {
    // The refused text never crossed, so the notice costs one message and no bytes. Once the
    // window's 300 messages are used, the notice is dropped as well.
    if (!admitMessage(0)) return;
    if (why == PageRefusal::tooLong) {
        keptBackLines().print(std::cout, "Web view: a page message to \"" + name + "\" of more than " +
                                             std::to_string(kMaxMessageBytes) +
                                             " bytes was refused in the page");
    } else {
        droppedInPageLines().print(std::cout, "Web view: a page's messages to \"" + name + "\" past " +
                                                  std::to_string(kPageMessagesPerSecond) + " a second or " +
                                                  std::to_string(kPageMessageBytesPerSecond) +
                                                  " bytes a second were dropped in the page");
    }
}

bool WKWebView::completeEvaluation(std::optional<nlohmann::json> result, std::optional<foundation::Error> error) {
    // Results carry no identifier: they are matched to scripts by order alone, so the engine must
    // report one for each script in the order asked.
    if (pending_.empty()) return false;
    // Taken out of the queue before its completion runs, so a completion that asks for another
    // script or reads pendingScripts() no longer finds this one.
    auto evaluation = std::move(pending_.front());
    pending_.pop_front();
    didChange("evaluations");
    if (evaluation.completion) evaluation.completion(result, error);
    return true;
}

}  // namespace webkit
