#include "platform/chat/Messenger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/chat/MessagePlacer.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/URLSession.h"

namespace chat {

namespace {

constexpr const char* kConversationPath = "conversation";
constexpr const char* kMessagesPath = "messages";
constexpr const char* kUserPath = "user";

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A number no other message of this or any other run carries: the service counts a send that it
// receives twice (its answer was lost on the way back) once.
std::string newLocalId() {
    static const std::uint64_t run = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    char text[48];
    std::snprintf(text, sizeof text, "%016llx-%llu", static_cast<unsigned long long>(run),
                  static_cast<unsigned long long>(++counter));
    return text;
}

// A message as the service writes it, or nothing when it is not one.
std::optional<Message> messageFrom(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    auto id = item.find("id");
    auto from = item.find("from");
    auto text = item.find("text");
    auto time = item.find("time");
    if (id == item.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) return std::nullopt;
    if (from == item.end() || !from->is_string()) return std::nullopt;
    if (text == item.end() || !text->is_string()) return std::nullopt;
    if (time == item.end() || !time->is_number()) return std::nullopt;
    Message message;
    const auto author = from->get<std::string>();
    if (author == "person") message.author = Message::Author::Person;
    else if (author == "assistant") message.author = Message::Author::Assistant;
    else return std::nullopt;
    message.id = id->get<std::int64_t>();
    message.text = text->get<std::string>();
    message.time = time->get<double>();
    if (auto local = item.find("clientId"); local != item.end() && local->is_string()) {
        message.localId = local->get<std::string>();
    }
    return message;
}

bool pending(const Message& message) { return message.delivery != Message::Delivery::Delivered; }
// Waiting for its turn to go out: neither delivered nor refused.
bool outgoing(const Message& message) {
    return message.delivery == Message::Delivery::Sending || message.delivery == Message::Delivery::Unsent;
}

// The answers a service gives to a request it will not take as it is: sending it again would be
// refused again. Every other failure (a token not taken, a missing endpoint, "too many requests", a
// server error) may pass, and counts as the service not answering.
bool refusal(int status) { return status == 400 || status == 413 || status == 422; }

void place(std::vector<Message>& conversation, std::vector<Message> arrived) {
    MessagePlacer().place(conversation, std::move(arrived));
}

}  // namespace

std::shared_ptr<Messenger> Messenger::shared() {
    static auto* instance = new std::shared_ptr<Messenger>(std::make_shared<Messenger>());
    return *instance;
}

void Messenger::change(const char* call, const std::function<void(State&)>& apply) {
    std::function<void(const State&)> observer;
    std::function<void()> handler;
    std::optional<State> snapshot;
    {
        // The change, its record and the observer's snapshot are taken together, so that calls()
        // and what observers see follow the order in which changes took effect.
        std::lock_guard lock(mutex_);
        apply(state_);
        if (call) calls_.push_back(call);
        observer = observer_;
        handler = changeHandler_;
        if (observer) snapshot = state_;
    }
    if (observer) observer(*snapshot);
    if (handler) handler();
}

void Messenger::setApiKey(const std::string& apiKey, const std::string& appId) {
    change("setApiKey", [&](State& state) {
        state.apiKey = apiKey;
        state.appId = appId;
    });
}

void Messenger::setServiceURL(const std::string& baseURL) {
    {
        std::lock_guard lock(mutex_);
        serviceURL_ = baseURL;
    }
    schedulePump();
}

void Messenger::setTokenProvider(TokenProvider provider) {
    {
        std::lock_guard lock(mutex_);
        tokenProvider_ = std::move(provider);
    }
    schedulePump();
}

void Messenger::registerUser(const std::string& userId) {
    change("registerUser", [&](State& state) {
        if (state.userId != userId) {
            state.attributes = {};
            // Another person: nothing of the previous one's conversation stays.
            if (state.userId) forgetConversation(state);
        }
        state.userId = userId;
        attributesDirty_ = true;
    });
    schedulePump();
}

void Messenger::updateUser(const UserAttributes& attributes) {
    change("updateUser", [&](State& state) {
        if (attributes.name) state.attributes.name = attributes.name;
        if (attributes.phone) state.attributes.phone = attributes.phone;
        if (attributes.email) state.attributes.email = attributes.email;
        if (attributes.userId) state.attributes.userId = attributes.userId;
        for (const auto& [key, value] : attributes.customAttributes)
            state.attributes.customAttributes[key] = value;
        attributesDirty_ = true;
    });
    schedulePump();
}

void Messenger::setDeviceToken(const foundation::Data& token) {
    change("setDeviceToken", [&](State& state) { state.deviceToken = token; });
}

void Messenger::presentMessenger() {
    change("presentMessenger", [](State& state) {
        // What came while it was hidden is still to be fetched.
        if (!state.messengerVisible) state.caughtUpTo.reset();
        state.messengerVisible = true;
    });
    schedulePump();
}

void Messenger::hideMessenger() {
    bool wasShown = false;
    std::function<void()> hidden;
    change("hideMessenger", [&](State& state) {
        wasShown = state.messengerVisible;
        hidden = hiddenHandler_;
        state.messengerVisible = false;
        // The poll stops with the messenger; a send on its way still completes.
        ++viewGeneration_;
        polling_ = retryScheduled_ = false;
        state.loadingOlder = false;
    });
    if (wasShown && hidden) hidden();
}

void Messenger::setHiddenHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    hiddenHandler_ = std::move(handler);
}

