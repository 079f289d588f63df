/*
 * Serves a small chat over HTTP: a signed-in person reads pages, sends messages and sets
 * attributes, while the developer's commands list, show and answer conversations. The
 * conversations live in one JSON value, state_, guarded by mutex_, and on disk in a file per
 * person. A first visit, a new message or new attributes go through changeAndSave(), which writes
 * that file and puts memory back if it fails; add() then wakes the polls waiting on changed_.
 * Message numbers come from one counter, lastId, shared by all conversations, and paging relies on
 * their rising order. Once requests are served, the helpers that page or change a conversation
 * need mutex_ held by their caller.
 */
#include "ChatService.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "JsonText.h"
#include "platform/foundation/Paths.h"
#include "StackServer.h"
#include "StackState.h"

namespace devstack {

namespace {

// The outermost braces count as the first level, so a body with "customAttributes" reaches level
// two.
constexpr std::size_t kMaxDepth = 8;
// Shared by the person's send and the developer's reply, which both answer 507 with it when add()
// has no number left.
constexpr const char* kNumbersUsedUp = "the chat's message numbers are used up; `devstack reset` starts afresh";  // the bodies are flat; anything deeper is not one of them

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}});
}

// Seconds since the epoch with their fraction. The wall clock can be set back, so messages are
// ordered by number and not by this time.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether the text's brackets nest no deeper than `limit` (strings skipped): checked before the
// parser builds a value whose copies and destruction recurse once per level.
bool shallow(const std::string& text, std::size_t limit) {
    // With a limit of 1, [[1]] fails at its second bracket, while {"a": "[["} passes because
    // brackets inside a string do not count. It measures depth only; whether the text is JSON at
    // all is left to the parser.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string early and turn
            // the rest of its text into brackets that count.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') {
            // A stray closing bracket must not take the unsigned depth below zero, where it would
            // wrap to a huge number. The parser refuses such a text later.
            if (depth > 0) --depth;
        }
    }
    return true;
}

// The body as a JSON object, or nothing (then a 400 has been set).
std::optional<nlohmann::json> objectBody(const httplib::Request& req, httplib::Response& res) {
    // Both bounds are checked on the raw text, before the parser builds anything from it.
    if (req.body.size() > ChatService::kMaxBodyBytes || !shallow(req.body, kMaxDepth)) {
        sendError(res, 400, "the body is too large");
        return std::nullopt;
    }
    // The false turns off the parser's exceptions: a bad body comes back as a discarded value and
    // gets a 400.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        sendError(res, 400, "the body is not a JSON object");
        return std::nullopt;
    }
    return body;
}

bool textOrAbsent(const nlohmann::json& object, const char* key) {
    return !object.contains(key) || object[key].is_string();
}

