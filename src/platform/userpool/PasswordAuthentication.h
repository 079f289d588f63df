#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/userpool/PasswordAuthenticationDetails.h"
#include "platform/userpool/PasswordAuthenticationInput.h"
#include "platform/userpool/TaskCompletionSource.h"

namespace userpool {

// The handler that supplies a user name and password when a request needs a session and the pool
// has none. Both calls arrive on a worker thread, never on the main thread.
class PasswordAuthentication {
  public:
    virtual ~PasswordAuthentication() = default;

    // The pool asks for details. The request waiting for the session goes on once `completionSource`
    // is given details (or an error, which fails it); it stays open as long as neither happens.
    virtual void getDetails(
        const PasswordAuthenticationInput& input,
        std::shared_ptr<TaskCompletionSource<PasswordAuthenticationDetails>> completionSource) = 0;

    // The sign-in with the supplied details has ended: no error on success.
    virtual void didCompleteStepWithError(const std::optional<foundation::Error>& error) = 0;
};

}  // namespace userpool
