#pragma once

#include <memory>

#include "core/RegisterResponse.h"

// The sign-in code screen's channel for the outcomes of the code confirmation and of a request for
// a new code. Called on the user-pool client's worker thread.
class ConfirmSignInDelegate {
  public:
    virtual ~ConfirmSignInDelegate() = default;
    virtual void handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) = 0;
    virtual void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) = 0;
};
