#pragma once

#include <string>
#include <vector>

#include "platform/userpool/AttributeType.h"

namespace userpool {

// The signed-in user's name and attributes, as the pool holds them.
struct GetDetailsResponse {
    std::string username;
    std::vector<AttributeType> userAttributes;
};

}  // namespace userpool