// A message as valid UTF-8 text within the size bound (the file is JSON: it must be writable).
bool acceptableText(const std::string& text) {
    // dump() throws on bytes that are not valid UTF-8, so a trial run here finds a text that could
    // not be written to the file. A text of nothing but spaces, tabs and line ends is refused as
    // well.
    if (text.empty() || text.size() > ChatService::kMaxTextBytes) return false;
    try {
        (void)nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// A whole number of the file as a message number; any beyond the largest counts as one past it.
std::int64_t messageNumber(const nlohmann::json& number) {
    // The comparison is done unsigned, before the cast: 2^63 cast directly would turn negative and
    // look like a small number. Capped at one past the largest, it still fails the caller's check.
    // Signed numbers, negatives among them, come back as they are.
    if (number.is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(number.get<std::uint64_t>(), ChatService::kMaxMessageId + 1));
    return number.get<std::int64_t>();
}

// What is wrong with a file's "lastId"; "" when it is a message number. A number too large for the
// stack's 64 bits is a whole number still, and is refused as too large, as is one the parser read as
// floating-point because it does not fit 64 bits at all (2^64, 1e30).
std::string lastIdProblem(const nlohmann::json& record) {
    if (!record.contains("lastId")) return "it has no \"lastId\" whole number";
    const auto& lastId = record["lastId"];
    const auto tooLarge = "its \"lastId\" is past the largest message number (" +
                          std::to_string(ChatService::kMaxMessageId) + ")";
    // Only a floating-point number beyond the largest is "too large"; one such as 3.0 falls
    // through to the next check and is refused as no whole number.
    if (lastId.is_number_float() && lastId.get<double>() > static_cast<double>(ChatService::kMaxMessageId))
        return tooLarge;
    if (!lastId.is_number_integer() || (!lastId.is_number_unsigned() && lastId.get<std::int64_t>() < 0))
        return "it has no \"lastId\" whole number";
    // The last number is one the stack hands out (and acknowledges): only one past it is refused.
    if (messageNumber(lastId) > ChatService::kMaxMessageId) return tooLarge;
    return {};
}

// The first message after this gets number 1, since add() takes lastId plus one.
nlohmann::json emptyState() {
    return {{"lastId", 0}, {"conversations", nlohmann::json::object()}};
}

}  // namespace

// Returns the first thing wrong as the end of a sentence about the file, or an empty text. It is
// applied to the earlier single file and again to the merged state, so the rest of the class can
// read ids, texts and attributes without checking them.
std::string ChatService::problem(const nlohmann::json& state) {
    if (!state.is_object()) return "it is not a JSON object";
    if (auto wrong = lastIdProblem(state); !wrong.empty()) return wrong;
    if (!state.contains("conversations") || !state["conversations"].is_object())
        return "it has no \"conversations\" object";
    // Fits the signed type, because lastIdProblem() has just refused anything negative or too
    // large.
    const auto lastId = state["lastId"].get<std::int64_t>();
    for (const auto& [user, record] : state["conversations"].items()) {
        if (!record.is_object() || !record.contains("messages") || !record["messages"].is_array() ||
            !record.contains("attributes") || !record["attributes"].is_object())
            return "the conversation with " + user + " needs \"messages\" and \"attributes\"";
        std::int64_t previous = 0;
        for (const auto& message : record["messages"]) {
            if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
                !message.contains("text") || !message["text"].is_string() || !message.contains("time") ||
                !message["time"].is_number() || (textOf(message, "from") != "person" && textOf(message, "from") != "assistant"))
                return "a message with " + user + " needs an \"id\" number, \"from\" (person or assistant), \"text\" and \"time\"";
            // The next message is numbered from lastId: one below a kept id would never reach its
            // pollers, which ask for the messages above the last they have. Pages are found by
            // number, so a conversation's numbers rise, each once.
            const auto id = messageNumber(message["id"]);
            // Numbers need not be consecutive, because the counter is shared: 3, 5, 9 is fine. 3,
            // 5, 5 is reported as message 5 twice, and 3, 5, 4 as message 4 out of order.
            if (id > lastId) return "a message with " + user + " is numbered above \"lastId\"";
            if (id <= previous)
                return "the conversation with " + user + " has message " + std::to_string(id) +
                       (id == previous ? " twice" : " out of order");
            previous = id;
        }
    }
    return {};
}

namespace {

// Drops the extension, so "state/chat.json" gives the folder "state/chat" beside it.
std::filesystem::path conversationsFolder(const std::filesystem::path& file) {
    auto folder = file;
    folder.replace_extension();
    return folder;
}

}  // namespace

