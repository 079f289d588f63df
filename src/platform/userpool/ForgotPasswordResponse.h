/*
 * Carries where the reset code went, absent when not reported.
 */
#pragma once

#include <optional>

#include "platform/userpool/CodeDeliveryDetails.h"

namespace userpool {

struct ForgotPasswordResponse {
    std::optional<CodeDeliveryDetails> codeDeliveryDetails;
};

}  // namespace userpool