std::optional<std::string> Messenger::sendMessage(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    std::string localId;
    change("sendMessage", [&](State& state) {
        Message message;
        message.author = Message::Author::Person;
        message.text = text;
        message.time = wallClockNow();
        message.delivery = Message::Delivery::Sending;
        message.localId = localId = newLocalId();
        if (text.size() > kMaxMessageBytes) {
            message.delivery = Message::Delivery::Refused;
            message.refusal = kTooLong;
        }
        state.conversation.push_back(std::move(message));
    });
    schedulePump();
    return localId;
}

std::optional<std::string> Messenger::withdrawMessage(const std::string& localId) {
    std::optional<std::string> text;
    change("withdrawMessage", [&](State& state) {
        auto it = std::find_if(state.conversation.begin(), state.conversation.end(), [&](const Message& message) {
            return !localId.empty() && message.localId == localId && pending(message) && localId != inFlight_;
        });
        if (it == state.conversation.end()) return;
        text = it->text;
        state.conversation.erase(it);
    });
    return text;
}

void Messenger::logout() {
    change("logout", [this](State& state) {
        state.userId.reset();
        state.attributes = {};
        state.messengerVisible = false;
        attributesDirty_ = false;
        forgetConversation(state);
    });
}

void Messenger::forgetConversation(State& state) {
    state.conversation.clear();
    state.problem.reset();
    state.olderAvailable = state.loadingOlder = state.conversationLoaded = false;
    state.caughtUpTo.reset();
    oldestId_ = 0;
    // Answers still on their way belong to the person who left: they are dropped on arrival.
    ++userGeneration_;
    ++viewGeneration_;
    conversationUser_.reset();
    cursor_ = {};
    inFlight_.clear();
    polling_ = sending_ = attributesInFlight_ = retryScheduled_ = false;
    failures_ = 0;
}

Messenger::State Messenger::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> Messenger::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void Messenger::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    changeHandler_ = std::move(handler);
}

