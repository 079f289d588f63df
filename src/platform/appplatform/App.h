#pragma once

#include <optional>

#include "platform/appplatform/Options.h"

namespace appplatform {

// The app platform's default app. Configuring it hands the options to its clients: the dynamic-link
// client takes the link domains and the custom scheme; analytics needs nothing from them and works
// before and after. Safe to call from any thread.
class App {
  public:
    App() = delete;

    // Once per process: false, and nothing changes, when the default app is already configured.
    static bool configure(const Options& options);
    static bool isConfigured();
    static std::optional<Options> options();
};

}  // namespace appplatform
