#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Values the whole application shares: the home screen's destinations and the one way to report an
// analytics event.
class Constants {
  public:
    Constants() = delete;

    // Destinations of the home screen, as notifications, links and the home screen pass them around.
    static constexpr int TAB_HOME = 0;
    static constexpr int TAB_REFERRAL = 1;
    static constexpr int SHOW_CHAT = 2;
    static constexpr int SHOW_BUDGET = 3;

    // Reports `name`, behind the build's environment prefix, to the analytics client. Absent
    // parameters reach the client as absent, never as an empty dictionary. Any thread.
    static void logEvent(const std::string& name,
                         const std::optional<nlohmann::json>& parameters = std::nullopt);
};
