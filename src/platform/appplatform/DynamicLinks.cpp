/*
 * Recognises dynamic links by https host or by custom scheme and takes the deep link and minimum
 * version out of their query. configure() stores the domains and the scheme in lower case under
 * the mutex, and the matching methods read them under the same one. Universal links are answered
 * through a completion on the main queue, custom-scheme links by return value. The shortener is
 * only kept here; DynamicLinkComponents::shorten fetches it and calls it.
 */
#include "platform/appplatform/DynamicLinks.h"

#include <algorithm>
#include <cctype>

#include "platform/appplatform/DynamicLinkComponents.h"
#include "platform/dispatch/Queue.h"

namespace appplatform {
namespace {

std::string lowercase(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> queryValue(const foundation::URL& url, const char* name) {
    // The first item of that name wins. An item without a value gives "", which keeps "present but
    // empty" apart from "absent".
    for (const auto& item : url.queryItems()) {
        if (item.name == name) return item.value.value_or("");
    }
    return std::nullopt;
}

// The deep link a dynamic link carries: nothing when it has no "link" item; a link without a URL
// when the item holds none.
std::optional<DynamicLink> carriedLink(const foundation::URL& url) {
    const auto link = queryValue(url, dynamic_link_query::kLink);
    if (!link) return std::nullopt;
    DynamicLink result;
    result.url = foundation::URL::parse(*link);
    if (auto version = queryValue(url, dynamic_link_query::kIOSMinimumAppVersion);
        version && !version->empty()) {
        result.minimumAppVersion = std::move(*version);
    }
    return result;
}

}  // namespace

std::shared_ptr<DynamicLinks> DynamicLinks::shared() {
    // The pointer is never deleted, so the client outlives static destruction and late callers
    // still find it.
    static auto* instance = new std::shared_ptr<DynamicLinks>(std::make_shared<DynamicLinks>());
    return *instance;
}

void DynamicLinks::configure(std::vector<std::string> linkDomains, std::string customScheme) {
    for (auto& domain : linkDomains) domain = lowercase(std::move(domain));
    std::lock_guard lock(mutex_);
    linkDomains_ = std::move(linkDomains);
    customScheme_ = lowercase(std::move(customScheme));
}

std::vector<std::string> DynamicLinks::linkDomains() const {
    std::lock_guard lock(mutex_);
    return linkDomains_;
}

bool DynamicLinks::isLinkDomain(const std::string& host) const {
    if (host.empty()) return false;
    const std::string wanted = lowercase(host);
    std::lock_guard lock(mutex_);
    return std::find(linkDomains_.begin(), linkDomains_.end(), wanted) != linkDomains_.end();
}

bool DynamicLinks::handleUniversalLink(const foundation::URL& url, UniversalLinkCompletion completion) {
    if (url.scheme() != "https" || !isLinkDomain(url.host())) return false;
    std::optional<DynamicLink> link = carriedLink(url);
    std::optional<foundation::Error> error;
    if (!link) {
        link = DynamicLink{url, std::nullopt};
    } else if (!link->url) {
        // Dropping the half-filled link means the completion gets either a link or an error, not
        // both.
        link.reset();
        error = foundation::makeError(kErrorDomain, 2, "The dynamic link carries no valid deep link.");
    }
    dispatch::postToMain([completion = std::move(completion), link = std::move(link),
                          error = std::move(error)] { completion(link, error); });
    return true;
}

std::optional<DynamicLink> DynamicLinks::dynamicLinkFromCustomSchemeURL(const foundation::URL& url) const {
    {
        std::lock_guard lock(mutex_);
        // An empty scheme means none is configured; without that test a URL with an empty scheme
        // would match it. The lock ends with this block, before the query is read.
        if (customScheme_.empty() || url.scheme() != customScheme_) return std::nullopt;
    }
    auto link = carriedLink(url);
    if (!link || !link->url) return std::nullopt;
    return link;
}

void DynamicLinks::setShortener(Shortener shortener) {
    std::lock_guard lock(mutex_);
    shortener_ = std::move(shortener);
}

DynamicLinks::Shortener DynamicLinks::shortener() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller runs the service without holding mutex_ and the service may
    // call back into this client.
    return shortener_;
}

}  // namespace appplatform
