#include "ChatService.h"

#include "devstack/LoopbackServerTest.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using devstack::ChatService;
using nlohmann::json;

constexpr const char* kAlice = "5550100001";
constexpr const char* kMarcus = "5550100002";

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

    void start() {
        ChatService::Options options;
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
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } routes[] = {
        {"GET", "/chat/conversation?after=0", ""},
        {"POST", "/chat/messages", R"({"text":"hi","clientId":"c1"})"},
        {"PUT", "/chat/user", R"({"userId":"5550100001"})"},
    };
    for (const auto& r : routes) {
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
    ASSERT_TRUE(chat->reply(kAlice, "Hello Alice"));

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

    EXPECT_FALSE(chat->reply("5550100099", "nobody")) << "no conversation, no reply";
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
    ASSERT_TRUE(chat->reply(kAlice, "Here to help"));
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
    ASSERT_TRUE(chat->reply(kAlice, "Noted"));
    // Nothing is left half-written beside the file.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();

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

}  // namespace
