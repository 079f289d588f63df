#pragma once

#include <optional>
#include <string>

namespace userpool {

// Where the pool sent a code, as it reports it; each part is absent when the answer lacks it.
struct CodeDeliveryDetails {
    std::optional<std::string> destination;     // masked, e.g. "+*******4567"
    std::optional<std::string> deliveryMedium;  // "SMS" or "EMAIL"
    std::optional<std::string> attributeName;   // e.g. "phone_number"
};

}  // namespace userpool
