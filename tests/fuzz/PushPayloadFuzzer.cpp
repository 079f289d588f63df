// Push payloads as the presenter hands them over: decoded, then taken by the application.
#include "FuzzEnvironment.h"
#include "platform/notifications/RemoteNotifications.h"
#include "shell/AppDelegate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    static auto delegate = std::make_shared<AppDelegate>();
    auto payload = notifications::RemoteNotifications::payload(fuzz::text(data, size));
    if (!payload) return 0;
    delegate->didReceivePushNotification(*payload);
    environment.mainQueue().runUntilIdle();
    return 0;
}
