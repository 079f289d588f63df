#include "platform/appplatform/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/foundation/Paths.h"

namespace appplatform {
namespace {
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
}  // namespace

std::shared_ptr<Analytics> Analytics::shared() {
    static auto* instance = new std::shared_ptr<Analytics>(std::make_shared<Analytics>());
    return *instance;
}

void Analytics::logEvent(const std::string& name, const std::optional<nlohmann::json>& parameters) {
    nlohmann::json line{{"time", isoNow()}, {"name", name}};
    if (parameters) line["parameters"] = *parameters;
    std::lock_guard lock(mutex_);
    if (userId_) line["user_id"] = *userId_;
    events_.push_back({name, parameters, userId_});
    // The user's own, like every file of the data folder; O_APPEND keeps each line whole.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    const auto path = foundation::dataDirectory() / "analytics.jsonl";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    std::size_t done = 0;
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (!written) std::fputs("analytics: cannot append to analytics.jsonl\n", stderr);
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
    return events_;
}

}  // namespace appplatform
