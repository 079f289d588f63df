/*
 * Keeps the user's notification permission in a small JSON file and tracks arriving notifications
 * in memory, from delivery through the delegate's answer to opening. One mutex guards the shared
 * fields, and the helpers that read or write the permission file run while it is held. Outside
 * callbacks run after it is released: permission and settings answers are posted to the worker
 * pool, delegate calls and the prompt observer to the main queue, and the delivery observer is
 * called directly with a copy. Since the mutex is not recursive, a callback made under it would
 * deadlock on calling back in.
 */
#include "platform/notifications/UNUserNotificationCenter.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"

namespace notifications {
namespace {

// Checks the folder on each call, so readers and writers alike go through that step before
// touching the file.
std::filesystem::path authorizationPath() {
    const auto folder = foundation::dataDirectory() / "notifications";
    foundation::ensureOwnFolder(folder, "the notifications folder");
    return folder / "authorization.json";
}

bool isGranted(UNAuthorizationStatus status) {
    return status == UNAuthorizationStatus::authorized || status == UNAuthorizationStatus::provisional;
}

// The option mask matters only once permission is granted. With granted true and a mask of 5
// (badge 1 and alert 4), alert and badge come out enabled and sound (2) disabled; with granted
// false all three are disabled.
UNNotificationSetting settingFor(bool granted, UNAuthorizationOptions options,
                                 UNAuthorizationOptions option) {
    return granted && (options & option) ? UNNotificationSetting::enabled : UNNotificationSetting::disabled;
}

double secondsSinceEpoch() {
    using namespace std::chrono;
    // A duration in double keeps the fraction of a second: 1500 milliseconds past the epoch gives
    // 1.5.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::current() {
    // The shared pointer is allocated once and never deleted, so work still running on other
    // threads at exit does not find the centre destroyed. Shared ownership is also what lets
    // weak_from_this work in deliver and open.
    static auto* instance =
        new std::shared_ptr<UNUserNotificationCenter>(std::make_shared<UNUserNotificationCenter>());
    return *instance;
}

void UNUserNotificationCenter::setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    // The caller gets a strong reference that keeps the delegate alive for the length of its call,
    // or null if it is gone or was never set.
    return delegate_.lock();
}

// Reads the file afresh on each call, with no cached copy, so callers hold mutex_ to keep a read
// and the store that follows it together. No usable record gives the default: notDetermined with
// no options.
UNUserNotificationCenter::Stored UNUserNotificationCenter::loadStored() const {
    const auto path = authorizationPath();
    // A status and an option mask: anything larger is not the record.
    constexpr std::size_t kMaxFileBytes = 4096;
    const auto found = foundation::readOwnFile(path, kMaxFileBytes, "the recorded notification permission");
    if (found.outcome != foundation::OwnFileRead::Outcome::read) return {};  // none, or set aside: ask again
    const std::string text(found.bytes.begin(), found.bytes.end());
    if (auto stored = readStored(text)) return *stored;
    // A damaged record must not stop every launch: set it aside and ask again.
    std::error_code ec;
    // The error_code overload reports failure without throwing; a failed rename is ignored and the
    // default is returned all the same.
    std::filesystem::rename(path, foundation::asideName(path), ec);
    std::fputs("notifications: the recorded permission could not be read; it was set aside\n", stderr);
    return {};
}

std::optional<UNUserNotificationCenter::Stored> UNUserNotificationCenter::readStored(
    const std::string& text) {
    const auto json = foundation::BoundedJSON::parse(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto status = json->find("status");
    if (status == json->end() || !status->is_number_integer()) return std::nullopt;
    const auto statusValue = status->get<std::int64_t>();
    // This range check must come before the cast to the enum. Only 0 to 3 pass; an unsigned number
    // too large for int64_t turns negative in the conversion above and is refused too.
    if (statusValue < 0 || statusValue > static_cast<int>(UNAuthorizationStatus::provisional))
        return std::nullopt;
    Stored stored{static_cast<UNAuthorizationStatus>(statusValue), UNAuthorizationOptionNone};
    // A record without options is still valid and keeps the empty mask. If the key is present, it
    // must be a non-negative integer that fits the mask type, otherwise the whole record is
    // rejected, not just this field.
    if (const auto options = json->find("options"); options != json->end()) {
        if (!options->is_number_unsigned() ||
            options->get<std::uint64_t>() > std::numeric_limits<UNAuthorizationOptions>::max()) {
            return std::nullopt;
        }
        stored.options = static_cast<UNAuthorizationOptions>(options->get<std::uint64_t>());
    }
    return stored;
}

// A failed write is only logged, so callers carry on and the next loadStored sees whatever the
// file held before.
void UNUserNotificationCenter::store(const Stored& stored) const {
    const nlohmann::json json{{"status", static_cast<int>(stored.status)}, {"options", stored.options}};
    if (!foundation::writeFileAtomically(authorizationPath(), foundation::dataFromString(json.dump()))) {
        std::fputs("notifications: cannot record the notification permission\n", stderr);
    }
}

void UNUserNotificationCenter::requestAuthorization(UNAuthorizationOptions options,
                                                    AuthorizationCompletion completion) {
    std::unique_lock lock(mutex_);
    const Stored stored = loadStored();
    // A recorded answer, including a denial, settles the request at once. The completion still
    // goes through the worker pool, so it does not run inside this call while mutex_ is held.
    if (stored.status != UNAuthorizationStatus::notDetermined) {
        const bool granted = isGranted(stored.status);
        dispatch::WorkerPool::shared()->post(
            [completion = std::move(completion), granted] { completion(granted, std::nullopt); });
        return;
    }
    // Queued before the preset answer is looked at, because resolvePrompt answers only what is in
    // pending_.
    pending_.push_back({options, std::move(completion)});
    if (promptAnswer_) {
        resolvePrompt(*promptAnswer_, lock);
        return;
    }
    // Only the request that opens the question notifies the observer. A second one arriving while
    // the first waits makes the size 2 and simply shares its answer.
    if (pending_.size() == 1 && promptObserver_) {
        dispatch::postToMain([observer = promptObserver_, options] { observer(options); });
    }
}

// Answers all waiting requests with one decision. The caller passes its held lock and gets it back
// unlocked, so it must not touch guarded fields afterwards.
void UNUserNotificationCenter::resolvePrompt(bool granted, std::unique_lock<std::mutex>& lock) {
    auto waiting = std::move(pending_);
    pending_.clear();
    UNAuthorizationOptions requested = UNAuthorizationOptionNone;
    // One answer covers the union of what was asked: a request for badge (1) and another for alert
    // and sound (6) record 7 when granted. A denial records no options.
    for (const auto& request : waiting) requested |= request.options;
    store({granted ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied,
           granted ? requested : UNAuthorizationOptionNone});
    // The record is stored before the lock is released and the completions are posted, so a
    // completion that asks for the settings finds the new answer, provided the write succeeded.
    lock.unlock();
    for (auto& request : waiting) {
        dispatch::WorkerPool::shared()->post(
            [completion = std::move(request.completion), granted] { completion(granted, std::nullopt); });
    }
}

void UNUserNotificationCenter::getNotificationSettings(
    std::function<void(UNNotificationSettings)> completion) {
    Stored stored;
    {
        // The lock covers only the file read; the settings are built from the local copy.
        std::lock_guard lock(mutex_);
        stored = loadStored();
    }
    const bool granted = isGranted(stored.status);
    UNNotificationSettings settings;
    settings.authorizationStatus = stored.status;
    settings.alertSetting = settingFor(granted, stored.options, UNAuthorizationOptionAlert);
    settings.badgeSetting = settingFor(granted, stored.options, UNAuthorizationOptionBadge);
    settings.soundSetting = settingFor(granted, stored.options, UNAuthorizationOptionSound);
    dispatch::WorkerPool::shared()->post(
        [completion = std::move(completion), settings] { completion(settings); });
}

void UNUserNotificationCenter::setPromptAnswer(std::optional<bool> granted) {
    std::unique_lock lock(mutex_);
    // The preset stays in force for later questions until it is replaced; passing nothing clears
    // it and leaves an open question waiting.
    promptAnswer_ = granted;
    // A question already on screen is answered too, as the user would.
    if (granted && !pending_.empty()) resolvePrompt(*granted, lock);
}

void UNUserNotificationCenter::setPromptObserver(std::function<void(UNAuthorizationOptions)> observer) {
    std::lock_guard lock(mutex_);
    promptObserver_ = std::move(observer);
}

bool UNUserNotificationCenter::isPromptShowing() const {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

bool UNUserNotificationCenter::answerPrompt(bool granted) {
    std::unique_lock lock(mutex_);
    if (pending_.empty()) return false;
    resolvePrompt(granted, lock);
    return true;
}

void UNUserNotificationCenter::setAuthorizationStatus(UNAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    Stored stored = loadStored();
    // Switching notifications on in the settings turns on every kind the application may use.
    if (isGranted(status) && stored.options == UNAuthorizationOptionNone) {
        stored.options = UNAuthorizationOptionAlert | UNAuthorizationOptionBadge | UNAuthorizationOptionSound;
    }
    stored.status = status;
    store(stored);
}

// The caller must hold mutex_ and drop the pointer before releasing it, because a later delivery
// can move or erase the vector's elements.
UNUserNotificationCenter::DeliveryRecord* UNUserNotificationCenter::findLocked(
    const std::string& identifier) {
    for (auto& record : deliveries_) {
        if (record.notification.request.identifier == identifier) return &record;
    }
    return nullptr;
}

// Applies a change to one record under the lock, then hands a copy to the observer outside it. The
// change function itself runs with mutex_ held, so it must not call the centre.
void UNUserNotificationCenter::update(const std::string& identifier,
                                      const std::function<void(DeliveryRecord&)>& change) {
    std::optional<DeliveryRecord> changed;
    std::function<void(const DeliveryRecord&)> observer;
    {
        std::lock_guard lock(mutex_);
        DeliveryRecord* record = findLocked(identifier);
        if (record == nullptr) return;  // dropped from the kept window meanwhile
        change(*record);
        changed = *record;
        observer = deliveryObserver_;
    }
    if (observer) observer(*changed);
}

std::string UNUserNotificationCenter::deliver(UNNotificationContent content, ApplicationState state) {
    DeliveryRecord record;
    std::function<void(const DeliveryRecord&)> observer;
    {
        std::lock_guard lock(mutex_);
        // The counter only goes up, so an identifier is not reused after its record is dropped
        // from the window: "notification-1", then "notification-2".
        record.notification.request.identifier = "notification-" + std::to_string(nextIdentifier_++);
        record.notification.request.content = std::move(content);
        record.notification.date = secondsSinceEpoch();
        record.state = state;
        record.authorized = isGranted(loadStored().status);
        // In the background an authorised notification is listed at once. In the foreground shown
        // starts false and waits for the delegate's answer; without permission it stays false.
        record.shown = record.authorized && state == ApplicationState::background;
        deliveries_.push_back(record);
        // Drops the oldest records first: the 65th delivery makes the size 65, so one is erased
        // from the front.
        if (deliveries_.size() > kKeptDeliveries) {
            deliveries_.erase(
                deliveries_.begin(),
                deliveries_.begin() + static_cast<std::ptrdiff_t>(deliveries_.size() - kKeptDeliveries));
        }
        observer = deliveryObserver_;
    }
    // The lock is free here, so the observer may call deliveries() or open(). It hears of the
    // arrival before the delegate is asked.
    if (observer) observer(record);

    const std::string identifier = record.notification.request.identifier;
    if (record.authorized && state == ApplicationState::active) {
        // The queued work and the answer handler hold the centre weakly, so a delegate that keeps
        // the handler does not keep the centre alive, and a late answer finds nothing to update.
        std::weak_ptr<UNUserNotificationCenter> weakSelf = weak_from_this();
        dispatch::postToMain([weakSelf, notification = record.notification, identifier] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto answer = [weakSelf, identifier](UNNotificationPresentationOptions options) {
                if (auto center = weakSelf.lock()) {
                    center->update(identifier, [options](DeliveryRecord& record) {
                        if (record.presentation) return;  // a second answer changes nothing
                        record.presentation = options;
                        // Only the alert bit lists the notification: alert and sound (6) shows it,
                        // while badge and sound (3) records the answer but leaves it unshown.
                        record.shown = (options & UNNotificationPresentationOptionAlert) != 0;
                    });
                }
            };
            if (auto delegate = self->delegate()) {
                delegate->willPresent(*self, notification, std::move(answer));
            } else {
                answer(UNNotificationPresentationOptionNone);
            }
        });
    }
    return identifier;
}

bool UNUserNotificationCenter::open(const std::string& identifier) {
    UNNotificationResponse response;
    DeliveryRecord snapshot;
    std::function<void(const DeliveryRecord&)> observer;
    {
        std::lock_guard lock(mutex_);
        DeliveryRecord* record = findLocked(identifier);
        // Checking and setting opened under one lock means that of two simultaneous calls for the
        // same notification only one returns true and reaches the delegate.
        if (record == nullptr || !record->shown || record->opened) return false;
        record->opened = true;
        response.notification = record->notification;
        snapshot = *record;
        observer = deliveryObserver_;
    }
    if (observer) observer(snapshot);

    std::weak_ptr<UNUserNotificationCenter> weakSelf = weak_from_this();
    dispatch::postToMain([weakSelf, response, identifier] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto delegate = self->delegate();
        // With no delegate the notification stays opened, but responseCompleted remains false
        // because no one calls the handler.
        if (!delegate) return;
        delegate->didReceive(*self, response, [weakSelf, identifier] {
            if (auto center = weakSelf.lock()) {
                center->update(identifier, [](DeliveryRecord& record) { record.responseCompleted = true; });
            }
        });
    });
    return true;
}

std::vector<UNUserNotificationCenter::DeliveryRecord> UNUserNotificationCenter::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

// Returns a copy, which stays valid after the record leaves the window but does not follow later
// changes.
std::optional<UNUserNotificationCenter::DeliveryRecord> UNUserNotificationCenter::delivery(
    const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : deliveries_) {
        if (record.notification.request.identifier == identifier) return record;
    }
    return std::nullopt;
}

void UNUserNotificationCenter::setDeliveryObserver(std::function<void(const DeliveryRecord&)> observer) {
    std::lock_guard lock(mutex_);
    deliveryObserver_ = std::move(observer);
}

}  // namespace notifications
