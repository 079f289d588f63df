#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/notifications/UNUserNotificationCenter.h"

namespace notifications {

// How the application's handling of a delivered push went (the platform's numbers).
enum class BackgroundFetchResult : int { newData = 0, noData = 1, failed = 2 };

// The local push channel: registration for remote notifications and the pushes that arrive.
//
// The device token is 32 random bytes made once per install and kept in the data folder, so every
// registration of the same install hands out the same token. The application layer installs sinks
// for the outcomes (it stands where the platform would call the application delegate); sinks are
// read when an outcome is delivered, always on the main queue, and an outcome with no sink
// installed is dropped. Every operation may be called from any thread.
class RemoteNotifications : public std::enable_shared_from_this<RemoteNotifications> {
  public:
    static std::shared_ptr<RemoteNotifications> shared();

    using TokenSink = std::function<void(const foundation::Data& deviceToken)>;
    using FailureSink = std::function<void(const foundation::Error& error)>;
    using FetchCompletion = std::function<void(BackgroundFetchResult)>;
    using NotificationSink = std::function<void(const nlohmann::json& userInfo, FetchCompletion completion)>;

    void setRegistrationSinks(TokenSink onToken, FailureSink onFailure);
    void setNotificationSink(NotificationSink sink);

    // Obtains the device token off the main queue and reports it (or the failure) on the main
    // queue. Each call reports once.
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    // The token last reported to the token sink.
    std::optional<foundation::Data> deviceToken() const;

    // Tests and the presenter: makes registration fail with this error until cleared, as when the
    // push service cannot be reached.
    void setChannelError(std::optional<foundation::Error> error);

    // A push arrives with this payload. The notification sink hears it on the main queue, in the
    // foreground and in the background alike, and the notification centre delivers it (its
    // delegate decides how it is shown in the foreground) with the payload's alert texts (none
    // when they cannot be read). Returns the centre's identifier for the notification, for
    // UNUserNotificationCenter::open.
    std::string receive(const nlohmann::json& userInfo, ApplicationState state);

    // The texts a push shows: userInfo["aps"]["alert"], a text (the body) or {"title", "body"},
    // each one a text where present; a payload without an alert has two empty texts. Nothing when
    // the payload holds them in another shape; `refusal` then says what is wrong.
    struct AlertTexts {
        std::string title;
        std::string body;
    };
    static std::optional<AlertTexts> alertTexts(const nlohmann::json& userInfo,
                                                std::string* refusal = nullptr);
    // A push's payload as the presenter hands it over (JSON text): nothing unless it is at most
    // kMaxPayloadBytes and one JSON object of ordinary depth whose alert texts can be read;
    // `refusal` then says why.
    static std::optional<nlohmann::json> payload(std::string_view text, std::string* refusal = nullptr);

    struct ReceivedPush {
        std::uint64_t sequence = 0;  // counts every push of the process, from 1
        nlohmann::json userInfo;
        std::optional<BackgroundFetchResult> fetchResult;  // once the sink called its completion
        std::size_t bytes = 0;                              // the payload's size as JSON text
    };
    // The pushes received in this process, oldest first: the latest kKeptPushes whose payloads
    // take no more than kKeptPushBytes together (the newest is always kept).
    std::vector<ReceivedPush> received() const;
    static constexpr std::size_t kKeptPushes = 64;
    // The most a push's payload may take, as the push service carries it.
    static constexpr std::size_t kMaxPayloadBytes = 4096;
    static constexpr std::size_t kKeptPushBytes = 16 * kMaxPayloadBytes;

    // Where the install's token is kept.
    static std::filesystem::path tokenPath();
    static constexpr std::size_t kTokenLength = 32;
    // The domain of the errors the channel itself reports (code 1: no token could be made or kept).
    static constexpr const char* kErrorDomain = "RemoteNotificationsErrorDomain";

    RemoteNotifications() = default;

  private:
    void report(std::optional<foundation::Data> token, std::optional<foundation::Error> error);

    mutable std::mutex mutex_;
    TokenSink tokenSink_;
    FailureSink failureSink_;
    NotificationSink notificationSink_;
    std::optional<foundation::Error> channelError_;
    std::optional<foundation::Data> token_;
    std::vector<ReceivedPush> received_;
    std::size_t keptBytes_ = 0;
    std::uint64_t nextSequence_ = 1;
};

}  // namespace notifications
