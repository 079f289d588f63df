#pragma once

#include <memory>

#include "core/RegisterResponse.h"

// The welcome service's result channel.
class WelcomeDelegate {
  public:
    virtual ~WelcomeDelegate() = default;

    // A legacy account's new credentials are ready: WelcomeService::getNewUsernameAndPassword().
    // Main queue.
    virtual void handleNewUsernameAndPassword() = 0;
    // The outcome of WelcomeService::login(). Called on the user-pool client's worker thread: the
    // receiver moves to the main queue before it touches the interface.
    virtual void handleAutoLoginComplete(std::shared_ptr<RegisterResponse> response) = 0;
};
