#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/RegisterResponse.h"

// The login result channel. Both requirements are optional and, unlike the other channels, the
// login service asks the receiver whether it provides one before calling it. A receiver declares
// what it provides by overriding the matching `provides...` query to return true next to the
// requirement itself; a requirement whose query stays false is never called.
//
// Called on the user-pool client's worker thread: the receiver moves to the main queue before it
// touches the interface.
class LoginDelegate {
  public:
    virtual ~LoginDelegate() = default;

    virtual bool providesHandleLoginComplete() const { return false; }
    virtual void handleLoginComplete(std::shared_ptr<RegisterResponse> response) {}

    virtual bool providesUpdateUserName() const { return false; }
    // The user name the pool last knew (absent when it knows none), sent when the pool asks for
    // password details.
    virtual void updateUserName(const std::optional<std::string>& username) {}
};
