// The chat client against a chat service played by a test server: the conversation is fetched when
// the messenger is shown, sends arrive in order and once, the assistant's answers come in while it
// is shown, the registered user's attributes reach the service, and a service that fails in any
// way costs the person nothing they typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/chat/Messenger.h"
#include "platform/foundation/URLSession.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using chat::Message;
using chat::Messenger;
using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr const char* kAlice = "5550100001";
constexpr const char* kBob = "5550100002";
constexpr const char* kAliceToken = "token-of-alice";
constexpr const char* kBobToken = "token-of-bob";

// The chat service's side, kept as the service keeps it: one conversation per person, the person
// taken from the token, a repeated send (same client id) counted once.
class FakeChatService {
  public:
    enum class Fault { None, Down, Slow, GarbageText, WrongShape, Unauthorized, ServerError };

    explicit FakeChatService(testsupport::TestHttpServer& server) {
        // Pages as the service sends them: the newest, the one below a number, the one above.
        server.handle("GET", "/chat/conversation", [this](const RecordedRequest& r) {
            return answer(r, [&](const std::string& user) {
                const auto after = param(r.query, "after");
                const auto before = param(r.query, "before");
                const auto& all = conversations_[user];
                std::size_t first = 0, last = all.size();  // the range the page is taken from
                auto index = [&](long long id) {
                    return static_cast<std::size_t>(
                        std::find_if(all.begin(), all.end(),
                                     [&](const json& m) { return m["id"].get<long long>() >= id; }) -
                        all.begin());
                };
                if (after) first = index(*after + 1);
                if (before) last = index(*before);
                const std::size_t size = std::min(pageSize_.load(), last - first);
                if (after)
                    last = first + size;
                else
                    first = last - size;
                json messages(std::vector<json>(all.begin() + first, all.begin() + last));
                json page{
                    {"user", user}, {"messages", messages}, {"more", after ? last < all.size() : first > 0}};
                // Padding the service should not send: the page is over the client's bound.
                if (oversized_) page["padding"] = std::string(Messenger::kMaxAnswerBytes, ' ');
                return page;
            });
        });
        server.handle("POST", "/chat/messages", [this](const RecordedRequest& r) {
            return answer(r, [&](const std::string& user) {
                const auto body = json::parse(r.body);
                const auto text = body["text"].get<std::string>();
                if (text.size() > maxTextBytes_) return json{{"error", "the text is too long"}};
                for (const auto& m : conversations_[user])
                    if (m.value("clientId", "") == body["clientId"]) return json{{"message", m}};
                return json{{"message", add(user, "person", body["text"], body["clientId"])}};
            });
        });
        server.handle("PUT", "/chat/user", [this](const RecordedRequest& r) {
            return answer(r, [&](const std::string& user) {
                attributes_[user] = json::parse(r.body);
                return json{{"status", "saved"}};
            });
        });
    }