void Messenger::setObserver(std::function<void(const State&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void Messenger::schedulePump() {
    {
        std::lock_guard lock(mutex_);
        if (serviceURL_.empty() || !tokenProvider_ || !state_.messengerVisible) return;
    }
    std::weak_ptr<Messenger> weak = weak_from_this();
    dispatch::postToMain([weak] {
        if (auto self = weak.lock()) self->pump();
    });
}

void Messenger::pump() {
    {
        std::lock_guard lock(mutex_);
        if (serviceURL_.empty() || !tokenProvider_ || !state_.messengerVisible) return;
    }
    syncAttributes();
    poll();
    flushOutbox();
}

void Messenger::request(const std::string& method, const std::string& path, std::optional<std::string> body,
                        double timeout, Answer answer) {
    TokenProvider provider;
    std::string base;
    std::string appId;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        provider = tokenProvider_;
        base = serviceURL_;
        appId = state_.appId.value_or("");
        generation = userGeneration_;
    }
    std::weak_ptr<Messenger> weak = weak_from_this();
    auto send = [weak, method, path, body = std::move(body), timeout, base, appId, generation,
                 answer](std::optional<std::string> token) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // The person changed while the token was fetched: this request was theirs.
            if (generation != self->userGeneration_) return;
        }
        auto url = foundation::URL::parse(base + path);
        if (!token || token->empty() || !url) return answer({});
        foundation::URLRequest request(*url);
        request.httpMethod = method;
        request.timeoutInterval = timeout;
        request.cachePolicy = foundation::URLRequest::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
        request.setValue(*token, "Authorization");
        request.setValue("application/json", "Accept");
        if (!appId.empty()) request.setValue(appId, "X-Chat-App-Id");
        if (body) {
            request.setValue("application/json", "Content-Type");
            request.httpBody = foundation::dataFromString(*body);
        }
        auto session = foundation::URLSession::ephemeral(dispatch::mainQueue());
        session
            ->dataTask(std::move(request),
                       [answer](std::optional<foundation::Data> data,
                                std::optional<foundation::HTTPURLResponse> response,
                                std::optional<foundation::Error>) {
                           Reply reply;
                           if (response && refusal(response->statusCode))
                               reply.refused = true;
                           else if (response && response->statusCode >= 500 && response->statusCode <= 599)
                               // The service answered, with its own error: not an outage.
                               reply.faulty = true;
                           else if (data && response && response->statusCode == 200) {
                               if (data->size() > kMaxAnswerBytes)
                                   reply.faulty = true;
                               else
                                   reply.body = foundation::stringFromData(*data);
                           }
                           answer(std::move(reply));
                       })
            ->resume();
    };
    if (!provider) return send(std::nullopt);
    // The provider may answer on any thread; the request starts on the main queue.
    provider([send](std::optional<std::string> token) {
        dispatch::postToMain([send, token = std::move(token)] { send(token); });
    });
}

void Messenger::poll() {
    std::uint64_t view = 0;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (polling_) return;
        polling_ = true;
        view = viewGeneration_;
        // After a failure the first poll is not held: its answer, as soon as the service gives
        // one, is what clears the problem line. Nor are the polls that fetch what came while the
        // messenger was hidden: their last answer, at once, tells what came then from what comes
        // after.
        path = pollPath(cursor_, failures_ == 0 && state_.caughtUpTo.has_value());
    }
    std::weak_ptr<Messenger> weak = weak_from_this();
    request("GET", path, std::nullopt, kPollWaitSeconds + kRequestTimeoutSeconds, [weak, view](Reply reply) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (view != self->viewGeneration_) return;  // hidden or another person since
        }
        double delay = 0;
        if (!reply.body || !self->takeConversation(*reply.body, delay)) {
            {
                std::lock_guard lock(self->mutex_);
                self->polling_ = false;
            }
            return self->failed(reply);
        }
        self->succeeded();
        self->flushOutbox();
        self->whileShown(delay, view, &Messenger::polling_, &Messenger::poll);
    });
}

std::optional<Messenger::Page> Messenger::readPage(const std::string& body) {
    auto answer = foundation::BoundedJSON::parse(body);
    if (!answer || !answer->is_object()) return std::nullopt;
    auto user = answer->find("user");
    auto messages = answer->find("messages");
    auto more = answer->find("more");
    if (user == answer->end() || !user->is_string() || user->get<std::string>().empty()) return std::nullopt;
    if (messages == answer->end() || !messages->is_array()) return std::nullopt;
    if (more != answer->end() && !more->is_boolean()) return std::nullopt;
    Page page;
    page.owner = user->get<std::string>();
    page.more = more != answer->end() && more->get<bool>();
    page.messages.reserve(messages->size());
    for (const auto& item : *messages) {
        auto message = messageFrom(item);
        if (!message) return std::nullopt;
        page.messages.push_back(std::move(*message));
    }
    return page;
}

std::string Messenger::pollPath(const PollCursor& cursor, bool held) {
    // First the newest page; then what comes after the newest held, waited for.
    std::string path = kConversationPath;
    if (cursor.loaded) {
        path += "?after=" + std::to_string(cursor.lastId);
        if (held) path += "&wait=" + std::to_string(static_cast<int>(kPollWaitSeconds));
    }
    return path;
}

Messenger::PollStep Messenger::afterPoll(const PollCursor& cursor, const Page& page) {
    PollStep step{{true, cursor.lastId}, kIdlePollGapSeconds};
    for (const auto& message : page.messages) {
        if (message.id && *message.id > step.cursor.lastId) {
            step.cursor.lastId = *message.id;
            step.delay = 0;  // news: more may be waiting beyond the page
        }
    }
    return step;
}

