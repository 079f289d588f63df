#pragma once

#include <functional>

#include "platform/foundation/Error.h"
#include "platform/webkit/WKNavigationAction.h"

namespace webkit {

class WKWebView;

enum class WKNavigationActionPolicy { cancel, allow };

// Decides, for a web view, whether each navigation may go ahead: the app's own loads and the
// page's (links, redirects, frames). Main queue.
class WKNavigationDelegate {
  public:
    virtual ~WKNavigationDelegate() = default;
    // Must call `decisionHandler` once. Without a delegate every navigation is allowed.
    virtual void decidePolicyFor(WKWebView& webView, const WKNavigationAction& navigationAction,
                                 std::function<void(WKNavigationActionPolicy)> decisionHandler) {
        decisionHandler(WKNavigationActionPolicy::allow);
    }
    // The page tried to download a file (a link with a download attribute, an attachment, a type
    // the view cannot show): no download ever starts, and this says it was refused.
    virtual void webViewDidRefuseDownload(WKWebView& /*webView*/) {}
    // The main frame now shows the page it was loading (its server answered).
    virtual void didCommitNavigation(WKWebView& webView) {}
    // The main frame's page could not be loaded at all (no answer from its server, no network); the
    // engine shows nothing of its own for it.
    virtual void didFailProvisionalNavigation(WKWebView& webView, const foundation::Error& error) {}
};

}  // namespace webkit
