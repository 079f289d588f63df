#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"

namespace appplatform {

// A link the dynamic-link client resolved: the deep link it carries, when it carries one.
struct DynamicLink {
    std::optional<foundation::URL> url;
    // The least app version the link asks for on this platform, when it names one.
    std::optional<std::string> minimumAppVersion;
};

}  // namespace appplatform
