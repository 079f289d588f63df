#pragma once

#include "platform/webkit/WKNavigationAction.h"

namespace webkit {

class WKWebView;

// What a web view's page asks of the app beyond moving its own frames: a new window. Main queue.
class WKUIDelegate {
  public:
    virtual ~WKUIDelegate() = default;
    // The page asks to open `navigationAction.request` in a new window (a link whose target names
    // no frame, such as "_blank", or window.open). The engine never opens a window of its own: the
    // delegate shows the address where it sees fit, or not at all (the default).
    virtual void webViewRequestsNewWindow(WKWebView& /*webView*/, const WKNavigationAction& /*navigationAction*/) {}
};

}  // namespace webkit
