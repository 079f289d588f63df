#pragma once

#include <functional>

#include "platform/userpool/ServiceConfiguration.h"

// The wiring between platform stand-ins that the phone's platform does by itself, and the one
// place where the launch's user-pool configuration can be adjusted before the pool is registered.
class ShellLaunch {
  public:
    ShellLaunch() = delete;

    // Connects the local push channel to the application: a registration request of the
    // application goes to the channel, and the channel's device token, registration failure and
    // pushes reach the application delegate's callbacks. Safe to call again.
    static void wirePlatform();

    // A change to apply to the user-pool service configuration that the launch installs, after the
    // region and log level are set and before the pool is registered: the local development stack
    // and tests give it their endpoint, transport or clock. Empty (the default) changes nothing.
    using ConfigurationAdjuster = std::function<void(userpool::ServiceConfiguration&)>;
    static void setServiceConfigurationAdjuster(ConfigurationAdjuster adjuster);
    static void adjustServiceConfiguration(userpool::ServiceConfiguration& configuration);
};
