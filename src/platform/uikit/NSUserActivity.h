#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"

namespace uikit {

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// An activity handed to the application from outside; for a universal link, a browsing activity
// with the link as its web page URL.
struct NSUserActivity {
    std::string activityType = NSUserActivityTypeBrowsingWeb;
    std::optional<foundation::URL> webpageURL;
};

}  // namespace uikit