    void setFault(Fault fault) { fault_ = fault; }
    // Polls that wait for news get no answer while the test runs, as a service with nothing new.
    void setHoldPolls(bool hold) { holdPolls_ = hold; }
    void setPageSize(std::size_t size) { pageSize_ = size; }
    // Conversation pages over the client's bound, as a faulty service would send them.
    void setOversizedPages(bool oversized) { oversized_ = oversized; }
    // `count` short messages at once, taking turns.
    void fill(const std::string& user, std::size_t count) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count; ++i)
            add(user, i % 2 ? "assistant" : "person", "message " + std::to_string(lastId_ + 1), "");
    }
    std::size_t count(const std::string& user) {
        std::lock_guard lock(mutex_);
        return conversations_[user].size();
    }
    // Longer texts are refused with 400, as the service refuses them.
    void setMaxTextBytes(std::size_t bytes) { maxTextBytes_ = bytes; }
    void reply(const std::string& user, const std::string& text) {
        std::lock_guard lock(mutex_);
        add(user, "assistant", text, "");
    }
    std::vector<std::string> texts(const std::string& user) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& m : conversations_[user]) out.push_back(m["text"]);
        return out;
    }
    json attributes(const std::string& user) {
        std::lock_guard lock(mutex_);
        return attributes_[user];
    }

  private:
    static std::optional<long long> param(const std::string& query, const std::string& name) {
        const auto at = ("&" + query).find("&" + name + "=");
        if (at == std::string::npos) return std::nullopt;
        return std::stoll(query.substr(at + name.size() + 1));
    }

    template <typename Work>
    ScriptedResponse answer(const RecordedRequest& request, Work work) {
        const auto token = request.header("Authorization").value_or("");
        const std::string user = token == kAliceToken ? kAlice : token == kBobToken ? kBob : "";
        const auto fault = fault_.load();
        if (fault == Fault::Down) return ScriptedResponse::reset();
        if (fault == Fault::Unauthorized || user.empty()) return ScriptedResponse::json(401, R"({"error":"unauthorized"})");
        if (fault == Fault::GarbageText) return ScriptedResponse(200, {{"Content-Type", "text/html"}}, "<h1>Bad Gateway</h1>");
        if (fault == Fault::WrongShape) return ScriptedResponse::json(200, R"({"user":"x","messages":[{"id":"one"}],"message":7})");
        if (fault == Fault::ServerError) return ScriptedResponse::json(500, R"({"error":"internal"})");
        // A poll that waits for news is held for as long as the test runs: no news comes.
        if (holdPolls_ && request.query.find("wait=") != std::string::npos)
            return ScriptedResponse::json(200, json{{"user", user}, {"messages", json::array()}}.dump()).heldAt("news");
        std::lock_guard lock(mutex_);
        const auto result = work(user);
        if (result.contains("error")) return ScriptedResponse::json(400, result.dump());
        auto response = ScriptedResponse::json(200, result.dump());
        // The service did its work; the answer comes too late for the client.
        if (fault == Fault::Slow) response.after(60);
        return response;
    }

    json add(const std::string& user, const std::string& from, const std::string& text, const std::string& clientId) {
        json message = {{"id", ++lastId_}, {"from", from}, {"text", text}, {"time", 1700000000.0 + lastId_}};
        if (!clientId.empty()) message["clientId"] = clientId;
        conversations_[user].push_back(message);
        return message;
    }

    std::atomic<Fault> fault_{Fault::None};
    std::atomic<std::size_t> maxTextBytes_{4000};
    std::atomic<std::size_t> pageSize_{200};
    std::atomic<bool> oversized_{false};
    std::atomic<bool> holdPolls_{false};
    std::mutex mutex_;
    long long lastId_ = 0;
    std::map<std::string, std::vector<json>> conversations_;
    std::map<std::string, json> attributes_;
};

class ChatServiceClientTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        configure();
    }
    // A client as the application configures it at launch, with the person's token at hand.
    void configure() {
        messenger->setApiKey("key", "app-id");
        messenger->setServiceURL(server.baseURL() + "/chat/");
        messenger->setTokenProvider([this](chat::TokenCallback done) {
            std::lock_guard lock(tokenMutex);
            done(token);
        });
    }
    void TearDown() override {
        server.stop();  // its handlers use the service, which goes first
        foundation::URLSession::setTimeoutCapForTesting(0);
        MainQueueTest::TearDown();
    }

    void signInAs(const char* person) {
        std::lock_guard lock(tokenMutex);
        token = person == std::string(kAlice) ? kAliceToken : kBobToken;
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messenger->state().conversation) out.push_back(m.text);
        return out;
    }
    bool shows(const std::vector<std::string>& texts) const { return shownTexts() == texts; }
    bool allDelivered() const {
        for (const auto& m : messenger->state().conversation)
            if (m.delivery != Message::Delivery::Delivered) return false;
        return true;
    }
    std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }

    testsupport::TestHttpServer server;
    FakeChatService service{server};
    std::shared_ptr<Messenger> messenger = std::make_shared<Messenger>();
    std::mutex tokenMutex;
    std::optional<std::string> token = kAliceToken;
};

