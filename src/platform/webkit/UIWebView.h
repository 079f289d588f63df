#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/uikit/UIView.h"

namespace webkit {

// The plain web view: it shows an HTML text it is given, with no script and no page-to-app
// bridge. The presenter renders `html()` against `baseURL()`; nothing here parses the page.
class UIWebView : public uikit::UIView {
public:
    explicit UIWebView(uikit::CGRect frame = {}) : UIView(frame) {}
    static std::shared_ptr<UIWebView> make(uikit::CGRect frame = {}) { return std::make_shared<UIWebView>(frame); }
    bool canBecomeFocused() const override { return true; }

    // Replaces the page. With no base URL, relative links resolve against nothing, so the page
    // cannot reach the network through them.
    void loadHTMLString(const std::string& html, const std::optional<foundation::URL>& baseURL);

    const std::optional<std::string>& html() const { return html_; }
    const std::optional<foundation::URL>& baseURL() const { return baseURL_; }
    // Pages here never run script.
    bool javaScriptEnabled() const { return false; }
    // How many pages were loaded, so a presenter (or a test) can tell a reload from no change.
    int loadCount() const { return loadCount_; }

private:
    std::optional<std::string> html_;
    std::optional<foundation::URL> baseURL_;
    int loadCount_ = 0;
};

}  // namespace webkit
