/*
 * Builds a long dynamic link from a deep link and a link domain, and asks a shortening service for
 * its short form. Both public steps depend on normalisedPrefix: a domain it refuses leaves url()
 * empty and makes shorten() answer with an error. Otherwise shorten() answers with the long link
 * unchanged or with whatever the service returns. Each of these outcomes reaches the completion
 * through dispatch::postToMain, never by a direct call.
 */
#include "platform/appplatform/DynamicLinkComponents.h"

#include <utility>

#include "platform/dispatch/Queue.h"

namespace appplatform {
namespace {

// The prefix as an https URL without a trailing "/", and its host.
std::optional<std::pair<std::string, std::string>> normalisedPrefix(const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    std::string text = prefix.find("://") == std::string::npos ? "https://" + prefix : prefix;
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto url = foundation::URL::parse(text);
    // url() appends "/?link=..." to this text, so a query or fragment already in the prefix would
    // swallow it.
    if (!url || url->scheme() != "https" || url->host().empty() || url->query() || url->fragment()) {
        return std::nullopt;
    }
    return std::make_pair(text, url->host());
}

}  // namespace

DynamicLinkComponents::DynamicLinkComponents(foundation::URL link, std::string domainURIPrefix)
    : link_(std::move(link)), domainURIPrefix_(std::move(domainURIPrefix)) {}

std::optional<foundation::URL> DynamicLinkComponents::url() const {
    const auto prefix = normalisedPrefix(domainURIPrefix_);
    if (!prefix) return std::nullopt;
    namespace q = dynamic_link_query;
    // The deep link is encoded as a whole so that its own "&" and "=" are not read as items of the
    // outer link.
    std::string text =
        prefix->first + "/?" + q::kLink + "=" + foundation::URL::percentEncode(link_.absoluteString());
    auto add = [&text](const char* name, const std::string& value) {
        if (!value.empty()) text += std::string("&") + name + "=" + foundation::URL::percentEncode(value);
    };
    if (navigationInfoParameters && navigationInfoParameters->forcedRedirectEnabled)
        add(q::kForcedRedirect, "1");
    if (iOSParameters) {
        add(q::kIOSBundleID, iOSParameters->bundleID);
        add(q::kIOSMinimumAppVersion, iOSParameters->minimumAppVersion);
        add(q::kIOSAppStoreID, iOSParameters->appStoreID);
    }
    if (androidParameters) {
        add(q::kAndroidPackageName, androidParameters->packageName);
        // Tested here because add() skips only empty texts, and a version of 0 would become the
        // non-empty text "0".
        if (androidParameters->minimumVersion != 0) {
            add(q::kAndroidMinimumVersion, std::to_string(androidParameters->minimumVersion));
        }
    }
    return foundation::URL::parse(text);
}

void DynamicLinkComponents::shorten(DynamicLinks::ShortenCompletion completion) const {
    auto longLink = url();
    if (!longLink) {
        auto error = foundation::makeError(
            DynamicLinks::kErrorDomain, 1,
            "The link domain \"" + domainURIPrefix_ + "\" is not a host or an https URL.");
        dispatch::postToMain([completion = std::move(completion), error = std::move(error)] {
            completion(std::nullopt, {}, error);
        });
        return;
    }

    auto links = DynamicLinks::shared();
    std::vector<std::string> warnings;
    // The prefix surely has a value here, since url() returns a link only after normalising the
    // same text. Only the host is compared, so a path in the prefix plays no part.
    if (!links->isLinkDomain(normalisedPrefix(domainURIPrefix_)->second)) {
        warnings.push_back(
            "The link domain \"" + domainURIPrefix_ +
            "\" is not one of the configured dynamic-link domains; the link will not open the app.");
    }

    auto shortener = links->shortener();
    if (!shortener) {
        dispatch::postToMain(
            [completion = std::move(completion), longLink = std::move(*longLink),
             warnings = std::move(warnings)] { completion(longLink, warnings, std::nullopt); });
        return;
    }
    // Mutable because the captures are moved on into the posted task. A second answer would find
    // the completion already moved from, which is why a service has to answer once.
    shortener(*longLink,
              [completion = std::move(completion), warnings = std::move(warnings)](
                  std::optional<foundation::URL> shortURL, std::vector<std::string> serviceWarnings,
                  std::optional<foundation::Error> error) mutable {
                  // The local domain warning, if there is one, comes before those of the service.
                  warnings.insert(warnings.end(), serviceWarnings.begin(), serviceWarnings.end());
                  dispatch::postToMain([completion = std::move(completion), shortURL = std::move(shortURL),
                                        warnings = std::move(warnings),
                                        error = std::move(error)] { completion(shortURL, warnings, error); });
              });
}

}  // namespace appplatform
