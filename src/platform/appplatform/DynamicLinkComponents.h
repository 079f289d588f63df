#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/appplatform/DynamicLinks.h"
#include "platform/foundation/URL.h"

namespace appplatform {

// The query items of a long dynamic link, in the order url() writes them.
namespace dynamic_link_query {
inline constexpr const char* kLink = "link";
inline constexpr const char* kForcedRedirect = "force_redirect";
inline constexpr const char* kIOSBundleID = "ios_bundle_id";
inline constexpr const char* kIOSMinimumAppVersion = "ios_min_version";
inline constexpr const char* kIOSAppStoreID = "ios_app_store_id";
inline constexpr const char* kAndroidPackageName = "android_package";
inline constexpr const char* kAndroidMinimumVersion = "android_min_version";
}  // namespace dynamic_link_query

// Empty texts (and a minimum version of 0) are left out of the link.
struct DynamicLinkIOSParameters {
    std::string bundleID;
    std::string minimumAppVersion;
    std::string appStoreID;
};

struct DynamicLinkAndroidParameters {
    std::string packageName;
    int minimumVersion = 0;
};

struct DynamicLinkNavigationInfoParameters {
    bool forcedRedirectEnabled = false;
};

// Builds a dynamic link: the deep link, the link domain it is issued on and what each platform needs
// to open it.
class DynamicLinkComponents {
  public:
    // domainURIPrefix: a host name ("links.example.com") or an https URL without query or fragment
    // ("https://links.example.com/share").
    DynamicLinkComponents(foundation::URL link, std::string domainURIPrefix);

    const foundation::URL& link() const { return link_; }
    const std::string& domainURIPrefix() const { return domainURIPrefix_; }

    std::optional<DynamicLinkNavigationInfoParameters> navigationInfoParameters;
    std::optional<DynamicLinkIOSParameters> iOSParameters;
    std::optional<DynamicLinkAndroidParameters> androidParameters;

    // The long link "<prefix>/?link=<encoded deep link>&...", every value percent-encoded; nothing
    // when the prefix is not a host or an https URL.
    std::optional<foundation::URL> url() const;

    // Asks for the short form. The answer comes on the main queue, after this call has returned:
    // the service's short link, or the long link itself when no shortening service is set; an error
    // (code 1) when no long link can be made. Warnings name what looks wrong but did not stop it,
    // such as a link domain that is not configured.
    void shorten(DynamicLinks::ShortenCompletion completion) const;

  private:
    foundation::URL link_;
    std::string domainURIPrefix_;
};

}  // namespace appplatform
