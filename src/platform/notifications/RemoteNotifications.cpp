/*
 * Hands out a lasting device token and passes arriving pushes to the application and the
 * notification centre. Registration goes from the caller to a worker, which reads or makes the
 * token, and then through report() to the main queue, where token_ is set and a sink called.
 * receive() records the push in a bounded history, queues the notification sink and delivers to
 * the centre on the calling thread; the sink's completion later finds its record by sequence
 * number. mutex_ guards the shared state and is released before a sink runs. payload() and
 * receive() both rely on alertTexts() to read the alert.
 */
#include "platform/notifications/RemoteNotifications.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"

namespace notifications {
namespace {

std::optional<foundation::Data> readToken(const std::filesystem::path& path) {
    auto found = foundation::readOwnFile(path, RemoteNotifications::kTokenLength, "the device token");
    // Anything but a whole token is damage; a fresh token replaces it.
    if (found.outcome != foundation::OwnFileRead::Outcome::read ||
        found.bytes.size() != RemoteNotifications::kTokenLength)
        return std::nullopt;
    return std::move(found.bytes);
}

// getrandom may return fewer bytes than asked, so the loop goes on where it stopped: if 20 of 32
// arrive, the next call asks for 12 at offset 20.
std::optional<foundation::Data> randomBytes(std::size_t count) {
    foundation::Data bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
        // A signal interrupted the call before it gave any bytes, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since the loop would otherwise make no progress.
        if (n <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The install's token, made and kept on first use. Serialised so that two registrations running at
// once cannot make two different tokens.
std::optional<foundation::Data> installToken() {
    static std::mutex tokenMutex;
    // Held over reading, making and writing, so a second caller finds the file that the first one
    // wrote.
    std::lock_guard lock(tokenMutex);
    const auto path = RemoteNotifications::tokenPath();
    if (auto existing = readToken(path)) return existing;
    auto fresh = randomBytes(RemoteNotifications::kTokenLength);
    // A token that could not be kept is not handed out: the next registration would make a
    // different one.
    if (!fresh || !foundation::writeFileAtomically(path, *fresh, 0600)) return std::nullopt;
    return fresh;
}

// Returning nullopt_t lets functions with different optional results end with the same call. A
// null refusal means the caller does not want the reason.
std::nullopt_t refuse(std::string* refusal, std::string why) {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
}

}  // namespace

std::shared_ptr<RemoteNotifications> RemoteNotifications::shared() {
    // Held by a shared_ptr because shared_from_this() throws on an object that has no such owner.
    static auto* instance = new std::shared_ptr<RemoteNotifications>(std::make_shared<RemoteNotifications>());
    return *instance;
}

std::filesystem::path RemoteNotifications::tokenPath() {
    const auto folder = foundation::dataDirectory() / "push-channel";
    // Asking for the path also prepares its folder, so this call touches the disk.
    foundation::ensureOwnFolder(folder, "the push channel's folder");
    return folder / "device-token";
}

void RemoteNotifications::setRegistrationSinks(TokenSink onToken, FailureSink onFailure) {
    std::lock_guard lock(mutex_);
    tokenSink_ = std::move(onToken);
    failureSink_ = std::move(onFailure);
}

void RemoteNotifications::setNotificationSink(NotificationSink sink) {
    std::lock_guard lock(mutex_);
    notificationSink_ = std::move(sink);
}

void RemoteNotifications::setChannelError(std::optional<foundation::Error> error) {
    std::lock_guard lock(mutex_);
    channelError_ = std::move(error);
}

void RemoteNotifications::registerForRemoteNotifications() {
    std::optional<foundation::Error> channelError;
    {
        std::lock_guard lock(mutex_);
        // Copied at the time of the call: setting or clearing the error afterwards does not alter
        // a registration already queued.
        channelError = channelError_;
    }
    // The captured owner keeps the channel alive until the job has run.
    dispatch::WorkerPool::shared()->post([self = shared_from_this(), channelError] {
        if (channelError) {
            self->report(std::nullopt, channelError);
            return;
        }
        if (auto token = installToken()) {
            self->report(std::move(token), std::nullopt);
        } else {
            self->report(std::nullopt, foundation::makeError(kErrorDomain, 1,
                                                             "The device token could not be made or kept."));
        }
    });
}

void RemoteNotifications::report(std::optional<foundation::Data> token,
                                 std::optional<foundation::Error> error) {
    dispatch::postToMain([self = shared_from_this(), token = std::move(token), error = std::move(error)] {
        TokenSink onToken;
        FailureSink onFailure;
        {
            std::lock_guard lock(self->mutex_);
            // A failure leaves an earlier token in place, so the channel still counts as
            // registered.
            if (token) self->token_ = token;
            onToken = self->tokenSink_;
            onFailure = self->failureSink_;
        }
        // Called without the lock, because a sink may call deviceToken() or another method that
        // takes the same non-recursive mutex.
        if (token && onToken) onToken(*token);
        if (error && onFailure) onFailure(*error);
    });
}

bool RemoteNotifications::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return token_.has_value();
}

std::optional<foundation::Data> RemoteNotifications::deviceToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

std::string RemoteNotifications::receive(const nlohmann::json& userInfo, ApplicationState state) {
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        sequence = nextSequence_++;
        // Kept by count and by size, the newest always.
        received_.push_back({sequence, userInfo, std::nullopt, userInfo.dump().size()});
        keptBytes_ += received_.back().bytes;
        // Drops the oldest until both limits hold. Sixteen pushes of 4096 bytes fill the 65536
        // allowed, so a seventeenth of that size removes one long before the count of 64 matters.
        // The size test above one keeps the newest even if it alone is over the limit.
        while (received_.size() > 1 && (received_.size() > kKeptPushes || keptBytes_ > kKeptPushBytes)) {
            keptBytes_ -= received_.front().bytes;
            received_.erase(received_.begin());
        }
    }