TEST_F(ChatServiceClientTest, PresentingFetchesTheConversationAndSendsGoOutInOrder) {
    service.reply(kAlice, "Welcome! How can I help?");
    messenger->registerUser(kAlice);
    // Nothing goes out while the messenger is not shown.
    idle();
    EXPECT_EQ(server.requestCount(), 0u);

    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return shows({"Welcome! How can I help?"}); }));
    const auto first = messenger->state().conversation.front();
    EXPECT_EQ(first.author, Message::Author::Assistant);
    EXPECT_EQ(first.time, 1700000001.0);
    const auto fetch = requestsTo("GET", "/chat/conversation").front();
    EXPECT_EQ(fetch.header("Authorization"), kAliceToken);
    EXPECT_EQ(fetch.header("X-Chat-App-Id"), "app-id");

    const auto loans = messenger->sendMessage("I have a question about my loans");
    EXPECT_EQ(messenger->sendMessage("   "), std::nullopt);  // blank: ignored
    const auto talk = messenger->sendMessage("Can we talk?");
    // Shown at once, on the person's side, before the service has them, each under the id the
    // send answered.
    const auto typed = messenger->state().conversation;
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(typed[1].author, Message::Author::Person);
    EXPECT_EQ(typed[1].delivery, Message::Delivery::Sending);
    EXPECT_EQ(std::optional<std::string>(typed[1].localId), loans);
    EXPECT_EQ(std::optional<std::string>(typed[2].localId), talk);
    EXPECT_NE(loans, talk);

    ASSERT_TRUE(settle([&] { return allDelivered() && service.texts(kAlice).size() == 3; }));
    EXPECT_EQ(service.texts(kAlice), (std::vector<std::string>{"Welcome! How can I help?",
                                                              "I have a question about my loans", "Can we talk?"}));
    EXPECT_EQ(shownTexts(), service.texts(kAlice));
    EXPECT_FALSE(messenger->state().problem);
}

TEST_F(ChatServiceClientTest, TheAssistantsAnswersArriveWhileShownAndPollingStopsWhenHidden) {
    messenger->registerUser(kAlice);
    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return !requestsTo("GET", "/chat/conversation").empty(); }));
    service.reply(kAlice, "Hi Alice, I'm here.");
    ASSERT_TRUE(settle([&] { return shows({"Hi Alice, I'm here."}); }));
    // The polls after the history may be held by the service. (The answer may come with the
    // history itself, when the service has it before the history is answered.)
    EXPECT_TRUE(settle([&] {
        for (const auto& poll : requestsTo("GET", "/chat/conversation"))
            if (poll.query.find("wait=20") != std::string::npos) return true;
        return false;
    })) << "no held poll followed the history";

    messenger->hideMessenger();
    const auto before = requestsTo("GET", "/chat/conversation").size();
    service.reply(kAlice, "Are you still there?");
    // Polls came a second apart while it showed; five seconds hidden would bring several.
    idle(5);
    // At most the one poll that was on its way when the messenger was hidden. (Other requests
    // started before, such as the attributes' sync, may still arrive on a busy machine.)
    const auto polls = requestsTo("GET", "/chat/conversation");
    std::string after;
    for (auto i = before; i < polls.size(); ++i) after += " ?" + polls[i].query;
    EXPECT_LE(polls.size(), before + 1) << "nothing is asked while the messenger is hidden; polls after:" << after;
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Hi Alice, I'm here."});

    // Shown again: what came meanwhile is fetched at once (a held poll would not tell it from a
    // reply that comes while it shows), and the state says how far it reaches.
    const auto beforeShown = requestsTo("GET", "/chat/conversation").size();
    const auto caughtUp = messenger->state().caughtUpTo;
    messenger->presentMessenger();
    EXPECT_FALSE(messenger->state().caughtUpTo) << "still to fetch";
    EXPECT_TRUE(settle([&] { return shows({"Hi Alice, I'm here.", "Are you still there?"}); }));
    ASSERT_TRUE(settle([&] { return messenger->state().caughtUpTo.has_value(); }));
    EXPECT_EQ(messenger->state().caughtUpTo, messenger->state().conversation.back().id);
    EXPECT_NE(messenger->state().caughtUpTo, caughtUp);
    const auto shownPolls = requestsTo("GET", "/chat/conversation");
    ASSERT_GT(shownPolls.size(), beforeShown);
    EXPECT_EQ(shownPolls[beforeShown].query.find("wait="), std::string::npos) << shownPolls[beforeShown].query;
}

