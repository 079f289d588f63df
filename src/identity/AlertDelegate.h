#pragma once

#include <string>

// The progress-alert channel from a service to the screen that started a slow request. The screen
// dismisses the alert when the outcome reaches it through the service's result channel. Both
// requirements are optional: a screen overrides the one its services send.
class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void showAlert() {}
    virtual void handleNewAlert(const std::string& message) {}
};
