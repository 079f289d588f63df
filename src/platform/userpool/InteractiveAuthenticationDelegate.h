#pragma once

#include <memory>

#include "platform/userpool/PasswordAuthentication.h"

namespace userpool {

// Asked by the pool when a request needs a session that the store cannot give or refresh.
// Called on a worker thread; an implementation that touches the interface posts to the main queue.
class InteractiveAuthenticationDelegate {
  public:
    virtual ~InteractiveAuthenticationDelegate() = default;

    // The handler to ask for a user name and password; null fails the waiting request.
    virtual std::shared_ptr<PasswordAuthentication> startPasswordAuthentication() = 0;
};

}  // namespace userpool
