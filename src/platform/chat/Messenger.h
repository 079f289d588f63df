#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/chat/Message.h"
#include "platform/foundation/Data.h"

namespace chat {

// The attributes sent for the registered user.
struct UserAttributes {
    std::optional<std::string> name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::map<std::string, std::string> customAttributes;
    std::optional<std::string> userId;  // the application's own identifier of the user
};

// Hands over the signed-in person's identity token, or nothing when there is none. May be called
// on any thread.
using TokenCallback = std::function<void(std::optional<std::string> token)>;
// Asked for a token before each request, on the main queue; it must not wait for one there.
using TokenProvider = std::function<void(TokenCallback done)>;

// The in-app chat service's client. It keeps what the application told it — the configuration,
// the registered user and their attributes, the push token, whether the messenger is shown — and
// the conversation the service holds for the person the identity token names. While the messenger
// is shown it fetches the conversation, keeps a long poll open for the assistant's answers and
// sends what the person types; it talks to the service only then, and only once it has a service
// address and a token provider. Every transfer runs on the main queue's loop and completes there.
// Nothing of the conversation is written to disk; logout forgets it at once.
//
// The public calls are safe from any thread; observers hear each change on the thread that made
// it (the service's answers: the main queue).
class Messenger : public std::enable_shared_from_this<Messenger> {
  public:
    static std::shared_ptr<Messenger> shared();

    // The line the messenger shows while the service cannot be reached.
    static constexpr const char* kUnreachable = "Can't reach your Financial Assistant right now";
    // How long the service may hold a poll open when it has nothing new.
    static constexpr double kPollWaitSeconds = 20.0;
    // A request other than the poll gives up after this long.
    static constexpr double kRequestTimeoutSeconds = 15.0;
    // After an empty answer, the next poll waits this long (a service that answers at once with
    // nothing must not be asked in a tight loop).
    static constexpr double kIdlePollGapSeconds = 1.0;
    // Tries after a failure wait 1, 2, 4, then 8 seconds.
    static constexpr double kLongestRetrySeconds = 8.0;
    // Larger answers are not read. The service sends its conversation in pages well under this:
    // a larger one is the service's error (kServiceFault), not an outage.
    static constexpr std::size_t kMaxAnswerBytes = 1 << 20;
    // The line the messenger shows while the service answers what it should not.
    static constexpr const char* kServiceFault =
        "Your Financial Assistant's service made an error. Trying again…";
    // The service takes a message of at most this many bytes (UTF-8); a longer one is refused here,
    // before it is sent.
    static constexpr std::size_t kMaxMessageBytes = 4000;
    // Why a message was not sent: it is longer than the service takes, or the service refused it.
    static constexpr const char* kTooLong = "Too long to send. Please shorten your message.";
    static constexpr const char* kRefused = "Not sent: the service did not accept this message.";

    struct State {
        std::optional<std::string> apiKey;
        std::optional<std::string> appId;
        std::optional<std::string> userId;  // the registered user, absent after logout
        UserAttributes attributes;
        std::optional<foundation::Data> deviceToken;
        bool messengerVisible = false;
        // Oldest first: what the service holds, then what is still on its way.
        std::vector<Message> conversation;
        // kUnreachable while the service does not answer, kServiceFault while its answers are
        // faulty or errors of its own (5xx); absent otherwise.
        std::optional<std::string> problem;
        // The service holds older messages than the conversation's first; loadOlderMessages()
        // fetches the page before it.
        bool olderAvailable = false;
        bool loadingOlder = false;
        // The service's newest page came for this person: an empty conversation is really empty.
        bool conversationLoaded = false;
        // Since the messenger was last shown, the poll has brought everything the service held
        // then, up to this message number: the messages up to it came while the messenger was
        // hidden, those after it while it showed. Absent while they are still on their way.
        std::optional<std::int64_t> caughtUpTo;
    };

    void setApiKey(const std::string& apiKey, const std::string& appId);
    // The service's base address (ends in "/"); empty keeps the client off the network.
    void setServiceURL(const std::string& baseURL);
    void setTokenProvider(TokenProvider provider);
    void registerUser(const std::string& userId);  // another user than before: their conversation goes
    void updateUser(const UserAttributes& attributes);  // merged into the registered user's
    void setDeviceToken(const foundation::Data& token);
    void presentMessenger();
    void hideMessenger();
    // The person's message: shown at once, sent in order. Blank text is ignored. A text longer than
    // kMaxMessageBytes is shown refused at once and never sent. A message the service refuses (it
    // answered, and said no) is marked refused with the reason and the next one goes out: a
    // refusal is not an outage. Answers the message's local id (kept once it is delivered), or
    // nothing for blank text.
    std::optional<std::string> sendMessage(const std::string& text);
    // Fetches the page of messages before the oldest held, when the service has one and the
    // messenger is shown (the person scrolled back to the start). Nothing while one is on its way,
    // nor when a page came between the call and the fetch: the call was for the start before it.
    void loadOlderMessages();
    // Takes back one of the person's messages that is not delivered and not on its way (a refused
    // one, or one waiting for the service): it leaves the conversation and its text is answered, to
    // be edited and sent again. Nothing when there is no such message.
    std::optional<std::string> withdrawMessage(const std::string& localId);
    // Forgets the registered user, their attributes and the conversation, and hides the messenger.
    void logout();

