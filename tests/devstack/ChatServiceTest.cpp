#include "ChatService.h"

#include "devstack/LoopbackServerTest.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using devstack::ChatService;
using nlohmann::json;

constexpr const char* kAlice = "5550100001";
constexpr const char* kMarcus = "5550100002";

// Every route the chat service answers, with a body it would take.
struct Route {
    const char* method;
    const char* path;
    const char* body;
};
constexpr Route kRoutes[] = {
    {"GET", "/chat/conversation?after=0", ""},
    {"POST", "/chat/messages", R"({"text":"hi","clientId":"c1"})"},
    {"PUT", "/chat/user", R"({"userId":"5550100001"})"},
};

// The chat service on a free loopback port. A token "good:<user>" is accepted for <user>, as the
// backend's token check would accept that person's identity token; the check itself has its own tests.
class ChatServiceTest : public devstacktest::LoopbackServerTest {
protected:
    void SetUp() override {
        LoopbackServerTest::SetUp();
        start();
    }

    void TearDown() override {
        stop();
        LoopbackServerTest::TearDown();
    }

    void start(std::size_t maxFileBytes = devstack::kMaxStateFileBytes) {
        ChatService::Options options;
        options.maxFileBytes = maxFileBytes;
        options.verifyToken = [](const std::string& token) -> devstack::TokenVerifier::Result {
            if (token.rfind("good:", 0) != 0) return {std::nullopt, "bad"};
            return {json{{"cognito:username", token.substr(5)}}, {}};
        };
        options.appId = "app-1";
        options.commandKey = "key";
        chat = std::make_unique<ChatService>(folder / "chat.json", options);
        serve([this](httplib::Server& routes) { chat->install(routes); });
    }

    void stop() {
        if (!chat) return;
        chat->stop();  // held polls answer, so that the server can stop
        stopServing();
        chat.reset();
    }

    httplib::Result send(const std::string& method, const std::string& path, const std::string& token,
                         const std::string& body = "", const std::string& appId = "app-1") {
        httplib::Headers headers{{"X-Chat-App-Id", appId}};
        if (!token.empty()) headers.emplace("Authorization", token);
        if (method == "GET") return client->Get(path.c_str(), headers);
        if (method == "PUT") return client->Put(path.c_str(), headers, body, "application/json");
        return client->Post(path.c_str(), headers, body, "application/json");
    }
    json texts(const std::string& token) {
        auto res = send("GET", "/chat/conversation?after=0", token);
        EXPECT_TRUE(res && res->status == 200);
        json out = json::array();
        if (!res) return out;
        const auto body = json::parse(res->body);
        for (const auto& m : body["messages"]) out.push_back(m["text"]);
        return out;
    }

    std::unique_ptr<ChatService> chat;
};

TEST_F(ChatServiceTest, EveryRouteAnswersOnlyForAnAcceptedTokenOfThisApp) {
    for (const auto& r : kRoutes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        for (const auto& token : {std::string(), std::string("forged"), std::string("Bearer good:5550100001")}) {
            auto res = send(r.method, r.path, token, r.body);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401) << token;
            EXPECT_TRUE(json::parse(res->body).contains("error"));
        }
        auto res = send(r.method, r.path, "good:5550100001", r.body, "another-app");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    EXPECT_EQ(chat->list(), json::array()) << "nothing was kept";
}

TEST_F(ChatServiceTest, EachPersonSeesOnlyTheirOwnConversation) {
    ASSERT_EQ(send("POST", "/chat/messages", std::string("good:") + kAlice, R"({"text":"Alice here","clientId":"a1"})")->status, 200);
    ASSERT_EQ(send("POST", "/chat/messages", std::string("good:") + kMarcus, R"({"text":"Marcus here","clientId":"m1"})")->status, 200);
    ASSERT_EQ(chat->reply(kAlice, "Hello Alice"), ChatService::Reply::sent);

    EXPECT_EQ(texts(std::string("good:") + kAlice), (json{"Alice here", "Hello Alice"}));
    EXPECT_EQ(texts(std::string("good:") + kMarcus), (json{"Marcus here"}));
    // The answer names the person it is for, whatever the request asks about.
    auto res = send("GET", "/chat/conversation?after=0&user=5550100001", std::string("good:") + kMarcus);
    EXPECT_EQ(json::parse(res->body)["user"], kMarcus);
    EXPECT_EQ(json::parse(res->body)["messages"].size(), 1u);

    // The same send again (its answer was lost) is the same message.
    auto again = send("POST", "/chat/messages", std::string("good:") + kAlice, R"({"text":"Alice here","clientId":"a1"})");
    EXPECT_EQ(json::parse(again->body)["message"]["id"], 1);
    // Another person's client id is theirs alone.
    send("POST", "/chat/messages", std::string("good:") + kMarcus, R"({"text":"Marcus again","clientId":"a1"})");
    EXPECT_EQ(texts(std::string("good:") + kAlice), (json{"Alice here", "Hello Alice"}));
    EXPECT_EQ(texts(std::string("good:") + kMarcus), (json{"Marcus here", "Marcus again"}));

    EXPECT_EQ(chat->reply("5550100099", "nobody"), ChatService::Reply::noConversation);
}

