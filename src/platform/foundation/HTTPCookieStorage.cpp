/*
 * Holds cookies in a vector in the order they were first set and tells observers about changes.
 * Each changing method edits cookies_ under mutex_, collects the resulting notifications in a
 * local list, and passes them to notify() once the lock is released. That order matters because
 * mutex_ is not recursive and an observer may call back into the store.
 */
#include "platform/foundation/HTTPCookieStorage.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace foundation {

namespace {

std::string lowercase(std::string text) {
    // Taking each char as unsigned keeps bytes above 0x7f within the range std::tolower accepts.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool sameIdentity(const HTTPCookie& a, const HTTPCookie& b) {
    return a.name == b.name && a.path == b.path && lowercase(a.domain) == lowercase(b.domain);
}

// A cookie expiring exactly now already counts as expired; one without an expiry never does.
bool hasExpired(const HTTPCookie& cookie, std::chrono::system_clock::time_point now) {
    return cookie.expires && *cookie.expires <= now;
}

}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::shared() {
    static auto* instance = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
    return *instance;
}

// Expired cookies are only left out of the returned copy. They stay in cookies_ until replaced,
// deleted or cleared, and observers hear nothing when one lapses.
std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    std::vector<HTTPCookie> live;
    std::copy_if(cookies_.begin(), cookies_.end(), std::back_inserter(live),
                 [&](const HTTPCookie& cookie) { return !hasExpired(cookie, now); });
    return live;
}

// The caller must hold mutex_. The notification carries the stored cookie with its value, not the
// identity passed in; without a match there is nothing to announce.
std::optional<HTTPCookieStorage::Notification> HTTPCookieStorage::eraseLocked(const HTTPCookie& identity) {
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const HTTPCookie& stored) { return sameIdentity(stored, identity); });
    if (it == cookies_.end()) return std::nullopt;
    Notification removed{Change::Deleted, std::move(*it)};
    cookies_.erase(it);
    return removed;
}

bool HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    if (cookie.name.empty() || cookie.domain.empty()) return false;
    HTTPCookie stored = cookie;
    // sameIdentity() compares paths exactly, so an empty path becomes "/" before any lookup;
    // deleteCookie() does the same to find such cookies.
    if (stored.path.empty()) stored.path = "/";
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        if (hasExpired(stored, std::chrono::system_clock::now())) {
            // The call still returns true when no stored cookie matched, but then nobody is
            // notified.
            if (auto removed = eraseLocked(stored)) notifications.push_back(std::move(*removed));
        } else {
            auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& existing) {
                return sameIdentity(existing, stored);
            });
            // Overwriting in place keeps the cookie's position in the order. Observers get a
            // single Set for a replacement, without a Deleted for the old value.
            if (it != cookies_.end()) {
                *it = stored;
            } else {
                cookies_.push_back(stored);
            }
            notifications.push_back({Change::Set, stored});
        }
    }
    notify(notifications);
    return true;
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    HTTPCookie identity = cookie;
    if (identity.path.empty()) identity.path = "/";
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        if (auto removed = eraseLocked(identity)) notifications.push_back(std::move(*removed));
    }
    notify(notifications);
}

void HTTPCookieStorage::removeAll() {
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        for (auto& cookie : cookies_) notifications.push_back({Change::Deleted, std::move(cookie)});
        cookies_.clear();
    }
    notify(notifications);
}

HTTPCookieStorage::ObserverToken HTTPCookieStorage::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::make_shared<const Observer>(std::move(observer)));
    return token;
}

// Does not wait for a notify() under way on another thread, which may still call this observer
// from its own copy of the list.
void HTTPCookieStorage::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void HTTPCookieStorage::notify(const std::vector<Notification>& notifications) const {
    if (notifications.empty()) return;
    // Called outside the lock so an observer may read or change the store.
    std::vector<std::shared_ptr<const Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        // Sharing ownership keeps an observer valid through its call even if it removes itself.
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (const auto& notification : notifications) {
        for (const auto& observer : observers) {
            // Calling an empty std::function would throw, so an observer registered without a
            // target is skipped.
            if (*observer) (*observer)(notification.change, notification.cookie);
        }
    }
}

}  // namespace foundation