// people_ is built from the members file_ and options_, since the parameters have been moved from
// by then; those two must therefore stay declared before it.
ChatService::ChatService(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(std::move(options)), people_(conversationsFolder(file_), options_.maxFileBytes) {
    // The earlier stack's single file, whose conversations take the place of any file of theirs (a
    // move cut short by a kill is made again from the start), then each conversation's own file,
    // which carries the last number handed out when it was written: the largest is the chat's.
    auto earlier = readStateFile(file_, problem);
    state_ = earlier ? std::move(*earlier) : emptyState();
    auto lastId = state_["lastId"].get<std::int64_t>();
    auto& conversations = state_["conversations"];
    // A copy taken before the per-person files are merged in: it remembers which conversations
    // came from the earlier file and so must be written to files of their own.
    const auto moved = conversations;
    for (auto& [user, record] : people_.load()) {
        const auto wrong = record.is_object() ? lastIdProblem(record) : "it is not a JSON object";
        if (!wrong.empty()) throw unusableStateFile(people_.folder() / PersonFiles::fileName(user), wrong);
        // With 7 in the earlier file and 12 and 9 in two persons' files, the counter goes on from
        // 12. The number is then removed from the record, because in memory it is kept once for
        // the whole chat.
        lastId = std::max(lastId, messageNumber(record["lastId"]));
        record.erase("lastId");
        if (!conversations.contains(user)) conversations[user] = std::move(record);
    }
    state_["lastId"] = lastId;
    // Checks the merged whole, with the final counter. It has to come before the next steps, which
    // read each message's "text" as a string without asking.
    if (auto wrong = problem(state_); !wrong.empty()) throw unusableStateFile(people_.folder(), wrong);
    const auto shortened = setAsideOverLong();
    // Counts each message by its written size, the same measure that add() and trim() use, so that
    // what is added and taken away later matches.
    for (const auto& [user, record] : conversations.items())
        for (const auto& message : record["messages"]) storedBytes_[user] += message.dump().size();
    // Written before the earlier file goes, so that nothing of it is lost to a kill in between.
    for (const auto& [user, record] : conversations.items()) {
        // Only conversations whose file would differ are written: those moved from the earlier
        // file and those that lost over-long messages.
        if (moved.contains(user) || std::find(shortened.begin(), shortened.end(), user) != shortened.end()) save(user);
    }
    if (earlier) {
        std::filesystem::remove(file_);
        // Syncing the folder makes the removal itself last through a power cut. If the folder
        // cannot be opened, the step is skipped.
        if (const int fd = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// Takes messages over the size bounds out of memory and puts them in a file of their own, and
// returns the users whose conversations became shorter. The constructor must save those
// afterwards; this function leaves their files as they were.
std::vector<std::string> ChatService::setAsideOverLong() {
    nlohmann::json aside = nlohmann::json::object();
    std::size_t count = 0;
    std::vector<std::string> changed;
    for (auto& [user, record] : state_["conversations"].items()) {
        auto& messages = record["messages"];
        // Two bounds, because the written form also holds the other members and the escapes: a
        // text within its limit can still make a message that is too large.
        auto within = [](const nlohmann::json& message) {
            return message["text"].get_ref<const std::string&>().size() <= kMaxTextBytes &&
                   message.dump().size() <= kMaxMessageBytes;
        };
        if (std::all_of(messages.begin(), messages.end(), within)) continue;
        nlohmann::json kept = nlohmann::json::array();
        for (auto& message : messages) {
            if (within(message)) {
                kept.push_back(std::move(message));
            } else {
                // The first push_back turns the new null entry into an array, so `aside` lists
                // only users who lost something.
                aside[user].push_back(std::move(message));
                ++count;
            }
        }
        messages = std::move(kept);
        changed.push_back(user);
    }
    if (changed.empty()) return changed;
    const auto file = foundation::asideName(file_.parent_path() / "chat-over-long.json");
    // Written before the constructor saves the shortened conversations: a kill in between leaves
    // the messages in both places rather than in neither.
    writeFileAtomically(file, nlohmann::json{{"conversations", aside}}.dump(2), StackState::kEarlierGrowth * kMaxStateFileBytes);
    std::cerr << "devstack: " << count << " chat message" << (count == 1 ? " is" : "s are") << " over "
              << kMaxTextBytes << " bytes, the most a message may hold; set aside in " << file.string()
              << " and not served" << std::endl;
    return changed;
}

ChatService::~ChatService() { stop(); }

// Takes the lock because the count changes inside the polling handler while other threads run.
int ChatService::heldPolls() const {
    std::lock_guard lock(mutex_);
    return heldPolls_;
}

void ChatService::stop() {
    {
        // The flag is set under the lock: a poll that has just seen it unset cannot then miss the
        // wake-up before it starts to wait. Held polls answer with the empty page they have.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

void ChatService::reset() {
    std::lock_guard lock(mutex_);
    // The files go first: if clearing them throws, memory still holds the conversations. Numbering
    // starts again at 1, and the wake-up makes held polls look at the new state.
    people_.clear();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);  // an earlier stack's, not read again
    state_ = emptyState();
    storedBytes_.clear();
    changed_.notify_all();
}

void ChatService::save(const std::string& user) {
    // Works on a copy, so "lastId" goes into the file but not into the conversation in memory.
    // Each file carries the chat's counter, which is how the constructor finds it again, even when
    // the messages with the highest numbers are in another file.
    auto record = state_["conversations"][user];
    record["lastId"] = state_["lastId"];
    people_.write(user, record);
}

// Runs `change` and writes the user's file as one step: either both hold, or the conversation, the
// counter and the byte count are put back and the exception goes on to the caller. `change` must
// touch nothing beyond these three, because nothing else is restored.
void ChatService::changeAndSave(const std::string& user, const std::function<void()>& change) {
    auto& conversations = state_["conversations"];
    const bool existed = conversations.contains(user);
    const auto conversation = existed ? conversations[user] : nlohmann::json();
    const auto lastId = state_["lastId"];
    std::optional<std::size_t> bytes;
    if (const auto held = storedBytes_.find(user); held != storedBytes_.end()) bytes = held->second;
    try {
        change();
        save(user);
    } catch (...) {
        // A user who was new before the change is removed again, rather than left with an empty
        // conversation that has no file.
        if (existed) conversations[user] = conversation;
        else conversations.erase(user);
        state_["lastId"] = lastId;
        if (bytes) storedBytes_[user] = *bytes;
        else storedBytes_.erase(user);
        throw;
    }
}

// Creates an empty conversation in memory when there is none, without saving it; a caller that
// wants it kept calls this inside changeAndSave(). The reference points into state_, so it is good
// only while mutex_ is held.
nlohmann::json& ChatService::record(const std::string& user) {
    auto& conversations = state_["conversations"];
    if (!conversations.contains(user)) {
        conversations[user] = {{"attributes", nlohmann::json::object()}, {"messages", nlohmann::json::array()}};
    }
    return conversations[user];
}

// Gives the stored message, or nothing when the numbers are used up. Takes no lock itself: the
// handler and reply() already hold mutex_. Because the counter is shared, one person may get 1 and
// 3 and another 2.
std::optional<nlohmann::json> ChatService::add(const std::string& user, const std::string& from,
                                               const std::string& text, const std::string& clientId) {
    const auto id = state_["lastId"].get<std::int64_t>() + 1;
    if (id > kMaxMessageId) return std::nullopt;
    nlohmann::json message = {{"id", id}, {"from", from}, {"text", text}, {"time", now()}};
    if (!clientId.empty()) message["clientId"] = clientId;
    changeAndSave(user, [&] {
        state_["lastId"] = id;
        record(user)["messages"].push_back(message);
        // Counted before trim() runs, so that the new message weighs in the decision on what to
        // drop.
        storedBytes_[user] += message.dump().size();
        trim(user);
    });
    // Comes after the save, so a waiting poll is not woken for a message that the disk refused.
    changed_.notify_all();
    return message;
}

// Drops the oldest messages until both the count and the byte bound hold. They are counted first
// and erased in one go, because each erase at the front of an array moves all that follow.
void ChatService::trim(const std::string& user) {
    auto& messages = record(user)["messages"];
    auto& bytes = storedBytes_[user];
    std::size_t drop = 0;
    // The newest message always stays: it is within the bytes bound by itself.
    while (messages.size() - drop > 1 &&
           (messages.size() - drop > kMaxMessagesPerPerson || bytes > kMaxBytesPerPerson)) {
        // The min keeps the unsigned total from wrapping below zero, which would make it look
        // enormous and drop nearly everything.
        bytes -= std::min(bytes, messages[drop].dump().size());
        ++drop;
    }
    if (drop) messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(drop));
}

// Takes at most one bound; the route refuses both together. With messages 2, 5 and 9, after 5
// gives 9, and before 9 gives 2 and 5. Both ways list the oldest first, and "more" says that
// messages remain on the side the page was heading for.
nlohmann::json ChatService::page(const std::string& user, std::optional<std::int64_t> before,
                                 std::optional<std::int64_t> after) const {
    nlohmann::json found = nlohmann::json::array();
    const auto& conversations = state_["conversations"];
    if (!conversations.contains(user)) return {{"user", user}, {"messages", found}, {"more", false}};
    const auto& messages = conversations[user]["messages"];
    // Numbers rise through a conversation (checked at start, kept by add()).
    auto below = [](std::int64_t bound) {
        return [bound](const nlohmann::json& message) { return message["id"].get<std::int64_t>() < bound; };
    };
    std::size_t bytes = 0;
    std::size_t taken = 0;
    // The first message is taken whatever its size: otherwise one larger than a page would give
    // empty pages forever and the client could not get past it.
    auto fits = [&](const nlohmann::json& message) {
        const auto size = message.dump().size();
        if (taken > 0 && (taken >= kPageMessages || bytes + size > kMaxPageBytes)) return false;
        bytes += size;
        ++taken;
        return true;
    };
    bool more = false;
    if (after) {
        // The oldest of those above `after`, so that the client's next ask goes on from the last.
        auto from = std::partition_point(messages.begin(), messages.end(),
                                         below(*after == std::numeric_limits<std::int64_t>::max() ? *after : *after + 1));
        for (; from != messages.end() && fits(*from); ++from) found.push_back(*from);
        more = from != messages.end();
    } else {
        // The newest of those below `before`, from the newest back.
        auto end = before ? std::partition_point(messages.begin(), messages.end(), below(*before)) : messages.end();
        auto start = end;
        while (start != messages.begin() && fits(*std::prev(start))) --start;
        found = nlohmann::json(std::vector<nlohmann::json>(start, end));
        more = start != messages.begin();
    }
    return {{"user", user}, {"messages", found}, {"more", more}};
}

template <typename Request, typename Response>
std::optional<std::string> ChatService::personOf(const Request& req, Response& res) const {
    // As the backend: with two headers, neither is picked.
    if (req.get_header_value_count("Authorization") > 1) {
        sendError(res, 400, "more than one Authorization header");
        return std::nullopt;
    }
    const auto token = req.get_header_value("Authorization");
    std::optional<nlohmann::json> claims;
    if (!token.empty() && options_.verifyToken) claims = options_.verifyToken(token).claims;
    // A token without a user name counts as no sign-in, because the name is the key under which
    // the conversation is kept.
    const auto user = claims ? textOf(*claims, "cognito:username") : std::string();
    if (user.empty()) {
        sendError(res, 401, "unauthorized");
        return std::nullopt;
    }
    // With no app id configured, this check is off and any app may call.
    if (!options_.appId.empty() && req.get_header_value("X-Chat-App-Id") != options_.appId) {
        sendError(res, 403, "not an app of this chat service");
        return std::nullopt;
    }
    return user;
}

void ChatService::install(httplib::Server& server) {
    server.Get("/chat/conversation", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = personOf(req, res);
        if (!user) return;
        std::optional<std::int64_t> after;
        std::optional<std::int64_t> before;
        double wait = 0;
        // A number is the whole parameter: "5abc" or "1e400" is refused, not read as 5 or 1.
        auto whole = [&req](const char* name, auto& parsed) {
            // The type of `parsed` picks the parser: whole numbers for the message bounds,
            // floating-point for the wait. An empty parameter is an error too.
            const auto text = req.get_param_value(name);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
            return error == std::errc() && end == text.data() + text.size();
        };
        std::int64_t number = 0;
        bool sound = true;
        if (req.has_param("after") && (sound = whole("after", number))) after = number;
        if (sound && req.has_param("before") && (sound = whole("before", number))) before = number;
        // The parser reads "inf" and "nan" as numbers, so the wait has to be tested for being
        // finite as well.
        if (sound && req.has_param("wait")) sound = whole("wait", wait) && std::isfinite(wait);
        if (!sound) return sendError(res, 400, "\"after\", \"before\" and \"wait\" are numbers");
        if (after && before) return sendError(res, 400, "a page is either \"after\" or \"before\" a message");
        if (!after) wait = 0;  // only the newest are waited for
        if (!(wait >= 0)) wait = 0;  // NaN and negatives alike
        wait = std::min(wait, kMaxWaitSeconds);
        // Held from here to the answer, except while waiting: a message added between the first
        // look and the wait cannot slip by unseen.
        std::unique_lock lock(mutex_);
        // Opening the messenger starts the person's conversation, so that the assistant can greet them.
        if (!state_["conversations"].contains(*user)) changeAndSave(*user, [&] { record(*user); });
        auto answer = page(*user, before, after);
        if (answer["messages"].empty() && wait > 0) {
            // Each held poll keeps a connection's thread: their number is bounded, so that they
            // cannot take every thread the server may run.
            if (heldPolls_ >= kMaxHeldPolls) {
                res.set_header("Retry-After", "1");
                return sendError(res, 503, "too many polls are held; try again");
            }
            ++heldPolls_;
            // A client that goes away lets its slot go within a moment rather than at the end of
            // the wait.
            using Clock = std::chrono::steady_clock;
            const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
            const auto slice = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kGoneCheckSeconds));
            bool gone = false;
            while (!stopping_ && answer["messages"].empty() && Clock::now() < until) {
                // Releases the mutex while it sleeps, so that others can send. It wakes for a
                // message to anyone, for a reset or stop, or at the end of the slice, so the page
                // is built again each time and the loop goes on if it is still empty.
                changed_.wait_until(lock, std::min(until, Clock::now() + slice));
                answer = page(*user, before, after);
                if (answer["messages"].empty() && StackServer::clientGone()) {
                    gone = true;
                    break;
                }
            }
            // Given back under the lock on each way out of the loop, for an answered client as for
            // one that has gone.
            --heldPolls_;
            if (gone) return;  // nobody to answer
        }
        sendJson(res, 200, answer);
    });

    routeWithBody(server, "POST", "/chat/messages", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = personOf(req, res);
        if (!user) return;
        auto body = objectBody(req, res);
        if (!body) return;
        const auto text = textOf(*body, "text");
        const auto clientId = textOf(*body, "clientId");
        if (!acceptableText(text)) return sendError(res, 400, "the body needs a \"text\" of 1 to 4000 bytes");
        if (!textOrAbsent(*body, "clientId") || clientId.size() > 100)
            return sendError(res, 400, "\"clientId\" must be a short text");
        // Covers both the search for the clientId and the add, so two copies of one message
        // arriving together cannot both be stored.
        std::lock_guard lock(mutex_);
        if (!clientId.empty()) {
            // Makes sending repeatable: a client that lost the answer to "a1" sends "a1" again and
            // gets the stored message with its first number. This reaches back only as far as the
            // messages that trim() has kept.
            for (const auto& message : record(*user)["messages"])
                if (textOf(message, "clientId") == clientId) return sendJson(res, 200, {{"message", message}});
        }
        auto message = add(*user, "person", text, clientId);
        if (!message) return sendError(res, 507, kNumbersUsedUp);
        sendJson(res, 200, {{"message", *message}});
    });

    routeWithBody(server, "PUT", "/chat/user", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = personOf(req, res);
        if (!user) return;
        auto body = objectBody(req, res);
        if (!body) return;
        // Filled only with the members named here, so others in the body are ignored. The lock is
        // taken after all the checks, so a refused body holds nobody up.
        nlohmann::json attributes = nlohmann::json::object();
        for (const char* key : {"userId", "name", "phone", "email", "appUserId"}) {
            if (!textOrAbsent(*body, key)) return sendError(res, 400, std::string("\"") + key + "\" must be a text");
            if (textOf(*body, key).size() > kMaxAttributeBytes)
                return sendError(res, 400, std::string("\"") + key + "\" is longer than " +
                                               std::to_string(kMaxAttributeBytes) + " bytes");
            if (body->contains(key)) attributes[key] = (*body)[key];
        }
        if (body->contains("customAttributes")) {
            const auto& custom = (*body)["customAttributes"];
            if (!custom.is_object()) return sendError(res, 400, "\"customAttributes\" must be an object");
            if (custom.size() > kMaxCustomAttributes)
                return sendError(res, 400, "\"customAttributes\" holds more than " +
                                               std::to_string(kMaxCustomAttributes) + " members");
            for (const auto& [key, value] : custom.items()) {
                if (!value.is_string()) return sendError(res, 400, "custom attributes are texts");
                if (key.size() > kMaxAttributeBytes || value.get_ref<const std::string&>().size() > kMaxAttributeBytes)
                    return sendError(res, 400, "the custom attribute \"" + key.substr(0, 40) + "\" is longer than " +
                                                   std::to_string(kMaxAttributeBytes) + " bytes");
            }
            attributes["customAttributes"] = custom;
        }
        std::lock_guard lock(mutex_);
        // Replaces the whole set: an attribute left out of this request is gone afterwards, not
        // kept from the last one.
        changeAndSave(*user, [&] { record(*user)["attributes"] = attributes; });
        sendJson(res, 200, {{"status", "saved"}});
    });

    // The developer's side: the chat commands of `devstack`.
    auto commandBody = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<nlohmann::json> {
        if (options_.commandKey.empty() || req.get_header_value("X-Devstack-Key") != options_.commandKey) {
            sendError(res, 403, "not a command of this stack");
            return std::nullopt;
        }
        return objectBody(req, res);
    };
    routeWithBody(server, "POST", "/devstack/chat/list", [this, commandBody](const httplib::Request& req, httplib::Response& res) {
        // The list needs nothing from the body, but commandBody() still asks for a JSON object, so
        // the caller sends at least {}.
        if (!commandBody(req, res)) return;
        sendJson(res, 200, {{"conversations", list()}});
    });
    routeWithBody(server, "POST", "/devstack/chat/show", [this, commandBody](const httplib::Request& req, httplib::Response& res) {
        auto body = commandBody(req, res);
        if (!body) return;
        auto found = conversation(textOf(*body, "user"));
        if (!found) return sendError(res, 404, "no conversation with " + textOf(*body, "user"));
        sendJson(res, 200, *found);
    });
    routeWithBody(server, "POST", "/devstack/chat/reply", [this, commandBody](const httplib::Request& req, httplib::Response& res) {
        auto body = commandBody(req, res);
        if (!body) return;
        const auto user = textOf(*body, "user");
        // Each outcome has its own status, so the command line can tell an unknown person (404)
        // from a bad text (400) and used-up numbers (507).
        switch (reply(user, textOf(*body, "text"))) {
            case Reply::sent:
                return sendJson(res, 200, {{"status", "sent"}});
            case Reply::noConversation:
                return sendError(res, 404, "no conversation with " + user);
            case Reply::unacceptableText:
                return sendError(res, 400, "the reply needs a text of 1 to 4000 bytes");
            case Reply::numbersUsedUp:
                return sendError(res, 507, kNumbersUsedUp);
        }
    });
}

