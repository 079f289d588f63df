/*
 * Carries where the repeated code was sent, absent when not reported.
 */
#pragma once

#include <optional>

#include "platform/userpool/CodeDeliveryDetails.h"

namespace userpool {

struct ResendConfirmationCodeResponse {
    std::optional<CodeDeliveryDetails> codeDeliveryDetails;
};

}  // namespace userpool
