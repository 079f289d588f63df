#pragma once

#include <memory>

#include "core/RegisterResponse.h"

// The sign-in screen's channel for the outcome of a sign-in code request. Called on the user-pool
// client's worker thread: the receiver moves to the main queue before it touches the interface.
class SignInDelegate {
  public:
    virtual ~SignInDelegate() = default;
    virtual void handleSignInResponse(std::shared_ptr<RegisterResponse> response) = 0;
};
