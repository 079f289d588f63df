#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/notifications/UNNotification.h"
#include "platform/notifications/UNNotificationSettings.h"
#include "platform/notifications/UNUserNotificationCenterDelegate.h"

namespace notifications {

// Where the application is when a notification arrives.
enum class ApplicationState { active, background };

// The application's notification centre: the user's permission, and the notifications that arrive.
//
// Threads: the answers to requestAuthorization and getNotificationSettings come on a worker thread,
// never on the main queue, as the platform's centre answers on a queue of its own; callers that
// touch the interface hop to the main queue themselves. Delegate calls are made on the main queue.
// Every operation may be called from any thread.
//
// The user's permission is kept in the data folder, so the question is asked once per install; the
// presenter (or a test) answers it through setPromptAnswer or answerPrompt.
class UNUserNotificationCenter : public std::enable_shared_from_this<UNUserNotificationCenter> {
  public:
    static std::shared_ptr<UNUserNotificationCenter> current();

    // Held weakly: the centre never keeps its delegate alive.
    void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);
    std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;

    using AuthorizationCompletion = std::function<void(bool granted, std::optional<foundation::Error> error)>;
    // Asks the user the first time; later requests get the recorded answer without asking again.
    // granted is true when notifications are authorised (also provisionally).
    void requestAuthorization(UNAuthorizationOptions options, AuthorizationCompletion completion);
    void getNotificationSettings(std::function<void(UNNotificationSettings settings)> completion);

    // --- The permission question, for the presenter and tests.
    // An answer given in advance: the question is answered with it as soon as it is asked.
    // Nothing (the default) leaves the question open until answerPrompt.
    void setPromptAnswer(std::optional<bool> granted);
    // Called on the main queue whenever the question starts waiting for the user (presenter).
    void setPromptObserver(std::function<void(UNAuthorizationOptions requested)> observer);
    bool isPromptShowing() const;
    // The user answers the open question; every waiting request completes. False when none is open.
    bool answerPrompt(bool granted);
    // The user changes the permission in the system settings (also back to notDetermined).
    void setAuthorizationStatus(UNAuthorizationStatus status);

    // --- Notifications arriving.
    struct DeliveryRecord {
        UNNotification notification;
        ApplicationState state = ApplicationState::active;
        // False when the user has not allowed notifications: nothing is shown and the delegate is
        // not asked.
        bool authorized = false;
        // In the foreground, the delegate's answer once it has called its completion handler.
        std::optional<UNNotificationPresentationOptions> presentation;
        bool shown = false;  // in the notification list, where the user can open it
        bool opened = false;
        bool responseCompleted = false;  // the delegate called didReceive's completion handler
    };
    // A notification arrives: in the foreground the delegate decides on the main queue how it is
    // shown (an answer with the alert option shows it); in the background it is shown in the list.
    // Returns the request identifier.
    std::string deliver(UNNotificationContent content, ApplicationState state);
    // The user opens a shown notification: the delegate hears didReceive on the main queue. False
    // when no shown, unopened notification has this identifier.
    bool open(const std::string& identifier);
    // The most recent deliveries (at most kKeptDeliveries), oldest first.
    std::vector<DeliveryRecord> deliveries() const;
    std::optional<DeliveryRecord> delivery(const std::string& identifier) const;
    // Called after a delivery record changes, on the thread that changed it (presenter).
    void setDeliveryObserver(std::function<void(const DeliveryRecord&)> observer);

    static constexpr std::size_t kKeptDeliveries = 64;

    UNUserNotificationCenter() = default;

  private:
    struct PendingRequest {
        UNAuthorizationOptions options;
        AuthorizationCompletion completion;
    };
    struct Stored {
        UNAuthorizationStatus status = UNAuthorizationStatus::notDetermined;
        UNAuthorizationOptions options = UNAuthorizationOptionNone;
    };
    // The recorded answer; a record that cannot be read is set aside and counts as none.
    Stored loadStored() const;
    // Nothing unless `text` is a record whose every value has its type and range.
    static std::optional<Stored> readStored(const std::string& text);
    void store(const Stored& stored) const;
    void resolvePrompt(bool granted, std::unique_lock<std::mutex>& lock);
    DeliveryRecord* findLocked(const std::string& identifier);
    void update(const std::string& identifier, const std::function<void(DeliveryRecord&)>& change);

    mutable std::mutex mutex_;
    std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
    std::optional<bool> promptAnswer_;
    std::function<void(UNAuthorizationOptions)> promptObserver_;
    std::vector<PendingRequest> pending_;
    std::vector<DeliveryRecord> deliveries_;
    std::function<void(const DeliveryRecord&)> deliveryObserver_;
    std::uint64_t nextIdentifier_ = 1;
};

}  // namespace notifications
