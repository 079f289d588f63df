/*
 * Keeps the latest page and base URL and announces each load, even one with identical text.
 */
#include "platform/webkit/UIWebView.h"

namespace webkit {

void UIWebView::loadHTMLString(const std::string& html, const std::optional<foundation::URL>& baseURL) {
    html_ = html;
    baseURL_ = baseURL;
    ++loadCount_;
    didChange("html");
}

}  // namespace webkit
