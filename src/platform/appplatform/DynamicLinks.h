#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appplatform/DynamicLink.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace appplatform {

// The dynamic-link client. A dynamic link is a URL on one of the configured link domains (a
// universal link) or of the configured custom scheme whose query item "link" carries the deep link,
// percent-encoded; DynamicLinkComponents builds them. App::configure sets the domains and the
// scheme; until then the client takes no link. Safe to call from any thread; completions run on
// the main queue, always after the call has returned.
class DynamicLinks {
  public:
    static std::shared_ptr<DynamicLinks> shared();

    // Domains are host names, compared without regard to case.
    void configure(std::vector<std::string> linkDomains, std::string customScheme);
    std::vector<std::string> linkDomains() const;
    bool isLinkDomain(const std::string& host) const;

    using UniversalLinkCompletion =
        std::function<void(std::optional<DynamicLink> dynamicLink, std::optional<foundation::Error> error)>;
    // True when the URL is an https URL on a link domain; its resolution then reaches `completion`: the deep
    // link of "link", an error when "link" is there but holds no URL, or the URL itself when it has
    // no "link" (a short link that no shortening service here can expand). False, and no
    // completion, for any other URL.
    bool handleUniversalLink(const foundation::URL& url, UniversalLinkCompletion completion);

    // The dynamic link a custom-scheme URL carries in "link"; nothing for any other URL, or when
    // "link" holds no URL.
    std::optional<DynamicLink> dynamicLinkFromCustomSchemeURL(const foundation::URL& url) const;

    using ShortenCompletion =
        std::function<void(std::optional<foundation::URL> shortURL, std::vector<std::string> warnings,
                           std::optional<foundation::Error> error)>;
    // A shortening service: given the long link, answers once, on any thread. Without one (the
    // default) the short link is the long link.
    using Shortener = std::function<void(const foundation::URL& longLink, ShortenCompletion completion)>;
    void setShortener(Shortener shortener);
    Shortener shortener() const;

    // Codes: 1 a link that cannot be built, 2 a dynamic link that carries no valid deep link.
    static constexpr const char* kErrorDomain = "DynamicLinksErrorDomain";

    DynamicLinks() = default;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> linkDomains_;
    std::string customScheme_;
    Shortener shortener_;
};

}  // namespace appplatform
