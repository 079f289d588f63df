#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/userpool/CodeDeliveryDetails.h"

namespace userpool {

class User;

// The answer to a sign-up: the new user (its confirmedStatus() set from userConfirmed).
struct SignUpResponse {
    std::shared_ptr<User> user;
    bool userConfirmed = false;
    std::string userSub;
    std::optional<CodeDeliveryDetails> codeDeliveryDetails;
};

}  // namespace userpool
