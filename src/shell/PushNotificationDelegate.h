#pragma once

#include <optional>
#include <string>

#include "shell/DeepLink.h"

// The routing of push codes and link targets. Held weakly by the push-notification service and
// called synchronously from its operations, on the caller's thread.
class PushNotificationDelegate {
  public:
    virtual ~PushNotificationDelegate() = default;

    virtual void handleDeepLink(const std::optional<DeepLink>& deepLink) = 0;
    virtual void handleRemoteNotification(const std::string& code) = 0;
};