double Messenger::retryDelay(int failures) {
    return std::min(kLongestRetrySeconds, static_cast<double>(1 << std::clamp(failures - 1, 0, 3)));
}

bool Messenger::takeConversation(const std::string& body, double& delay) {
    auto page = readPage(body);
    if (!page) return false;
    bool anotherPerson = false;
    change(nullptr, [&](State& state) {
        if (conversationUser_ && *conversationUser_ != page->owner) {
            // The token now names someone else: what is held was the other person's, and their
            // numbering means nothing for this one. Start over from this person's history.
            state.conversation.clear();
            state.olderAvailable = state.loadingOlder = state.conversationLoaded = false;
            state.caughtUpTo.reset();
            cursor_ = {};
            oldestId_ = 0;
            ++userGeneration_;
            sending_ = attributesInFlight_ = false;
            inFlight_.clear();
            conversationUser_ = page->owner;
            anotherPerson = true;
            return;
        }
        conversationUser_ = page->owner;
        if (!cursor_.loaded) {
            // The newest page: older ones come as the person scrolls back.
            state.olderAvailable = page->more;
            if (!page->messages.empty()) oldestId_ = *page->messages.front().id;
            for (const auto& message : page->messages) oldestId_ = std::min(oldestId_, *message.id);
        }
        state.conversationLoaded = true;
        const bool newestPage = !cursor_.loaded;
        const auto step = afterPoll(cursor_, *page);
        cursor_ = step.cursor;
        delay = step.delay;
        // The newest page is all there is up to now; a page after the newest held is, unless
        // the service says more lies beyond it.
        if (!state.caughtUpTo && (newestPage || !page->more)) state.caughtUpTo = cursor_.lastId;
        place(state.conversation, std::move(page->messages));
    });
    if (anotherPerson) delay = 0;  // ask again at once, from the start
    return true;
}

void Messenger::loadOlderMessages() {
    std::weak_ptr<Messenger> weak = weak_from_this();
    std::int64_t before = 0;
    {
        std::lock_guard lock(mutex_);
        before = oldestId_;
    }
    dispatch::postToMain([weak, before] {
        if (auto self = weak.lock()) self->fetchOlder(before);
    });
}

void Messenger::fetchOlder(std::int64_t before) {
    std::uint64_t view = 0;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        // A page that came after the call (its answer was already waiting on the main queue) moved
        // the start: the page before it is one the caller has not reached.
        if (serviceURL_.empty() || !tokenProvider_ || !state_.messengerVisible || !cursor_.loaded ||
            !state_.olderAvailable || state_.loadingOlder || oldestId_ != before)
            return;
        view = viewGeneration_;
        path = std::string(kConversationPath) + "?before=" + std::to_string(oldestId_);
    }
    change(nullptr, [](State& state) { state.loadingOlder = true; });
    std::weak_ptr<Messenger> weak = weak_from_this();
    request("GET", path, std::nullopt, kRequestTimeoutSeconds, [weak, view](Reply reply) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (view != self->viewGeneration_) return;  // hidden or another person since
        }
        auto page = reply.body ? readPage(*reply.body) : std::nullopt;
        if (!page) {
            self->change(nullptr, [](State& state) { state.loadingOlder = false; });
            return self->failed(reply);
        }
        self->change(nullptr, [&](State& state) {
            state.loadingOlder = false;
            // Another person's page (the token changed since): the poll starts over for them.
            if (self->conversationUser_ != page->owner) return;
            state.olderAvailable = page->more;
            for (const auto& message : page->messages)
                self->oldestId_ = std::min(self->oldestId_, *message.id);
            place(state.conversation, std::move(page->messages));
        });
        self->succeeded();
    });
}

