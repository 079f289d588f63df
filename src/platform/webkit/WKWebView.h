#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/WKFrameInfo.h"
#include "platform/webkit/WKNavigationAction.h"
#include "platform/webkit/WKNavigationDelegate.h"
#include "platform/webkit/WKUIDelegate.h"
#include "platform/webkit/WKWebViewConfiguration.h"

namespace webkit {

// A web view that runs pages with script: the model of what is asked of the engine (the requests,
// reloads and scripts), of what the engine reported back (the page shown now), and of the bridge
// between page and app (the configuration's script-message handlers).
//
// The model is the truth for what is requested; a presenter backs it with a real engine, feeds the
// engine's reports in through the engine side below, and learns of every change by the change
// announcements: "request" (a load), "reload", "url" (the page shown), "evaluations" (a script to
// run), "navigationDelegate". Tests play the engine and the page through the same entries.
//
// Every navigation, the app's loads and the page's own, is first put to the navigation delegate;
// a cancelled one changes nothing. The page address the view holds moves with the app's own loads
// and with what the engine reports committed in the main frame, never with a frame's navigation.
// A page's request for a new window goes to the UI delegate. Main queue.
class WKWebView : public uikit::UIView {
  public:
    using EvaluationCompletion = std::function<void(const std::optional<nlohmann::json>& result,
                                                    const std::optional<foundation::Error>& error)>;

    explicit WKWebView(uikit::CGRect frame = {}, WKWebViewConfiguration configuration = {});
    static std::shared_ptr<WKWebView> make(uikit::CGRect frame = {}, WKWebViewConfiguration configuration = {}) {
        return std::make_shared<WKWebView>(frame, std::move(configuration));
    }

    const WKWebViewConfiguration& configuration() const { return configuration_; }
    // The page takes the keyboard's focus as a whole; the engine moves it among the page's own controls.
    bool canBecomeFocused() const override { return true; }
    // The scroll view the page is shown in (its insets place the page).
    std::shared_ptr<uikit::UIScrollView> scrollView() const { return scrollView_; }

    // Held weakly.
    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate);
    // Held weakly; without one a page's new window opens nowhere.
    std::shared_ptr<WKUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(const std::shared_ptr<WKUIDelegate>& delegate) { uiDelegate_ = delegate; }

    // Starts loading `request` in the main frame, when the navigation delegate allows it; the page
    // shown becomes the request's URL.
    void load(const foundation::URLRequest& request);
    // Loads the page shown again; nothing before a page was loaded.
    void reload();
    // The page shown now, as the engine last reported it (or the last load started).
    const std::optional<foundation::URL>& url() const { return url_; }
    // Every request the view started loading, in order.
    const std::vector<foundation::URLRequest>& loadedRequests() const { return loaded_; }
    int reloadCount() const { return reloads_; }

    // Runs `script` in the page's main frame; `completion` hears the script's value or its error
    // when the engine has run it.
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion = {});
    // Scripts the engine has not run yet, oldest first.
    std::vector<std::string> pendingScripts() const;
    // Every script asked for, in order.
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    // The most a page's message may take as JSON text; a longer one is dropped unread.
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
    // The most messages, and bytes of them, the page's own process lets cross to the program in a
    // second; past either, that second's further messages are dropped where the page posts them.
    static constexpr std::size_t kPageMessagesPerSecond = 100;
    static constexpr std::size_t kPageMessageBytesPerSecond = 1024 * 1024;
    // What the program itself takes in a second, whatever the page's process lets through (a page
    // that took over its process passes no script of ours). More than the page's own budget: the
    // page's seconds and the program's do not line up, and a busy main loop takes in several of the
    // page's seconds at once.
    static constexpr std::size_t kMessagesPerSecond = 3 * kPageMessagesPerSecond;
    static constexpr std::size_t kMessageBytesPerSecond = 3 * kPageMessageBytesPerSecond;

    // Why the page's own process kept a message back.
    enum class PageRefusal {
        tooLong,     // more than kMaxMessageBytes
        overBudget,  // past this second's kPageMessagesPerSecond or kPageMessageBytesPerSecond
    };

    // ---- Engine side (the presenter; tests as engine and page)
    // The main frame now shows `url` (a load finished, was redirected, or the page went on).
    void didCommitNavigation(const foundation::URL& url);
    // The main frame's load failed without an answer (not a cancellation, not a refused policy).
    void didFailProvisionalNavigation(const foundation::Error& error);
    // The page asks for a navigation (a link, a script, a form, a frame's load) in
    // `action.targetFrame`. True when the navigation delegate let it go ahead. The page address
    // moves only when the engine reports the main frame committed (didCommitNavigation).
    bool pageRequestsNavigation(const WKNavigationAction& action);
    // The page asks to open `action.request` in a new window: the UI delegate decides.
    void pageRequestsNewWindow(const WKNavigationAction& action);
    // The page tried to download a file, which the engine refused: the navigation delegate hears it.
    void pageDownloadRefused();
    // The page posts `body` to window.webkit.messageHandlers.<name>, from `frame` (by default the
    // main frame showing url()). False when no live handler is registered under `name`.
    bool postMessage(const std::string& name, const nlohmann::json& body,
                     std::optional<WKFrameInfo> frame = std::nullopt);
    // The same for a body as the engine hands it over, JSON text: past this second's
    // kMessagesPerSecond or kMessageBytesPerSecond, more than kMaxMessageBytes, or not one JSON
    // value within BoundedJSON's depth, and the message is dropped with a console line (a limited
    // one, see foundation::LimitedLine), before it is decoded or reaches a handler. False when
    // dropped or nobody listens.
    bool postMessageJSON(const std::string& name, std::string_view body, const WKFrameInfo& frame);
    // The page's own process kept back a message to `name` (or, past the budget, that second's
    // further ones): only that it did crossed, and it counts as a message against the program's
    // budget. A limited console line says so.
    void pageRefusedMessage(const std::string& name, PageRefusal why);
    // The engine has run the oldest pending script: its value, or the error it raised. False when
    // none was pending.
    bool completeEvaluation(std::optional<nlohmann::json> result, std::optional<foundation::Error> error = std::nullopt);

  private:
    struct Evaluation {
        std::string script;
        EvaluationCompletion completion;
    };
    // Asks the navigation delegate; `proceed` runs when it allows.
    void decide(const WKNavigationAction& action, std::function<void()> proceed);
    void show(const foundation::URL& url);
    // Whether one more message of `bytes` fits this second's budget (the main queue's clock); the
    // first one past it in a second says so on the console.
    bool admitMessage(std::size_t bytes);

    WKWebViewConfiguration configuration_;
    std::shared_ptr<uikit::UIScrollView> scrollView_;
    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WKUIDelegate> uiDelegate_;
    std::optional<foundation::URL> url_;
    std::vector<foundation::URLRequest> loaded_;
    int reloads_ = 0;
    std::vector<std::string> scripts_;
    std::deque<Evaluation> pending_;
    // The page's messages in the second that started at `budgetSince_`.
    std::optional<double> budgetSince_;
    std::size_t budgetMessages_ = 0;
    std::size_t budgetBytes_ = 0;
    bool budgetSpent_ = false;
};

}  // namespace webkit
