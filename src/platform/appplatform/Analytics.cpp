/*
 * Records named events twice: in a bounded in-memory list, and as JSON lines that a background
 * thread appends to a log file. logEvent trims the parameters, stamps the current user id and
 * queues the line; writeLoop takes the whole queue at once and passes it to writeLines, which does
 * the file work without holding mutex_. The counters queued_ and written_ tie the two sides
 * together, so that waitForWrites can tell when earlier lines have been dealt with.
 */
#include "platform/appplatform/Analytics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"

namespace appplatform {
namespace {

using json = nlohmann::json;

std::string isoNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// `text` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string cutText(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out; while it is a continuation byte, the cut would split a
    // character, so it moves back. Cutting "aé" (61 C3 A9) to 2 bytes finds A9 at index 2, steps
    // to C3 at index 1 and keeps "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A parameter value as the log keeps it: a text (cut), a number or a Boolean; nothing otherwise.
std::optional<json> boundedValue(const json& value) {
    if (value.is_string()) return json(cutText(value.get_ref<const std::string&>(), Analytics::kMaxTextBytes));
    if (value.is_number() || value.is_boolean()) return value;
    return std::nullopt;
}

std::optional<json> boundedParameters(const std::optional<json>& parameters) {
    if (!parameters) return std::nullopt;
    if (!parameters->is_object()) return boundedValue(*parameters);
    json kept = json::object();
    for (const auto& [key, value] : parameters->items()) {
        // The limit counts entries kept, not entries seen. nlohmann::json iterates an object in
        // key order, so the keys that sort first survive.
        if (kept.size() == Analytics::kMaxParameters) break;
        if (key.empty() || key.size() > Analytics::kMaxParameterNameBytes) continue;
        if (auto bounded = boundedValue(value)) kept[key] = std::move(*bounded);
    }
    return kept;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A short write just continues from where it stopped; a zero return counts as failure, so
        // the loop cannot spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Moves a full log to "<log>.1", replacing the older one, so that the log and its one older file
// stay within twice the bound.
bool rotate(const std::filesystem::path& file) {
    auto older = file;
    older += ".1";
    // rename() replaces a file or link at the older name without following it; a folder there is
    // set aside first.
    if (::rename(file.c_str(), older.c_str()) == 0) return true;
    if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
    return foundation::setAside(older, "the older analytics log", "is a folder") &&
           ::rename(file.c_str(), older.c_str()) == 0;
}

}  // namespace

std::shared_ptr<Analytics> Analytics::shared() {
    static auto* instance = [] {
        // This instance is never destroyed, so the flush at exit cannot rely on the destructor.
        auto* made = new std::shared_ptr<Analytics>(std::make_shared<Analytics>());
        // Lines still waiting for the writer reach the file before the process ends.
        std::atexit([] { Analytics::shared()->waitForWrites(); });
        return made;
    }();
    return *instance;
}

// The writer leaves its loop only once the queue is empty, so joining it also writes out what is
// still waiting.
Analytics::~Analytics() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
}

void Analytics::logEvent(const std::string& name, const std::optional<json>& parameters) {
    if (name.size() > kMaxNameBytes) {
        // The first refusals are worth a line each; a page that keeps trying must not flood the console.
        refusals_.print(std::cerr, "analytics: refused an event whose name is " +
                                       std::to_string(name.size()) + " bytes long (at most " +
                                       std::to_string(kMaxNameBytes) + ")");
        return;
    }
    Event event{name, boundedParameters(parameters), std::nullopt};
    json line{{"time", isoNow()}, {"name", name}};
    if (event.parameters) line["parameters"] = *event.parameters;
    // The path is taken here, on the caller's thread, where the environment is read.
    const auto file = foundation::dataDirectory() / kLogFileName;

    std::lock_guard lock(mutex_);
    if (userId_) line["user_id"] = *userId_;
    event.userId = userId_;
    events_.push_back(std::move(event));
    if (events_.size() > kKeptEvents) events_.pop_front();

    // Invalid UTF-8 is replaced, where the default handler would throw. Line breaks inside strings
    // come out escaped, so each event stays on one line.
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
    // A line dropped here is missing from the file only: its event is already in events_. It is
    // not added to queued_, so waitForWrites does not wait for it.
    if (waitingBytes_ + text.size() > kMaxWaitingBytes) {
        if (dropped_++ == 0) std::fputs("analytics: the log cannot keep up; dropping lines\n", stderr);
        return;
    }
    waitingBytes_ += text.size();
    waiting_.push_back({file, std::move(text)});
    ++queued_;
    // Started by the first queued line; mutex_ is held, so two callers cannot both start a writer.
    if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
    wake_.notify_one();
}

void Analytics::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and everything is written
        const auto lines = std::move(waiting_);
        waiting_.clear();
        waitingBytes_ = 0;
        // Marks the end of this batch. If queued_ is 5 here and two lines arrive during the write,
        // written_ becomes 5 and those two wait for the next round.
        const auto upTo = queued_;
        const auto dropped = dropped_;
        dropped_ = 0;
        lock.unlock();
        if (dropped > 0) std::fprintf(stderr, "analytics: %llu lines were dropped\n", static_cast<unsigned long long>(dropped));
        writeLines(lines);
        lock.lock();
        // Advances even when the write failed, so waitForWrites cannot hang on a broken log.
        written_ = upTo;
        wrote_.notify_all();
    }
}

void Analytics::writeLines(const std::vector<Line>& lines) {
    std::size_t i = 0;
    while (i < lines.size()) {
        const auto& file = lines[i].file;
        int fd = foundation::openOwnFileForAppend(file, "the analytics log");
        struct stat info {};
        std::uintmax_t size = fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
        bool ok = fd >= 0;
        for (; i < lines.size() && lines[i].file == file; ++i) {
            // After a failure the rest of this file's lines are skipped, but i still advances, so
            // the outer loop ends.
            if (!ok) continue;
            const auto& text = lines[i].text;
            // With a bound of 1000, a 900-byte log takes a 100-byte line but rotates before a
            // 101-byte one. An empty file accepts a line of any length, since rotating could not
            // make room for it.
            if (size > 0 && size + text.size() > kMaxLogBytes) {
                ::close(fd);
                // The old descriptor is already closed, so a failed rotation must leave -1 here,
                // or the close after the loop would hit it again.
                fd = rotate(file) ? foundation::openOwnFileForAppend(file, "the analytics log") : -1;
                size = 0;
                ok = fd >= 0;
                if (!ok) continue;
            }
            ok = writeAll(fd, text);
            size += text.size();
        }
        if (fd >= 0) ::close(fd);
        if (!ok) std::fputs("analytics: cannot append to analytics.jsonl\n", stderr);
    }
}

void Analytics::waitForWrites() {
    std::unique_lock lock(mutex_);
    // Fixed at entry: lines queued later by other threads do not prolong the wait.
    const auto upTo = queued_;
    wrote_.wait(lock, [&] { return written_ >= upTo; });
}

void Analytics::setUserID(const std::optional<std::string>& userId) {
    std::lock_guard lock(mutex_);
    userId_ = userId;
}

std::optional<std::string> Analytics::userID() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

std::vector<Analytics::Event> Analytics::events() const {
    std::lock_guard lock(mutex_);
    return {events_.begin(), events_.end()};
}

std::uint64_t Analytics::refusedCount() const {
    return refusals_.count();
}

}  // namespace appplatform
