#pragma once

#include <string_view>

// The cloud regions the user-pool client can be configured for. Only the one our pools live in is
// listed; add members here when a pool moves.
enum class AWSRegionType { USWest2 };

// The region's code as the service's endpoints and pool identifiers spell it ("us-west-2").
constexpr std::string_view AWSRegionCode(AWSRegionType region) {
    switch (region) {
        case AWSRegionType::USWest2:
            return "us-west-2";
    }
    return {};
}