TEST_F(ChatServiceTest, AHeldPollAnswersWithTheReply) {
    const auto token = std::string("good:") + kAlice;
    ASSERT_EQ(send("GET", "/chat/conversation?after=0", token)->status, 200);  // opens the conversation
    std::string held;
    std::thread poll([&] {
        httplib::Client other("127.0.0.1", port);
        other.set_read_timeout(60);
        auto res = other.Get("/chat/conversation?after=0&wait=25", {{"Authorization", token}, {"X-Chat-App-Id", "app-1"}});
        if (res) held = res->body;
    });
    // The reply may come before or while the poll is held: either way the poll answers with it.
    ASSERT_EQ(chat->reply(kAlice, "Here to help"), ChatService::Reply::sent);
    poll.join();
    const auto body = json::parse(held, nullptr, false);
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["from"], "assistant");
    EXPECT_EQ(body["messages"][0]["text"], "Here to help");
}

TEST_F(ChatServiceTest, ConversationsAndAttributesSurviveARestart) {
    const auto token = std::string("good:") + kAlice;
    send("PUT", "/chat/user", token, R"({"userId":"5550100001","name":"Alice Nguyen","customAttributes":{"guid":"g"}})");
    send("POST", "/chat/messages", token, R"({"text":"Before the restart","clientId":"a1"})");
    ASSERT_EQ(chat->reply(kAlice, "Noted"), ChatService::Reply::sent);
    // Nothing is left half-written beside the files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_TRUE(entry.is_directory() || (entry.path().extension() == ".json" &&
                                             !entry.path().filename().string().starts_with(".")))
            << entry.path();

    stop();
    start();
    EXPECT_EQ(texts(token), (json{"Before the restart", "Noted"}));
    const auto list = chat->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Alice Nguyen");
    EXPECT_EQ(list[0]["last"]["text"], "Noted");
    // Numbers go on from where they were: a client asking for what is newer misses nothing.
    send("POST", "/chat/messages", token, R"({"text":"After","clientId":"a2"})");
    auto res = send("GET", "/chat/conversation?after=2", token);
    EXPECT_EQ(json::parse(res->body)["messages"][0]["text"], "After");

    chat->reset();
    EXPECT_EQ(chat->list(), json::array());
}

// Writes a chat file holding `count` messages of `text` with Alice, taking turns, numbered from 1.
void writeConversation(const std::filesystem::path& file, std::size_t count, const std::string& text,
                       std::int64_t lastId = 0) {
    json messages = json::array();
    for (std::size_t i = 1; i <= count; ++i)
        messages.push_back({{"id", i}, {"from", i % 2 ? "person" : "assistant"}, {"text", text}, {"time", 1700000000 + i}});
    json state = {{"lastId", std::max<std::int64_t>(lastId, static_cast<std::int64_t>(count))},
                  {"conversations", {{kAlice, {{"attributes", json::object()}, {"messages", messages}}}}}};
    std::ofstream(file) << state.dump();
}

