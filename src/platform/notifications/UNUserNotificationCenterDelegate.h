#pragma once

#include <functional>

#include "platform/notifications/UNNotification.h"
#include "platform/notifications/UNNotificationSettings.h"

namespace notifications {

class UNUserNotificationCenter;

// Both operations are optional; the defaults answer as the centre does for a delegate that does
// not implement them (nothing shown in the foreground; an opened notification just completes).
// Called on the main queue. The completion handlers may be called from any thread, once.
class UNUserNotificationCenterDelegate {
  public:
    virtual ~UNUserNotificationCenterDelegate() = default;

    // A notification arrived while the application is in the foreground: answer how to show it.
    virtual void willPresent(UNUserNotificationCenter& center, const UNNotification& notification,
                             std::function<void(UNNotificationPresentationOptions)> completionHandler) {
        completionHandler(UNNotificationPresentationOptionNone);
    }

    // The user opened a notification.
    virtual void didReceive(UNUserNotificationCenter& center, const UNNotificationResponse& response,
                            std::function<void()> completionHandler) {
        completionHandler();
    }
};

}  // namespace notifications
