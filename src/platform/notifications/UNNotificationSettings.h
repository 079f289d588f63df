#pragma once

#include <string>

namespace notifications {

// Bit sets with the platform's values, so the numbers the application passes mean the same here.
using UNAuthorizationOptions = unsigned;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionNone = 0;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionBadge = 1u << 0;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionSound = 1u << 1;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionAlert = 1u << 2;

using UNNotificationPresentationOptions = unsigned;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionNone = 0;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBadge = 1u << 0;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionSound = 1u << 1;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionAlert = 1u << 2;

enum class UNAuthorizationStatus : int {
    notDetermined = 0,  // the user has not been asked yet
    denied = 1,
    authorized = 2,
    provisional = 3,
};

const char* toString(UNAuthorizationStatus status);

enum class UNNotificationSetting : int {
    notSupported = 0,
    disabled = 1,
    enabled = 2,
};

// The user's current choices for this application.
struct UNNotificationSettings {
    UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;
    UNNotificationSetting alertSetting = UNNotificationSetting::disabled;
    UNNotificationSetting badgeSetting = UNNotificationSetting::disabled;
    UNNotificationSetting soundSetting = UNNotificationSetting::disabled;

    // One line for the console, e.g. "authorizationStatus: authorized, alert: enabled, ...".
    std::string description() const;
};

}  // namespace notifications
