#pragma once

#include <memory>

#include "core/RegisterResponse.h"

// Outcomes of the registration code screen's requests. Calls arrive on the user-pool client's
// worker thread; the screen acts on the response's status alone.
class ConfirmRegistrationDelegate {
  public:
    virtual ~ConfirmRegistrationDelegate() = default;

    virtual void handleConfirmRegistration(std::shared_ptr<RegisterResponse> response) = 0;
    virtual void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) = 0;
};