void Messenger::flushOutbox() {
    std::uint64_t generation = 0;
    std::string localId;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (sending_ || serviceURL_.empty() || !tokenProvider_) return;
        auto next = std::find_if(state_.conversation.begin(), state_.conversation.end(), outgoing);
        if (next == state_.conversation.end()) return;
        sending_ = true;
        generation = userGeneration_;
        localId = next->localId;
        inFlight_ = localId;
        text = next->text;
    }
    // A try on its way shows as such; a failure marks it unsent again.
    change(nullptr, [&](State& state) {
        for (auto& message : state.conversation) {
            if (message.localId == localId && outgoing(message)) message.delivery = Message::Delivery::Sending;
        }
    });
    std::weak_ptr<Messenger> weak = weak_from_this();
    const auto body = nlohmann::json{{"text", text}, {"clientId", localId}}.dump();
    request("POST", kMessagesPath, body, kRequestTimeoutSeconds, [weak, generation, localId](Reply reply) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->userGeneration_) return;  // logged out since: forget it
            self->sending_ = false;
            self->inFlight_.clear();
        }
        if (reply.refused) {
            // The service is there and said no to this one message: it stays, marked with the
            // reason for the person to edit or delete, and the messages after it go on.
            self->change(nullptr, [&](State& state) {
                for (auto& message : state.conversation) {
                    if (message.localId != localId || !outgoing(message)) continue;
                    message.delivery = Message::Delivery::Refused;
                    message.refusal = message.text.size() > kMaxMessageBytes ? kTooLong : kRefused;
                }
            });
            self->succeeded();
            return self->flushOutbox();
        }
        std::optional<Message> delivered;
        if (reply.body) {
            auto answer = foundation::BoundedJSON::parse(*reply.body);
            if (answer && answer->is_object() && answer->contains("message")) {
                delivered = messageFrom((*answer)["message"]);
            }
        }
        if (!delivered || delivered->author != Message::Author::Person) return self->failed(reply);
        self->change(nullptr, [&](State& state) { place(state.conversation, {std::move(*delivered)}); });
        self->succeeded();
        self->flushOutbox();
    });
}

void Messenger::syncAttributes() {
    std::uint64_t generation = 0;
    nlohmann::json body;
    {
        std::lock_guard lock(mutex_);
        if (!attributesDirty_ || attributesInFlight_ || !state_.userId) return;
        attributesInFlight_ = true;
        attributesDirty_ = false;
        generation = userGeneration_;
        const auto& attributes = state_.attributes;
        body = {{"userId", *state_.userId}, {"customAttributes", attributes.customAttributes}};
        if (attributes.name) body["name"] = *attributes.name;
        if (attributes.phone) body["phone"] = *attributes.phone;
        if (attributes.email) body["email"] = *attributes.email;
        if (attributes.userId) body["appUserId"] = *attributes.userId;
    }
    std::weak_ptr<Messenger> weak = weak_from_this();
    request("PUT", kUserPath, body.dump(), kRequestTimeoutSeconds, [weak, generation](Reply reply) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->userGeneration_) return;
            self->attributesInFlight_ = false;
            // Not taken: sent again with whatever changed meanwhile.
            if (!reply.body) self->attributesDirty_ = true;
        }
        if (!reply.body) return self->failed(reply);
        self->succeeded();
        self->syncAttributes();  // what changed while this one was on its way
    });
}

void Messenger::succeeded() {
    change(nullptr, [this](State& state) {
        failures_ = 0;
        state.problem.reset();
    });
}

void Messenger::failed(const Reply& reply) {
    bool schedule = false;
    double delay = 0;
    std::uint64_t view = 0;
    change(nullptr, [&](State& state) {
        // An answer that came but could not be used (too large, not what was asked for) is the
        // service's fault, not an outage.
        state.problem = reply.faulty || reply.body ? kServiceFault : kUnreachable;
        for (auto& message : state.conversation) {
            // The one on its way keeps its mark until its own answer comes.
            if (message.delivery == Message::Delivery::Sending && message.localId != inFlight_) {
                message.delivery = Message::Delivery::Unsent;
            }
        }
        ++failures_;
        if (!retryScheduled_ && state.messengerVisible) {
            retryScheduled_ = schedule = true;
            delay = retryDelay(failures_);
            view = viewGeneration_;
        }
    });
    if (schedule) whileShown(delay, view, &Messenger::retryScheduled_, &Messenger::pump);
}

void Messenger::whileShown(double delay, std::uint64_t view, bool Messenger::*pending, void (Messenger::*step)()) {
    std::weak_ptr<Messenger> weak = weak_from_this();
    auto task = [weak, view, pending, step] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (view != self->viewGeneration_) return;
            (*self).*pending = false;
        }
        ((*self).*step)();
    };
    if (delay > 0) dispatch::postToMainAfter(delay, std::move(task));
    else dispatch::postToMain(std::move(task));
}

}  // namespace chat