    // Weak, since the sink may hold on to its completion for any time and must not keep the
    // channel alive by it.
    std::weak_ptr<RemoteNotifications> weakSelf = weak_from_this();
    dispatch::postToMain([weakSelf, userInfo, sequence] {
        auto self = weakSelf.lock();
        if (!self) return;
        NotificationSink sink;
        {
            std::lock_guard lock(self->mutex_);
            sink = self->notificationSink_;
        }
        if (!sink) return;
        sink(userInfo, [weakSelf, sequence](BackgroundFetchResult result) {
            auto channel = weakSelf.lock();
            if (!channel) return;
            std::lock_guard lock(channel->mutex_);
            for (auto& push : channel->received_) {
                // Matched by number because records shift as old ones are dropped. The first
                // result stands, and a completion for a dropped push changes nothing.
                if (push.sequence == sequence && !push.fetchResult) push.fetchResult = result;
            }
        });
    });

    // Unreadable alert texts do not stop the delivery; the notification then has an empty title
    // and body.
    auto [title, body] = alertTexts(userInfo).value_or(AlertTexts{});
    return UNUserNotificationCenter::current()->deliver({std::move(title), std::move(body), userInfo}, state);
}

std::optional<RemoteNotifications::AlertTexts> RemoteNotifications::alertTexts(const nlohmann::json& userInfo,
                                                                               std::string* refusal) {
    // A missing "aps" or "alert" is acceptable and gives empty texts, while one of the wrong type
    // is refused. An alert that is the text "Hi" gives an empty title and the body "Hi".
    if (!userInfo.is_object()) return refuse(refusal, "the payload is not an object");
    const auto aps = userInfo.find("aps");
    if (aps == userInfo.end()) return AlertTexts{};
    if (!aps->is_object()) return refuse(refusal, "\"aps\" is not an object");
    const auto alert = aps->find("alert");
    if (alert == aps->end()) return AlertTexts{};
    if (alert->is_string()) return AlertTexts{"", alert->get<std::string>()};
    if (!alert->is_object()) return refuse(refusal, "\"alert\" is neither a text nor an object");
    AlertTexts texts;
    for (auto [key, text] : {std::pair{"title", &texts.title}, std::pair{"body", &texts.body}}) {
        const auto it = alert->find(key);
        if (it == alert->end()) continue;
        // One bad field refuses the whole alert: a good title with a number as body gives nothing,
        // not the title alone.
        if (!it->is_string())
            return refuse(refusal, std::string("the alert's \"") + key + "\" is not a text");
        *text = it->get<std::string>();
    }
    return texts;
}

// Each check relies on the one before it, and the first to fail sets the reason. A text of 4096
// bytes goes on to the parser, one of 4097 does not.
std::optional<nlohmann::json> RemoteNotifications::payload(std::string_view text, std::string* refusal) {
    // Bounded before it is read or kept, as the push service bounds what it carries.
    if (text.size() > kMaxPayloadBytes)
        return refuse(refusal, "the payload is " + std::to_string(text.size()) + " bytes (the most is " +
                                   std::to_string(kMaxPayloadBytes) + ")");
    auto value = foundation::BoundedJSON::parse(text);
    if (!value || !value->is_object()) return refuse(refusal, "not one JSON object of ordinary depth");
    // Called only for its verdict; it has already filled in the refusal, and the texts are read
    // again in receive().
    if (!alertTexts(*value, refusal)) return std::nullopt;
    return value;
}

std::vector<RemoteNotifications::ReceivedPush> RemoteNotifications::received() const {
    std::lock_guard lock(mutex_);
    // A copy, so a fetch result that arrives later shows only in a new call.
    return received_;
}

}  // namespace notifications
