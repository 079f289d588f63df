#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;  // compared without regard to case
    std::string path = "/";
    std::optional<std::chrono::system_clock::time_point> expires;  // none: a session cookie
    bool secure = false;
    bool httpOnly = false;

    bool operator==(const HTTPCookie&) const = default;
};

// The process's shared cookie store. A cookie is identified by its name, domain and path; setting
// one replaces the cookie with the same identity. Observers hear of every cookie added or removed
// so that a presenter can mirror the store into its web engine. Safe to use from any thread;
// observers are called on the changing thread, after the store's lock is released.
class HTTPCookieStorage {
public:
    static std::shared_ptr<HTTPCookieStorage> shared();

    enum class Change { Set, Deleted };
    using Observer = std::function<void(Change, const HTTPCookie&)>;
    using ObserverToken = std::uint64_t;

    // The stored cookies that have not expired, in the order they were first set.
    std::vector<HTTPCookie> cookies() const;
    // False (and nothing stored) when the cookie has no name or no domain. A cookie whose expiry
    // has passed removes the one with its identity instead, as a server's expiring Set-Cookie does.
    bool setCookie(const HTTPCookie& cookie);
    // Removes the stored cookie with the same name, domain and path, if any.
    void deleteCookie(const HTTPCookie& cookie);
    void removeAll();

    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    HTTPCookieStorage() = default;

private:
    struct Notification {
        Change change;
        HTTPCookie cookie;
    };
    std::optional<Notification> eraseLocked(const HTTPCookie& identity);
    void notify(const std::vector<Notification>& notifications) const;

    mutable std::mutex mutex_;
    std::vector<HTTPCookie> cookies_;
    std::map<ObserverToken, std::shared_ptr<const Observer>> observers_;
    ObserverToken nextToken_ = 1;
};

}  // namespace foundation