TEST_F(ChatServiceClientTest, TheRegisteredUsersAttributesReachTheService) {
    messenger->registerUser(kAlice);
    messenger->updateUser({"Alice Nguyen", "+15550100001", std::nullopt, {{"guid", "g-1"}}});
    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return service.attributes(kAlice).is_object(); }));
    EXPECT_EQ(service.attributes(kAlice),
              (json{{"userId", kAlice}, {"name", "Alice Nguyen"}, {"phone", "+15550100001"},
                    {"customAttributes", {{"guid", "g-1"}}}}));

    // A later update while shown goes out at once, merged with what was known.
    messenger->updateUser({std::nullopt, std::nullopt, "alice@example.com", {{"plan", "gold"}}});
    ASSERT_TRUE(settle([&] { return service.attributes(kAlice).contains("email"); }));
    EXPECT_EQ(service.attributes(kAlice)["name"], "Alice Nguyen");
    EXPECT_EQ(service.attributes(kAlice)["customAttributes"], (json{{"guid", "g-1"}, {"plan", "gold"}}));
}

TEST_F(ChatServiceClientTest, LogoutForgetsTheConversationInMemoryAndLeavesNothingOnDisk) {
    service.reply(kAlice, "Your statement is ready.");
    messenger->registerUser(kAlice);
    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return shows({"Your statement is ready."}); }));
    service.setFault(FakeChatService::Fault::Down);
    messenger->sendMessage("My account number is 12345678");
    // Its try has failed: nothing of it is on the way any more.
    ASSERT_TRUE(settle([&] {
        const auto state = messenger->state();
        return state.problem && state.conversation.back().delivery == Message::Delivery::Unsent;
    }));

    messenger->logout();
    auto state = messenger->state();
    EXPECT_TRUE(state.conversation.empty());
    EXPECT_FALSE(state.problem);
    EXPECT_FALSE(state.userId);
    EXPECT_FALSE(state.messengerVisible);

    // What was on its way when the person left, and what the service says later, stays out.
    service.setFault(FakeChatService::Fault::None);
    service.reply(kAlice, "Anything else?");
    idle(10);
    EXPECT_TRUE(messenger->state().conversation.empty());
    EXPECT_EQ(service.texts(kAlice), (std::vector<std::string>{"Your statement is ready.", "Anything else?"}))
        << "the unsent message was not sent after logout";

    // Nothing of the conversation was written anywhere under the data folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataHome())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.find("12345678"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("statement is ready"), std::string::npos) << entry.path();
    }
}

TEST_F(ChatServiceClientTest, AServiceThatFailsShowsTheLineKeepsWhatWasTypedAndSendsItOnceItAnswers) {
    // An answer that is not what was asked for is the service's own error; no answer is an outage.
    struct Case {
        const char* name;
        FakeChatService::Fault fault;
        const char* problem;
    };
    for (const auto& c : {Case{"down", FakeChatService::Fault::Down, Messenger::kUnreachable},
                          Case{"slow", FakeChatService::Fault::Slow, Messenger::kUnreachable},
                          Case{"garbage text", FakeChatService::Fault::GarbageText, Messenger::kServiceFault},
                          Case{"wrong shape", FakeChatService::Fault::WrongShape, Messenger::kServiceFault},
                          Case{"500", FakeChatService::Fault::ServerError, Messenger::kServiceFault},
                          Case{"401", FakeChatService::Fault::Unauthorized, Messenger::kUnreachable}}) {
        SCOPED_TRACE(c.name);
        messenger = std::make_shared<Messenger>();
        configure();
        // A slow service is cut off by the request's bound; the bound is shortened for the test.
        foundation::URLSession::setTimeoutCapForTesting(c.fault == FakeChatService::Fault::Slow ? 1.0 : 0);
        messenger->registerUser(kAlice);
        const std::string text = std::string("Hello from the ") + c.name + " case";
        service.setFault(c.fault);
        messenger->presentMessenger();
        messenger->sendMessage(text);
        ASSERT_TRUE(settle([&] {
            const auto state = messenger->state();
            return state.problem && !state.conversation.empty() &&
                   state.conversation.back().delivery == Message::Delivery::Unsent;
        }));
        EXPECT_EQ(messenger->state().problem, c.problem);
        EXPECT_FALSE(messenger->state().conversationLoaded);
        EXPECT_EQ(shownTexts().back(), text) << "what was typed stays";

        service.setFault(FakeChatService::Fault::None);
        foundation::URLSession::setTimeoutCapForTesting(0);
        ASSERT_TRUE(settle([&] { return allDelivered() && !messenger->state().problem; }, 30));
        const auto texts = service.texts(kAlice);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << "sent once";
        EXPECT_EQ(shownTexts().back(), text);
        messenger->logout();
    }
}

