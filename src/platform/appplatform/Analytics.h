#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace appplatform {

// The app platform's analytics client. Each event becomes one JSON line
// {"time": ISO-8601 UTC, "name": ..., "parameters": {...}} (no "parameters" member when the event
// has none; "user_id" when one is set) appended to analytics.jsonl in the data folder.
// Safe to call from any thread.
class Analytics {
public:
    static std::shared_ptr<Analytics> shared();

    struct Event {
        std::string name;
        std::optional<nlohmann::json> parameters;
        std::optional<std::string> userId;
    };

    void logEvent(const std::string& name, const std::optional<nlohmann::json>& parameters);
    void setUserID(const std::optional<std::string>& userId);
    std::optional<std::string> userID() const;

    // Every event logged in this process, in order (for tests and the presenter's log view).
    std::vector<Event> events() const;

    Analytics() = default;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::optional<std::string> userId_;
};

}  // namespace appplatform
