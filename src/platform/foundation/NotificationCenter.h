#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// A broadcast message: a name, the object that sent it (compared by address only) and user
// information of any types.
struct Notification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;

    // The user-information value under `key` when it holds a T.
    template <class T>
    std::optional<T> value(const std::string& key) const {
        const auto it = userInfo.find(key);
        if (it == userInfo.end()) return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
    }
};

// Delivers posted notifications, synchronously on the posting thread, to the observers registered
// for that name (and for that sender, or for any sender), in the order they registered.
//
// Observers are held weakly: one that has gone away is skipped and forgotten, so a screen that
// forgets to remove itself is never called after its end. While a handler runs its observer is
// kept alive. Safe to use from any thread; handlers run outside the centre's lock and may add or
// remove observers or post.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> defaultCenter();

    // `object` null: notifications from any sender.
    void addObserver(std::weak_ptr<const void> observer, const std::string& name, Handler handler,
                     const void* object = nullptr);
    // Every registration of `observer`.
    void removeObserver(const std::weak_ptr<const void>& observer);
    // The registrations of `observer` for `name`; with `object`, only those for that sender.
    void removeObserver(const std::weak_ptr<const void>& observer, const std::string& name,
                        const void* object = nullptr);
    // How many live registrations `observer` has (for tests and diagnostics).
    std::size_t observationCount(const std::weak_ptr<const void>& observer) const;

    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr,
              std::map<std::string, std::any> userInfo = {});

  private:
    struct Entry {
        std::weak_ptr<const void> observer;
        std::string name;
        const void* object;
        Handler handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace foundation
