#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace notifications {

// What a notification shows and carries. userInfo is the push payload as it arrived.
struct UNNotificationContent {
    std::string title;
    std::string body;
    nlohmann::json userInfo = nlohmann::json::object();
};

struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;
};

// A notification as the notification centre hands it to its delegate.
struct UNNotification {
    UNNotificationRequest request;
    double date = 0;  // seconds since the Unix epoch, when it arrived
};

// The action a user opens a notification with; tapping the notification itself.
inline constexpr const char* kUNNotificationDefaultActionIdentifier = "default";

// The user's answer to a shown notification.
struct UNNotificationResponse {
    UNNotification notification;
    std::string actionIdentifier = kUNNotificationDefaultActionIdentifier;
};

}  // namespace notifications
