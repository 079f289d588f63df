/*
 * Keeps the registrations in one list guarded by a mutex. post() first drops expired entries and
 * copies the matching handlers under the lock, then calls them with the lock released, so a
 * handler can call back into the centre without deadlock. The copy fixes who is called: a handler
 * that removes or adds a registration affects later posts, not the one under way.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {
namespace {

// Same observer: the same control block (works also for observers that have gone away).
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    // Owner order ignores the stored address, so two pointers that share ownership match even if
    // they point to different parts of an object.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
    // Never deleted, so the centre can still be used by destructors that run at process exit.
    static auto* center = new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
    return *center;
}

void NotificationCenter::addObserver(std::weak_ptr<const void> observer, const std::string& name,
                                     Handler handler, const void* object) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(observer), name, object, std::move(handler)});
}

void NotificationCenter::removeObserver(const std::weak_ptr<const void>& observer) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return sameOwner(e.observer, observer); }),
                   entries_.end());
}

void NotificationCenter::removeObserver(const std::weak_ptr<const void>& observer, const std::string& name,
                                        const void* object) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      // A null `object` matches registrations for any sender,
                                      // including those made for one particular sender. With an
                                      // `object` given, registrations made for every sender stay.
                                      return sameOwner(e.observer, observer) && e.name == name &&
                                             (object == nullptr || e.object == object);
                                  }),
                   entries_.end());
}

std::size_t NotificationCenter::observationCount(const std::weak_ptr<const void>& observer) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Expired entries remain in the list until the next post(), so they are left out here.
        return !e.observer.expired() && sameOwner(e.observer, observer);
    }));
}

void NotificationCenter::post(const Notification& notification) {
    // Declared outside the locked block so that the observers are released with the mutex free: if
    // the last reference is held here, the observer's destructor may itself call removeObserver().
    std::vector<std::pair<std::shared_ptr<const void>, Handler>> targets;
    {
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& e) { return e.observer.expired(); }),
                       entries_.end());
        for (const auto& e : entries_) {
            if (e.name != notification.name) continue;
            if (e.object != nullptr && e.object != notification.object) continue;
            if (auto alive = e.observer.lock()) targets.emplace_back(std::move(alive), e.handler);
        }
    }
    for (const auto& [observer, handler] : targets) {
        // Calling an empty std::function would throw and cut off the observers after it.
        if (handler) handler(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* object,
                              std::map<std::string, std::any> userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

}  // namespace foundation
