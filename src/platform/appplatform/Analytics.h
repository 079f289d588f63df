#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/LimitedLine.h"

namespace appplatform {

// The app platform's analytics client. Each event becomes one JSON line
// {"time": ISO-8601 UTC, "name": ..., "parameters": {...}} (no "parameters" member when the event
// has none; "user_id" when one is set) appended to analytics.jsonl in the data folder.
//
// What an event may carry is bounded as an analytics service bounds it, since part of it can come
// from a web page: a name longer than kMaxNameBytes refuses the event (with a console line, for the
// first few); of a parameters dictionary at most kMaxParameters entries are kept, each with a name
// of at most kMaxParameterNameBytes and a text (cut to kMaxTextBytes, on a character boundary),
// number or Boolean value; other entries are left out. A parameters value that is not a dictionary
// is bounded like one entry's value.
//
// The log is written by a writer thread of its own, so that no caller waits for the disk; lines
// waiting for it are bounded (kMaxWaitingBytes, further lines are dropped and counted on the
// console). The file is held to kMaxLogBytes: past that it becomes analytics.jsonl.1 (replacing an
// older one) and a new file starts. It is opened as one of the program's own files (no link
// followed, no waiting on a FIFO; anything but a regular file is set aside). In memory only the
// latest kKeptEvents events are kept. Safe to call from any thread.
class Analytics {
public:
    static std::shared_ptr<Analytics> shared();

    static constexpr std::size_t kMaxNameBytes = 40;
    static constexpr std::size_t kMaxParameters = 25;
    static constexpr std::size_t kMaxParameterNameBytes = 40;
    static constexpr std::size_t kMaxTextBytes = 100;
    static constexpr std::size_t kKeptEvents = 2048;
    static constexpr std::size_t kMaxLogBytes = 4u << 20;
    static constexpr std::size_t kMaxWaitingBytes = 1u << 20;
    static constexpr const char* kLogFileName = "analytics.jsonl";

    struct Event {
        std::string name;
        std::optional<nlohmann::json> parameters;
        std::optional<std::string> userId;
    };

    void logEvent(const std::string& name, const std::optional<nlohmann::json>& parameters);
    void setUserID(const std::optional<std::string>& userId);
    std::optional<std::string> userID() const;

    // The latest kKeptEvents events logged in this process, oldest first (for tests and the
    // presenter's log view), as bounded above.
    std::vector<Event> events() const;
    // How many events were refused for their name.
    std::uint64_t refusedCount() const;

    // Waits until every line logged so far is in the file (or its write failed).
    void waitForWrites();

    Analytics() = default;
    ~Analytics();

private:
    struct Line {
        std::filesystem::path file;
        std::string text;
    };

    void writeLoop();
    static void writeLines(const std::vector<Line>& lines);

    mutable std::mutex mutex_;
    std::deque<Event> events_;
    std::optional<std::string> userId_;
    foundation::LimitedLine refusals_{"analytics: further refusals are not reported"};
    // The writer: `queued_` counts the lines handed to it, `written_` those it has finished.
    std::vector<Line> waiting_;
    std::size_t waitingBytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::thread writer_;
    std::condition_variable wake_;
    std::condition_variable wrote_;
};

}  // namespace appplatform