// Once the service answers again after a failed poll, the problem line goes with that answer, not
// with the next held poll's, which a service with nothing new holds open for its whole wait.
TEST_F(ChatServiceClientTest, TheProblemLineGoesAsSoonAsTheServiceAnswersAgain) {
    for (const auto fault : {FakeChatService::Fault::Down, FakeChatService::Fault::ServerError}) {
        SCOPED_TRACE(static_cast<int>(fault));
        messenger = std::make_shared<Messenger>();
        configure();
        service.setHoldPolls(false);
        messenger->registerUser(kAlice);
        messenger->presentMessenger();
        ASSERT_TRUE(settle([&] { return messenger->state().conversationLoaded; }));
        // The polls after the history fail (the fake answers them at once while they are not held).
        service.setFault(fault);
        ASSERT_TRUE(settle([&] { return messenger->state().problem.has_value(); }));

        service.setHoldPolls(true);
        service.setFault(FakeChatService::Fault::None);
        const auto before = requestsTo("GET", "/chat/conversation").size();
        ASSERT_TRUE(settle([&] { return !messenger->state().problem; }, 60)) << "the line stayed";
        // Then the polls wait for news again.
        EXPECT_TRUE(settle([&] {
            const auto polls = requestsTo("GET", "/chat/conversation");
            for (auto i = before; i < polls.size(); ++i)
                if (polls[i].query.find("wait=20") != std::string::npos) return true;
            return false;
        })) << "no held poll followed the recovery";
        messenger->logout();
    }
}