// Builds copies under the lock, so the result can be sent after it is released. A conversation
// without messages has a null "last".
nlohmann::json ChatService::list() const {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [user, record] : state_["conversations"].items()) {
        const auto& messages = record["messages"];
        out.push_back({{"user", user},
                       {"name", textOf(record["attributes"], "name")},
                       {"messages", messages.size()},
                       {"last", messages.empty() ? nlohmann::json() : messages.back()}});
    }
    std::sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        // The newest conversation comes first. An empty one counts as 0, below any real number:
        // last ids 4, none and 9 come out as 9, 4, none.
        auto id = [](const nlohmann::json& entry) { return entry["last"].is_object() ? entry["last"]["id"].get<long long>() : 0LL; };
        return id(a) > id(b);
    });
    return out;
}

std::optional<nlohmann::json> ChatService::conversation(const std::string& user) const {
    std::lock_guard lock(mutex_);
    const auto& conversations = state_["conversations"];
    if (user.empty() || !conversations.contains(user)) return std::nullopt;
    // A copy, so adding "user" to it does not change the stored conversation, and it can be used
    // after the lock is gone.
    nlohmann::json found = conversations[user];
    found["user"] = user;
    return found;
}

// Answers only a conversation that exists, so a mistyped name does not start one. Holds the lock
// over the check and the add, and add() wakes the person's held poll, which delivers the reply.
ChatService::Reply ChatService::reply(const std::string& user, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (user.empty() || !state_["conversations"].contains(user)) return Reply::noConversation;
    if (!acceptableText(text)) return Reply::unacceptableText;
    return add(user, "assistant", text, "") ? Reply::sent : Reply::numbersUsedUp;
}

}  // namespace devstack