// The conversation comes in pages of bounded size: the newest first, then older ones below the
// oldest held, and the newer ones above the newest held, each saying whether more lie beyond.
TEST_F(ChatServiceTest, TheConversationComesInBoundedPages) {
    const auto token = std::string("good:") + kAlice;
    const std::string longText(4000, 'x');
    // A text of control characters grows six-fold in JSON: a page holds fewer of them.
    const std::string controls(2600, '\x01');
    const struct {
        const char* name;
        std::size_t count;
        std::string text;
        std::string path;
        long long first, last;
        bool more;
    } cases[] = {
        {"the newest page", 450, "hi", "/chat/conversation", 251, 450, true},
        {"the page below", 450, "hi", "/chat/conversation?before=251", 51, 250, true},
        {"the oldest page", 450, "hi", "/chat/conversation?before=51", 1, 50, false},
        {"a page above", 450, "hi", "/chat/conversation?after=0", 1, 200, true},
        {"the last page above", 450, "hi", "/chat/conversation?after=440&wait=5", 441, 450, false},
        {"a short conversation", 3, "hi", "/chat/conversation", 1, 3, false},
        {"long messages", 300, longText, "/chat/conversation", 300 - 64 + 1, 300, true},
        {"control characters", 300, controls, "/chat/conversation", 300 - 16 + 1, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        writeConversation(folder / "chat.json", c.count, c.text);
        start();
        auto res = send("GET", c.path, token);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_LE(res->body.size(), ChatService::kMaxPageBytes + 100);
        const auto page = json::parse(res->body);
        ASSERT_FALSE(page["messages"].empty());
        EXPECT_EQ(page["messages"].front()["id"], c.first);
        EXPECT_EQ(page["messages"].back()["id"], c.last);
        EXPECT_EQ(page["messages"].size(), static_cast<std::size_t>(c.last - c.first + 1));
        EXPECT_EQ(page["more"], c.more);
    }
    EXPECT_EQ(send("GET", "/chat/conversation?after=1&before=5", token)->status, 400);
}

// What one person writes is bounded: the newest messages are kept, up to a count and a size, so
// that the file cannot grow past what the stack reads at start.
TEST_F(ChatServiceTest, EachPersonKeepsTheirNewestMessagesWithinBounds) {
    const auto token = std::string("good:") + kAlice;
    const struct {
        const char* name;
        std::size_t count;
        std::string text;
        bool bySize;
    } cases[] = {
        {"by count", ChatService::kMaxMessagesPerPerson, "hi", false},
        {"by size", 600, std::string(2600, '\x01'), true},  // about 16 KB each in the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        writeConversation(folder / "chat.json", c.count, c.text);
        start();
        ASSERT_EQ(send("POST", "/chat/messages", token, R"({"text":"one more","clientId":"n1"})")->status, 200);
        ASSERT_EQ(chat->reply(kAlice, "and the answer"), ChatService::Reply::sent);
        const auto messages = chat->conversation(kAlice).value()["messages"];
        if (c.bySize) {
            EXPECT_LE(messages.dump().size(), ChatService::kMaxBytesPerPerson);
            EXPECT_GT(messages.dump().size(), ChatService::kMaxBytesPerPerson - 20'000) << "no more was dropped than needed";
        } else {
            EXPECT_EQ(messages.size(), ChatService::kMaxMessagesPerPerson);
        }
        EXPECT_EQ(messages.back()["text"], "and the answer");
        EXPECT_GT(messages.front()["id"], 1) << "the oldest were dropped";
        // The file stays one the stack starts with.
        stop();
        EXPECT_NO_THROW(start());
    }
}

// The numbers end before they overflow: the message that would pass the last is refused, whoever
// writes it, and the stack starts again on what it acknowledged.
TEST_F(ChatServiceTest, TheLastMessageNumberIsNeverPassed) {
    const auto token = std::string("good:") + kAlice;
    stop();
    writeConversation(folder / "chat.json", 1, "hi", ChatService::kMaxMessageId - 1);
    start();
    auto last = send("POST", "/chat/messages", token, R"({"text":"the last","clientId":"a1"})");
    ASSERT_EQ(last->status, 200);
    EXPECT_EQ(json::parse(last->body)["message"]["id"], ChatService::kMaxMessageId);
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart ? "after a restart" : "as the last number goes");
        EXPECT_EQ(send("POST", "/chat/messages", token, R"({"text":"one too many","clientId":"a2"})")->status, 507);
        auto reply = client->Post("/devstack/chat/reply", {{"X-Devstack-Key", "key"}},
                                  json{{"user", kAlice}, {"text", "nor this"}}.dump(), "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 507) << reply->body;
        EXPECT_EQ(texts(token), (json{"hi", "the last"}));
        stop();
        ASSERT_NO_THROW(start()) << "the stack refused the number it handed out";
    }
}

// Message numbers go on from the newest handed out in any conversation, whichever person's file
// carries it: a client asking for what is newer than the last it has misses nothing.
TEST_F(ChatServiceTest, NumbersGoOnFromTheNewestOfAnyConversation) {
    const auto alice = std::string("good:") + kAlice;
    ASSERT_EQ(send("POST", "/chat/messages", alice, R"({"text":"first"})")->status, 200);
    ASSERT_EQ(send("POST", "/chat/messages", std::string("good:") + kMarcus, R"({"text":"second"})")->status, 200);
    stop();
    start();
    auto third = send("POST", "/chat/messages", alice, R"({"text":"third"})");
    ASSERT_EQ(third->status, 200);
    EXPECT_EQ(json::parse(third->body)["message"]["id"], 3);
}

// A message over the bound in a file the service did not write so (edited by hand, or an older
// stack's) is set aside at start, into a file of its own that says whose it was, and never served:
// every page stays within its bound, and the rest of the conversation is served as before.
TEST_F(ChatServiceTest, AnOverLongMessageOfAnOlderFileIsSetAsideAtStart) {
    const auto token = std::string("good:") + kAlice;
    stop();
    json messages = json::array();
    auto add = [&](json text, json extra = json::object()) {
        json message = {{"id", messages.size() + 1}, {"from", "person"}, {"text", text}, {"time", 1700000000}};
        message.update(extra);
        messages.push_back(message);
    };
    add("before");
    add(std::string(300'000, 'a'));
    add(std::string(ChatService::kMaxTextBytes + 1, 'b'));
    add("with a large member", {{"note", std::string(1'100'000, 'c')}});
    add("after");
    std::ofstream(folder / "chat.json")
        << json{{"lastId", 5}, {"conversations", {{kAlice, {{"attributes", json::object()}, {"messages", messages}}}}}}.dump();
    start();
    EXPECT_EQ(texts(token), (json{"before", "after"}));
    auto newest = send("GET", "/chat/conversation", token);
    ASSERT_EQ(newest->status, 200);
    EXPECT_LE(newest->body.size(), ChatService::kMaxPageBytes);

    auto asideFiles = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("chat-over-long")) found.push_back(entry.path());
        return found;
    };
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0]);
    const auto kept = json::parse(in)["conversations"][kAlice];
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]["text"].get<std::string>().size(), 300'000u);
    // Once set aside, they are gone from the conversation: a restart sets nothing aside again.
    stop();
    start();
    EXPECT_EQ(texts(token), (json{"before", "after"}));
    EXPECT_EQ(asideFiles().size(), 1u);
}