    State state() const;
    // Called after hideMessenger() hid a shown messenger, on the thread that hid it.
    void setHiddenHandler(std::function<void()> handler);
    // Every call in order by name ("setApiKey", "registerUser", "updateUser", ...), for tests.
    std::vector<std::string> calls() const;
    // Called after each change, on the thread that made it, with the state as the change left it.
    void setObserver(std::function<void(const State&)> observer);
    // Called after each change, on the thread that made it (the presenter hops to its own loop),
    // with no snapshot: a long conversation is megabytes, so a handler that shows the change reads
    // state() once for changes that came together. With only this set, a change copies nothing.
    void setChangeHandler(std::function<void()> handler);

    Messenger() = default;

    // A page of the conversation as the service sends it.
    struct Page {
        std::string owner;  // whom the service says the conversation is of
        std::vector<Message> messages;
        bool more = false;  // further messages lie beyond it
    };
    // The page an answer holds, or nothing when it is not one (any message unreadable).
    static std::optional<Page> readPage(const std::string& body);

    // Where the poll stands: before the newest page came, or after the newest message held.
    struct PollCursor {
        bool loaded = false;
        std::int64_t lastId = 0;
        bool operator==(const PollCursor&) const = default;
    };
    // What the poll asks for from `cursor`: held open by the service until news comes (or
    // kPollWaitSeconds), or, not `held`, answered at once.
    static std::string pollPath(const PollCursor& cursor, bool held = true);
    // The cursor after a page the poll brought, and how long the next poll waits: none when the
    // page held a message newer than any held (more may be waiting), kIdlePollGapSeconds when it
    // held nothing new, whatever it says of more.
    struct PollStep {
        PollCursor cursor;
        double delay = 0;
    };
    static PollStep afterPoll(const PollCursor& cursor, const Page& page);
    // How long the next try waits after `failures` failures in a row (1 or more).
    static double retryDelay(int failures);

  private:
    // A request's outcome: the answer's JSON when the service answered 200 with a body within the
    // bound; whether the service answered that it will not take the request as it is (a refusal,
    // which trying again would not change); and whether its answer was faulty: beyond the bound, or
    // not what was asked for.
    struct Reply {
        std::optional<std::string> body;
        bool refused = false;
        bool faulty = false;
    };
    using Answer = std::function<void(Reply reply)>;

    // Drops the conversation and everything on its way for it; lock held (inside change()).
    void forgetConversation(State& state);
    // Applies `apply` to the state and tells the observer; `call` (when given) is recorded.
    void change(const char* call, const std::function<void(State&)>& apply);
    // Starts what is due while the messenger is shown: the poll, the outbox, the attributes. Posted
    // to the main queue when the client is on the network; a no-op otherwise.
    void schedulePump();
    void pump();
    void poll();
    void flushOutbox();
    void syncAttributes();
    // One request with the token, on the main queue; `answer` gets nothing on any failure.
    void request(const std::string& method, const std::string& path, std::optional<std::string> body,
                 double timeout, Answer answer);
    // Applies a conversation answer; false when it is not one.
    // `delay`: how long the next poll waits.
    bool takeConversation(const std::string& body, double& delay);
    void fetchOlder(std::int64_t before);
    // A request failed: the problem line, everything unsent marked so, and a later try.
    void failed(const Reply& reply);
    void succeeded();
    // Runs `step` on the main queue after `delay` seconds unless the messenger was hidden (or the
    // person changed) since `view`; `pending` is cleared first, under the lock.
    void whileShown(double delay, std::uint64_t view, bool Messenger::*pending, void (Messenger::*step)());

    mutable std::mutex mutex_;
    State state_;
    std::vector<std::string> calls_;
    std::function<void(const State&)> observer_;
    std::function<void()> changeHandler_;
    std::function<void()> hiddenHandler_;

    // The network side; guarded by mutex_ too, but only the main queue starts requests.
    std::string serviceURL_;
    TokenProvider tokenProvider_;
    std::uint64_t userGeneration_ = 0;  // changes when the conversation's person changes
    std::uint64_t viewGeneration_ = 0;  // changes with that and whenever the messenger is hidden
    std::optional<std::string> conversationUser_;  // whom the service said the conversation is of
    PollCursor cursor_;                             // the newest delivered message's number
    std::int64_t oldestId_ = 0;                     // the oldest page's first message's number
    bool polling_ = false;
    bool sending_ = false;
    std::string inFlight_;  // the local id of the message whose send is on its way
    bool attributesDirty_ = false;
    bool attributesInFlight_ = false;
    bool retryScheduled_ = false;
    int failures_ = 0;
};

}  // namespace chat
