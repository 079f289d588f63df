#pragma once

#include <condition_variable>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PersonFiles.h"
#include "StackState.h"
#include "TokenVerifier.h"

namespace httplib {
class Server;
}

namespace devstack {

// The chat service the app's messenger talks to, under /chat/ on the backend's port: one
// conversation per person, the person always the one the identity token names. A developer plays
// the Financial Assistant with the stack's chat commands. Each conversation lives in a JSON file of
// its own (PersonFiles, in the folder named after the chat file without ".json"), written like the
// rest of the state (temporary file, fsync, rename), so that a message costs what its conversation
// holds. The chat file of an earlier stack, with every conversation in it, is read as before and
// its conversations moved to their own files at start.
//
//   GET  /chat/conversation                  the newest page of the conversation
//   GET  /chat/conversation?before=N         the page of messages just below number N
//   GET  /chat/conversation?after=N&wait=S   the page of messages just above N; with nothing newer,
//                                             held up to S seconds (at most kMaxWaitSeconds) for one
//   POST /chat/messages {"text", "clientId"} the person's message; the same clientId again is the
//                                             same message
//   PUT  /chat/user {"userId", "name", "phone", "email", "appUserId", "customAttributes"}
// A page is {"user", "messages" (oldest first), "more"}: at most kPageMessages messages and about
// kMaxPageBytes, "more" saying whether further messages lie beyond it (older ones for the first
// two forms, newer ones for the third). Each route answers {"error": …} with 401 without an
// accepted token, 403 for another app id, 400 for a body it cannot take or more than one
// "Authorization" header.
//
// Each person keeps their newest kMaxMessagesPerPerson messages, within kMaxBytesPerPerson of the
// file: older ones are dropped as new ones come, so that what one person writes cannot grow the
// file past what the stack reads at start.
class ChatService {
public:
    struct Options {
        // Checks the "Authorization" header's identity token (the backend's own check).
        std::function<TokenVerifier::Result(const std::string&)> verifyToken;
        // The app id the messenger must send in "X-Chat-App-Id"; empty accepts any.
        std::string appId;
        // Needed in "X-Devstack-Key" by the chat commands.
        std::string commandKey;
        // The file's bound: a change whose write would pass it is refused and not kept.
        std::size_t maxFileBytes = kMaxStateFileBytes;
    };

    static constexpr double kMaxWaitSeconds = 25.0;
    static constexpr std::size_t kMaxTextBytes = 4000;
    // The JSON of a message the service takes: its text grows at most six-fold (control characters
    // as \u00XX), with room for its number, time, sender and client id. A message kept beyond it, or
    // with a text over kMaxTextBytes (a file edited by hand, or an older stack's), is set aside at
    // start into a file of its own beside the chat's and never served, so that a page stays within
    // kMaxPageBytes.
    static constexpr std::size_t kMaxMessageBytes = 6 * kMaxTextBytes + 512;
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024;
    // Polls held at one time; one more is answered 503 at once (the messenger tries again later).
    static constexpr int kMaxHeldPolls = 64;
    // A page of the conversation: at most this many messages, and no more messages once its JSON
    // passes this size (a stored message is well under it, and a page under the app's 1 MiB bound).
    static constexpr std::size_t kPageMessages = 200;
    static constexpr std::size_t kMaxPageBytes = 256 * 1024;
    static constexpr std::size_t kMaxMessagesPerPerson = 5000;
    static constexpr std::size_t kMaxBytesPerPerson = 8u << 20;
    // Message numbers stay at or below 2^53 - 1, the largest whole number every JSON reader keeps
    // exact.
    static constexpr std::int64_t kMaxMessageId = (std::int64_t{1} << 53) - 1;
    // How often a held poll looks whether its client has gone.
    static constexpr double kGoneCheckSeconds = 0.2;
    // A person's attributes: each text, and how many custom ones.
    static constexpr std::size_t kMaxAttributeBytes = 500;
    static constexpr std::size_t kMaxCustomAttributes = 50;

    // Reads the conversations kept in `file`; throws, naming the file and the way out, when it is
    // there but not such a file.
    ChatService(std::filesystem::path file, Options options);
    // What makes `state` unusable as the conversations' file, or the empty text.
    static std::string problem(const nlohmann::json& state);
    ~ChatService();

    void install(httplib::Server& server);
    // How many polls are held now, waiting for a message.
    int heldPolls() const;
    // Lets every held poll answer at once, so that the server can stop.
    void stop();
    // Forgets every conversation (the stack's reset).
    void reset();

    // Each conversation with its person's name and last message, newest first.
    nlohmann::json list() const;
    // The person's conversation, or nothing when there is none.
    std::optional<nlohmann::json> conversation(const std::string& user) const;
    // The assistant's answer in the person's conversation; anything but `sent` keeps nothing.
    enum class Reply { sent, noConversation, unacceptableText, numbersUsedUp };
    Reply reply(const std::string& user, const std::string& text);

private:
    // The person the request's token names, or nothing (then 401 or 403 has been set).
    template <typename Request, typename Response>
    std::optional<std::string> personOf(const Request& req, Response& res) const;
    nlohmann::json& record(const std::string& user);  // lock held; created on first sight
    // Lock held; saved, waiters woken. Nothing when the numbers are used up.
    std::optional<nlohmann::json> add(const std::string& user, const std::string& from, const std::string& text,
                                      const std::string& clientId);
    // Drops the person's oldest messages beyond their bounds; lock held.
    void trim(const std::string& user);
    // A page of the person's conversation; lock held.
    nlohmann::json page(const std::string& user, std::optional<std::int64_t> before, std::optional<std::int64_t> after) const;
    void save(const std::string& user);               // the person's file; lock held
    // Takes the messages over their bounds out of the conversations, into a file beside the chat's
    // with a console line; the people whose conversations changed.
    std::vector<std::string> setAsideOverLong();
    // Runs `change` on the person's conversation and saves (lock held). A save that fails (the file
    // would pass its bound) puts the conversation and the message count back as they were and
    // throws on, so that what is served never differs from what is on disk.
    void changeAndSave(const std::string& user, const std::function<void()>& change);

    std::filesystem::path file_;
    Options options_;
    PersonFiles people_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int heldPolls_ = 0;
    nlohmann::json state_;
    // The bytes each person's messages take in the file (their JSON), kept as messages come and go.
    std::map<std::string, std::size_t> storedBytes_;
};

}  // namespace devstack
