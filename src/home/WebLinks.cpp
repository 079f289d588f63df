/*
 * Classifies URLs by scheme, host and port: webAddress parses text and keeps only what
 * isWebAddress accepts, while isWebApplication compares a URL with the configured web
 * application's address through sameOrigin.
 */
#include "home/WebLinks.h"

#include <algorithm>
#include <cctype>

#include "core/Config.h"

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An https URL with no port and one with port 443 both give 443, so sameOrigin matches them.
std::optional<int> effectivePort(const foundation::URL& url) {
    if (url.port()) return url.port();
    if (url.scheme() == "https") return 443;
    if (url.scheme() == "http") return 80;
    return std::nullopt;
}

}  // namespace

bool WebLinks::isWebAddress(const foundation::URL& url) {
    return (url.scheme() == "http" || url.scheme() == "https") && !url.host().empty();
}

std::optional<foundation::URL> WebLinks::webAddress(const std::string& text) {
    auto url = foundation::URL::parse(text);
    if (!url || !isWebAddress(*url)) return std::nullopt;
    return url;
}

bool WebLinks::sameOrigin(const foundation::URL& a, const foundation::URL& b) {
    return a.scheme() == b.scheme() && lowered(a.host()) == lowered(b.host()) && effectivePort(a) == effectivePort(b);
}

bool WebLinks::isWebApplication(const std::optional<foundation::URL>& url) {
    // Parsed once, at the first call; if the configured address does not parse, the answer is
    // false for every URL.
    static const auto application = foundation::URL::parse(Config::webviewURL());
    return url && application && sameOrigin(*url, *application);
}
