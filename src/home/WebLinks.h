#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"

// The address rules of the home screen's web content: which links may be opened, and which page
// counts as the web application itself.
class WebLinks {
  public:
    WebLinks() = delete;

    // `text` as a URL when it is an absolute http or https address; nothing for any other scheme
    // (javascript:, data:, file:, the app's own) and for text that does not parse.
    static std::optional<foundation::URL> webAddress(const std::string& text);
    static bool isWebAddress(const foundation::URL& url);
    // Same scheme, host and port (the scheme's default port when none is written).
    static bool sameOrigin(const foundation::URL& a, const foundation::URL& b);
    // Whether `url` lies on the origin of the build's web application.
    static bool isWebApplication(const std::optional<foundation::URL>& url);
};