// A held poll whose client has gone lets its slot go at once, not at the end of its wait.
TEST_F(ChatServiceTest, AHeldPollOfAClientThatLeftFreesItsSlot) {
    const auto token = std::string("good:") + kAlice;
    ASSERT_EQ(send("GET", "/chat/conversation", token)->status, 200);
    {
        httplib::Client leaving("127.0.0.1", port);
        leaving.set_read_timeout(1);  // gives up long before the service would answer
        auto res = leaving.Get("/chat/conversation?after=0&wait=25", {{"Authorization", token}, {"X-Chat-App-Id", "app-1"}});
        EXPECT_FALSE(res);
    }
    bool freed = false;
    for (int i = 0; i < 100 && !freed; ++i) {
        freed = chat->heldPolls() == 0;
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(freed) << "the slot is still held for a client that has gone";
}

TEST_F(ChatServiceTest, BodiesItCannotTakeGet400) {
    const auto token = std::string("good:") + kAlice;
    const struct {
        const char* method;
        const char* path;
        std::string body;
    } cases[] = {
        {"POST", "/chat/messages", "{not json"},
        {"POST", "/chat/messages", R"({"clientId":"x"})"},
        {"POST", "/chat/messages", R"({"text":"   "})"},
        {"POST", "/chat/messages", R"({"text":7})"},
        {"POST", "/chat/messages", R"({"text":"hi","clientId":5})"},
        {"POST", "/chat/messages", R"({"text":")" + std::string(4001, 'a') + R"("})"},
        {"POST", "/chat/messages", std::string(100, '[') + std::string(100, ']')},
        {"PUT", "/chat/user", R"({"name":5})"},
        {"PUT", "/chat/user", R"({"customAttributes":{"a":1}})"},
        {"PUT", "/chat/user", R"([])"},
        {"GET", "/chat/conversation?after=x", ""},
        {"GET", "/chat/conversation?after=1e400", ""},
        {"GET", "/chat/conversation?after=5abc", ""},
        {"GET", "/chat/conversation?after=", ""},
        {"GET", "/chat/conversation?before=%205", ""},
        {"GET", "/chat/conversation?before=99999999999999999999", ""},
        {"GET", "/chat/conversation?after=0&wait=1e400", ""},
        {"GET", "/chat/conversation?after=0&wait=2s", ""},
    };
    for (const auto& c : cases) {
        auto res = send(c.method, c.path, token, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.path << " " << c.body.substr(0, 40);
    }
    EXPECT_EQ(texts(token), json::array());
}

TEST(ChatServiceFileTest, ADamagedFileStopsTheServiceInsteadOfBeingOverwritten) {
    const auto folder = std::filesystem::temp_directory_path() / ("devstack-chat-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto* text : {"not json", R"({"lastId":0})", R"({"lastId":0,"conversations":{"u":{"messages":[{}]}}})"}) {
        {
            std::ofstream(folder / "chat.json") << text;
        }
        EXPECT_THROW(ChatService(folder / "chat.json", {}), std::runtime_error) << text;
    }
    std::filesystem::remove_all(folder);
}

// Two "Authorization" headers are refused on every route whichever comes first, as the backend
// refuses them: neither is picked.
TEST_F(ChatServiceTest, TwoAuthorizationHeadersAreRefusedWhicheverComesFirst) {
    const std::pair<std::string, std::string> orders[] = {{"good:5550100001", "good:5550100002"},
                                                          {"forged", "good:5550100001"},
                                                          {"good:5550100001", "forged"}};
    for (const auto& r : kRoutes) {
        for (const auto& [first, second] : orders) {
            SCOPED_TRACE(std::string(r.method) + " " + r.path + " " + first + ", " + second);
            httplib::Headers headers{{"X-Chat-App-Id", "app-1"}};
            headers.emplace("Authorization", first);
            headers.emplace("Authorization", second);
            auto res = std::string(r.method) == "GET" ? client->Get(r.path, headers)
                       : std::string(r.method) == "PUT" ? client->Put(r.path, headers, r.body, "application/json")
                                                        : client->Post(r.path, headers, r.body, "application/json");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 400) << res->body;
        }
    }
    EXPECT_EQ(chat->list(), json::array()) << "nothing was kept";
}

// A person's attributes are bounded: beyond the bound the 400 names the member, at it they are kept.
TEST_F(ChatServiceTest, AttributesBeyondTheirBoundAreRefusedNamingTheMember) {
    const auto token = std::string("good:") + kAlice;
    auto custom = [](size_t count, size_t bytes) {
        json all = json::object();
        for (size_t i = 0; i < count; ++i) all["k" + std::to_string(i)] = std::string(bytes, 'v');
        return json{{"customAttributes", all}}.dump();
    };
    const struct {
        std::string over;
        std::string at;
        const char* member;
    } cases[] = {
        {json{{"name", std::string(501, 'n')}}.dump(), json{{"name", std::string(500, 'n')}}.dump(), "\"name\""},
        {json{{"email", std::string(501, 'e')}}.dump(), json{{"email", std::string(500, 'e')}}.dump(), "\"email\""},
        {custom(51, 1), custom(50, 1), "\"customAttributes\""},
        {custom(1, 501), custom(1, 500), "\"k0\""},
        {R"({"text":")" + std::string(4001, 't') + R"("})", R"({"text":")" + std::string(4000, 't') + R"("})", "\"text\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const bool message = std::string(c.member) == "\"text\"";
        const char* method = message ? "POST" : "PUT";
        const char* path = message ? "/chat/messages" : "/chat/user";
        auto refused = send(method, path, token, c.over);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_NE(json::parse(refused->body).value("error", "").find(c.member), std::string::npos) << refused->body;
        auto kept = send(method, path, token, c.at);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200) << kept->body;
    }
}

// A chat file that is damaged, nested too deep, numbered so that a new message would reach no
// poller, or that is no file of the data folder (a link, a folder) is refused at start like the
// state file: naming the file and `devstack reset`, and left as it was.
TEST(ChatServiceFileTest, AnUnusableFileIsRefusedNamingItAndTheReset) {
    const auto folder = std::filesystem::temp_directory_path() / ("devstack-chat-refusals-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "chat.json";
    const std::string sound = R"({"lastId":2,"conversations":{"u":{"attributes":{},"messages":[)"
                              R"({"id":1,"from":"person","text":"a","time":1},{"id":2,"from":"assistant","text":"b","time":2}]}}})";
    std::ofstream(folder / "sound.json") << sound;
    auto write = [&](const std::string& text) { return [&, text] { std::ofstream(file) << text; }; };
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says = nullptr;  // what the refusal says is wrong, where the case checks it
    } cases[] = {
        {"nested too deep", write(std::string(100'000, '[') + std::string(100'000, ']'))},
        {"nested too deep inside", write(R"({"lastId":0,"conversations":{"u":)" + std::string(50'000, '[') +
                                         std::string(50'000, ']') + "}}")},
        {"lastId below a message's id", write(R"({"lastId":1,"conversations":{"u":{"attributes":{},"messages":[)"
                                              R"({"id":1,"from":"person","text":"a"},{"id":2,"from":"person","text":"b"}]}}})")},
        {"a negative lastId", write(R"({"lastId":-5,"conversations":{}})"), "no \"lastId\" whole number"},
        {"a message without its text", write(R"({"lastId":1,"conversations":{"u":{"attributes":{},"messages":[{"id":1,"from":"person"}]}}})")},
        {"a message without its time", write(R"({"lastId":1,"conversations":{"u":{"attributes":{},"messages":[{"id":1,"from":"person","text":"a"}]}}})")},
        {"a message from neither side", write(R"({"lastId":1,"conversations":{"u":{"attributes":{},"messages":[{"id":1,"from":"bot","text":"a","time":1}]}}})")},
        {"a message numbered 0", write(R"({"lastId":1,"conversations":{"u":{"attributes":{},"messages":[{"id":0,"from":"person","text":"a","time":1}]}}})")},
        {"two messages of one id", write(R"({"lastId":2,"conversations":{"u":{"attributes":{},"messages":[)"
                                         R"({"id":2,"from":"person","text":"a","time":1},{"id":2,"from":"assistant","text":"b","time":2}]}}})")},
        {"messages out of order", write(R"({"lastId":2,"conversations":{"u":{"attributes":{},"messages":[)"
                                        R"({"id":2,"from":"person","text":"a","time":1},{"id":1,"from":"assistant","text":"b","time":2}]}}})")},
        {"lastId at the largest integer", write(R"({"lastId":9223372036854775807,"conversations":{}})"),
         "past the largest message number"},
        // Whole numbers still, too large for 64 bits with a sign: refused as too large.
        {"lastId one past the largest integer", write(R"({"lastId":9223372036854775808,"conversations":{}})"),
         "past the largest message number"},
        {"lastId past the largest integer", write(R"({"lastId":18446744073709551615,"conversations":{}})"),
         "past the largest message number"},
        {"lastId past the largest message number", write(R"({"lastId":9007199254740992,"conversations":{}})"),
         "past the largest message number"},
        // Past 64 bits the number is read as a floating-point one; it is still too large.
        {"lastId of 2^64", write(R"({"lastId":18446744073709551616,"conversations":{}})"),
         "past the largest message number"},
        {"lastId of 1e30", write(R"({"lastId":1e30,"conversations":{}})"), "past the largest message number"},
        {"lastId of 1.5", write(R"({"lastId":1.5,"conversations":{}})"), "no \"lastId\" whole number"},
        {"a link to a sound file", [&] { std::filesystem::create_symlink(folder / "sound.json", file); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(folder / "nowhere.json", file); }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make();
        const auto type = std::filesystem::symlink_status(file).type();
        try {
            ChatService chat(file, {});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find("devstack reset"), std::string::npos) << message;
            if (c.says) {
                EXPECT_NE(message.find(c.says), std::string::npos) << message;
            }
        }
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), type);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.json"));
    std::filesystem::remove_all(file);
    std::filesystem::copy_file(folder / "sound.json", file);
    EXPECT_NO_THROW(ChatService(file, {}));
    std::filesystem::remove_all(folder);
}

// A message whose write would pass the file's bound is refused, and what is served afterwards is
// what the file holds: the refused message is not kept in memory either.
TEST_F(ChatServiceTest, AMessageTheFileCannotTakeIsRefusedAndNotServed) {
    stop();
    start(4096);
    const std::string token = "good:5550100001";
    json acknowledged = json::array();
    int refusals = 0;
    for (int i = 0; i < 40 && refusals == 0; ++i) {
        const std::string text = "message " + std::to_string(i) + " " + std::string(100, 'x');
        auto res = send("POST", "/chat/messages", token, json{{"text", text}}.dump());
        ASSERT_TRUE(res);
        if (res->status == 200) acknowledged.push_back(text);
        else ++refusals;
    }
    ASSERT_EQ(refusals, 1) << "the bound is reached within the loop";
    EXPECT_EQ(texts(token), acknowledged);
    // The stack started again from its file serves the same.
    stop();
    start();
    EXPECT_EQ(texts(token), acknowledged);
}

}  // namespace
