/*
 * Joins the application object to the push channel in both directions and keeps one process-wide
 * hook that may edit the user-pool configuration. Registration requests flow from the application
 * to the channel; tokens, errors and pushes flow back, and a push's fetch result is translated on
 * its return. The hook has to be set before the configuration is adjusted, or its change is
 * missed.
 */
#include "shell/ShellLaunch.h"

#include <mutex>
#include <utility>

#include "platform/notifications/RemoteNotifications.h"
#include "platform/uikit/UIApplication.h"

namespace {

std::mutex adjusterMutex;
ShellLaunch::ConfigurationAdjuster& adjusterSlot() {
    // Allocated once and never deleted, so the slot outlives static destruction. Callers hold
    // adjusterMutex while they touch it.
    static auto* slot = new ShellLaunch::ConfigurationAdjuster();
    return *slot;
}

notifications::BackgroundFetchResult toChannel(uikit::UIBackgroundFetchResult result) {
    switch (result) {
        case uikit::UIBackgroundFetchResult::newData:
            return notifications::BackgroundFetchResult::newData;
        case uikit::UIBackgroundFetchResult::noData:
            return notifications::BackgroundFetchResult::noData;
        case uikit::UIBackgroundFetchResult::failed:
            return notifications::BackgroundFetchResult::failed;
    }
    // A value outside the cases above counts as a failed fetch.
    return notifications::BackgroundFetchResult::failed;
}

}  // namespace

void ShellLaunch::wirePlatform() {
    auto application = uikit::UIApplication::shared();
    auto channel = notifications::RemoteNotifications::shared();
    application->setRemoteNotificationRegistrar(
        [] { notifications::RemoteNotifications::shared()->registerForRemoteNotifications(); });
    // The channel reports on the main queue, where the application's events belong.
    channel->setRegistrationSinks(
        [](const foundation::Data& token) { uikit::UIApplication::shared()->receiveDeviceToken(token); },
        [](const foundation::Error& error) {
            uikit::UIApplication::shared()->receiveRegistrationError(error);
        });
    channel->setNotificationSink(
        [](const nlohmann::json& userInfo, notifications::RemoteNotifications::FetchCompletion completion) {
            uikit::UIApplication::shared()->receiveRemoteNotification(
                userInfo, [completion = std::move(completion)](uikit::UIBackgroundFetchResult result) {
                    // An empty completion is skipped, so a push without one still reaches the
                    // application.
                    if (completion) completion(toChannel(result));
                });
        });
}

void ShellLaunch::setServiceConfigurationAdjuster(ConfigurationAdjuster adjuster) {
    std::lock_guard lock(adjusterMutex);
    adjusterSlot() = std::move(adjuster);
}

void ShellLaunch::adjustServiceConfiguration(userpool::ServiceConfiguration& configuration) {
    // The adjuster is copied under the lock and run after its release, so one that calls
    // setServiceConfigurationAdjuster itself does not deadlock on the non-recursive mutex.
    ConfigurationAdjuster adjuster;
    {
        std::lock_guard lock(adjusterMutex);
        adjuster = adjusterSlot();
    }
    if (adjuster) adjuster(configuration);
}
