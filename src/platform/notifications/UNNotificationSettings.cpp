/*
 * Turns notification permission values into fixed English words and joins them into one line of
 * text, with a file-local overload for the per-kind settings and a public one for the overall
 * status.
 */
#include "platform/notifications/UNNotificationSettings.h"

namespace notifications {
namespace {

const char* toString(UNNotificationSetting setting) {
    switch (setting) {
        case UNNotificationSetting::notSupported:
            return "not supported";
        case UNNotificationSetting::disabled:
            return "disabled";
        case UNNotificationSetting::enabled:
            return "enabled";
    }
    // Reached only by a number outside the enumerators, such as 7 cast to the type, since each
    // named case returns above.
    return "unknown";
}

}  // namespace

const char* toString(UNAuthorizationStatus status) {
    switch (status) {
        case UNAuthorizationStatus::notDetermined:
            return "not determined";
        case UNAuthorizationStatus::denied:
            return "denied";
        case UNAuthorizationStatus::authorized:
            return "authorized";
        case UNAuthorizationStatus::provisional:
            return "provisional";
    }
    return "unknown";
}

std::string UNNotificationSettings::description() const {
    // Starting from a std::string makes each + append text; two bare char pointers could not be
    // added.
    return std::string("authorizationStatus: ") + toString(authorizationStatus) +
           ", alert: " + toString(alertSetting) + ", badge: " + toString(badgeSetting) +
           ", sound: " + toString(soundSetting);
}

}  // namespace notifications