// A message the service will not take is not an outage: it is marked with the reason, the line
// about the service stays away, the messages after it go out, and the person can take it back to
// edit or delete it. One the client knows to be too long is never sent at all.
TEST_F(ChatServiceClientTest, ARefusedMessageIsMarkedAndNeverBlocksTheNextOnes) {
    struct Case {
        const char* name;
        std::size_t serviceLimit;
        std::string text;
        const char* reason;
        bool reachesService;
    };
    const Case cases[] = {
        {"longer than the client lets go", 4000, std::string(10000, 'x'), Messenger::kTooLong, false},
        {"four bytes over, in three-byte characters", 4000, std::string(1, 'a') + [] {
             std::string euros;
             for (int i = 0; i < 1334; ++i) euros += "\u20ac";
             return euros;
         }(), Messenger::kTooLong, false},
        {"refused by the service", 20, "This one the service will not take", Messenger::kRefused, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger = std::make_shared<Messenger>();
        configure();
        service.setMaxTextBytes(c.serviceLimit);
        messenger->registerUser(kAlice);
        messenger->presentMessenger();
        const auto postsBefore = requestsTo("POST", "/chat/messages").size();
        // Short enough for every service here; its own, so each case finds the one it sent.
        const std::string next = "Next " + std::to_string(&c - cases);
        messenger->sendMessage(c.text);
        messenger->sendMessage(next);
        ASSERT_TRUE(settle([&] {
            const auto texts = service.texts(kAlice);
            return !texts.empty() && texts.back() == next;
        })) << "the message after the refused one did not go out";
        // What the messenger shows: the next one delivered, the refused one where it was written,
        // before the next, waiting for the person.
        auto find = [&](const std::string& text) {
            const auto conversation = messenger->state().conversation;
            auto it = std::find_if(conversation.begin(), conversation.end(), [&](const Message& m) { return m.text == text; });
            return it == conversation.end() ? std::optional<Message>() : std::optional<Message>(*it);
        };
        ASSERT_TRUE(settle([&] { return find(next) && find(next)->delivery == Message::Delivery::Delivered; }));

        const auto state = messenger->state();
        EXPECT_FALSE(state.problem) << "a refusal was shown as an outage";
        auto at = [&](const std::string& text) {
            return std::find_if(state.conversation.begin(), state.conversation.end(),
                                [&](const Message& m) { return m.text == text; }) -
                   state.conversation.begin();
        };
        ASSERT_LT(at(c.text), at(next)) << "the refused message moved below what was written after it";
        const auto refused = state.conversation[static_cast<std::size_t>(at(c.text))];
        EXPECT_EQ(refused.text, c.text);
        EXPECT_EQ(refused.delivery, Message::Delivery::Refused);
        EXPECT_EQ(refused.refusal, c.reason);
        EXPECT_EQ(requestsTo("POST", "/chat/messages").size() - postsBefore, c.reachesService ? 2u : 1u);
        idle(10);
        EXPECT_EQ(requestsTo("POST", "/chat/messages").size() - postsBefore, c.reachesService ? 2u : 1u)
            << "a refused message was tried again";

        // Taken back for editing (or deleting): it leaves the conversation; a delivered one cannot.
        EXPECT_FALSE(messenger->withdrawMessage(find(next)->localId));
        EXPECT_EQ(messenger->withdrawMessage(refused.localId), c.text);
        EXPECT_EQ(shownTexts().back(), next);
        for (const auto& text : shownTexts()) EXPECT_NE(text, c.text);
        EXPECT_FALSE(messenger->withdrawMessage(refused.localId));
        messenger->logout();
        service.setMaxTextBytes(4000);
    }
}

TEST_F(ChatServiceClientTest, ASecondPersonNeverSeesTheFirstPersonsConversation) {
    for (const bool loggedOut : {true, false}) {
        SCOPED_TRACE(loggedOut ? "after logout" : "the token names someone else, no logout");
        messenger = std::make_shared<Messenger>();
        configure();
        signInAs(kAlice);
        service.reply(kAlice, "Alice's private answer");
        messenger->registerUser(kAlice);
        messenger->presentMessenger();
        ASSERT_TRUE(settle([&] {
            const auto texts = shownTexts();
            return !texts.empty() && texts.back() == "Alice's private answer";
        }));

        if (loggedOut) {
            messenger->logout();
            signInAs(kBob);
            messenger->registerUser(kBob);
            messenger->presentMessenger();
        } else {
            signInAs(kBob);  // the registration still names Alice
        }
        service.reply(kBob, "Hello Bob");
        ASSERT_TRUE(settle([&] {
            const auto texts = shownTexts();
            return !texts.empty() && texts.back() == "Hello Bob";
        }));
        for (const auto& text : shownTexts()) EXPECT_EQ(text.find("Alice"), std::string::npos) << text;
        messenger->logout();
    }
}

// Any length of history loads: the newest page first, older ones as the person scrolls back, up to
// the first message; what comes in meanwhile, even more than a page at once, follows at the end.
TEST_F(ChatServiceClientTest, AHistoryOfAnyLengthLoadsPageByPageBackToTheFirstMessage) {
    const struct {
        const char* name;
        const char* person;  // each case a conversation of its own
        std::size_t messages;
        std::size_t pageSize;
    } cases[] = {{"5,000 messages", kBob, 5000, 200}, {"a page of one", kAlice, 7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messenger = std::make_shared<Messenger>();
        configure();
        signInAs(c.person);
        service.setPageSize(c.pageSize);
        service.fill(c.person, c.messages);
        const auto held = service.count(c.person);
        // What the client holds, as it changes (a copy of the whole state each time would be slow).
        std::atomic<std::size_t> size{0};
        std::atomic<bool> loading{false}, older{false};
        messenger->setObserver([&](const Messenger::State& state) {
            size = state.conversation.size();
            loading = state.loadingOlder;
            older = state.olderAvailable;
        });
        messenger->registerUser(c.person);
        messenger->presentMessenger();
        ASSERT_TRUE(settle([&] { return size == c.pageSize; }));
        EXPECT_TRUE(older);
        EXPECT_EQ(messenger->state().conversation.back().text, service.texts(c.person).back())
            << "the newest come first";

        // The person scrolls back, a page at a time, to the start.
        int pages = 1;
        while (older && pages <= 6000) {
            const std::size_t before = size;
            messenger->loadOlderMessages();
            messenger->loadOlderMessages();  // asked twice while one is on its way: fetched once
            ASSERT_TRUE(settle([&] { return size > before && !loading; }, 10)) << [&] {
                std::string all;
                for (const auto& r : server.requests()) all += r.path + "?" + r.query + "\n";
                return all + (messenger->state().problem.value_or("-"));
            }();
            ++pages;
        }
        EXPECT_EQ(pages, static_cast<int>((held + c.pageSize - 1) / c.pageSize));
        EXPECT_EQ(shownTexts(), service.texts(c.person)) << "every message, in order";
        EXPECT_FALSE(messenger->state().problem);

        // More than a page arrives at once: all of it comes, in order, after what was there.
        service.fill(c.person, 3 * c.pageSize + 1);
        ASSERT_TRUE(settle([&] { return size == held + 3 * c.pageSize + 1; }));
        EXPECT_EQ(shownTexts(), service.texts(c.person));
        messenger->setObserver(nullptr);
        messenger->logout();
        service.setPageSize(200);
    }
}

// A call for the page before that reached the main queue behind the answer of the page on its way
// was for the start as it was then: that answer moved the start, and nothing more is fetched.
TEST_F(ChatServiceClientTest, ACallForThePageBeforeQueuedBehindThePageThatCameFetchesNoMore) {
    service.setHoldPolls(true);
    service.setPageSize(10);
    service.fill(kAlice, 50);
    messenger->registerUser(kAlice);
    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return messenger->state().conversation.size() == 10; }));
    const auto pagesAsked = [&] {
        const auto fetches = requestsTo("GET", "/chat/conversation");
        return std::count_if(fetches.begin(), fetches.end(),
                             [](const auto& r) { return r.query.find("before=") != std::string::npos; });
    };
    messenger->loadOlderMessages();
    queue().runUntilIdle();
    // The page's answer waits on the main queue when the second call comes.
    for (int i = 0; i < 10000 && queue().readyCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(queue().readyCount(), 0u) << "the page's answer never came";
    ASSERT_EQ(pagesAsked(), 1);
    messenger->loadOlderMessages();
    ASSERT_TRUE(settle([&] { return messenger->state().conversation.size() == 20; }));
    idle();
    EXPECT_EQ(pagesAsked(), 1);
    EXPECT_EQ(messenger->state().conversation.size(), 20u);
}

// A page over the client's bound is the service's error, said as such, not an outage; once the
// service answers as it should, the conversation comes.
TEST_F(ChatServiceClientTest, APageOverTheBoundIsShownAsTheServicesErrorNotAnOutage) {
    service.reply(kAlice, "Hello again");
    service.setOversizedPages(true);
    messenger->registerUser(kAlice);
    messenger->presentMessenger();
    ASSERT_TRUE(settle([&] { return messenger->state().problem.has_value(); }));
    EXPECT_EQ(messenger->state().problem, Messenger::kServiceFault);
    EXPECT_TRUE(messenger->state().conversation.empty());

    service.setOversizedPages(false);
    ASSERT_TRUE(settle([&] { return shows({"Hello again"}) && !messenger->state().problem; }, 30));
    EXPECT_TRUE(messenger->state().conversationLoaded);
}

}  // namespace
