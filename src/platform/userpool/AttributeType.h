#pragma once

#include <string>

namespace userpool {

// One user attribute of the pool ("email", "custom:guid", ...) with its text value.
struct AttributeType {
    std::string name;
    std::string value;

    bool operator==(const AttributeType&) const = default;
};

}  // namespace userpool
