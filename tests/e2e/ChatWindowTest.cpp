// Chat with the Financial Assistant in the window, against the local stack: a person opens the
// messenger from home, writes, the assistant answers with `devstack chat reply` and the answer shows
// in the open messenger; after a sign-out the next person's messenger holds nothing of the first's.
// A pasted text too long for the service is held back with a hint, and one the service refuses is
// marked as not sent without holding up the messages after it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/chat/Messenger.h"
#include "e2e/LocalServers.h"
#include "e2e/LocalStack.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::LocalServers;
using e2e::LocalStack;
using e2e::Screenshot;
using e2e::WindowSession;
using nlohmann::json;

// Two people of the stack's roster, with the phone numbers they signed up with.
struct Person {
    const char* phone;
    const char* first;
    const char* last;
    const char* ssn;
};
constexpr Person kAlice{"5550100001", "Alice", "Nguyen", "1234"};
constexpr Person kMarcus{"5550100002", "Marcus", "Lee", "5678"};

constexpr int kPersonBubble[] = {0x00, 0x5e, 0xff};
constexpr int kAssistantBubble[] = {0xdc, 0xdf, 0xe5};
// The conversation's band in the messenger: below its header, above the text field.
constexpr int kConversationTop = 90, kConversationHeight = 480;
// A bubble fills thousands of pixels with its colour; the edges of grey text give a few hundred.
constexpr int kBubbleShown = 2000, kNoBubble = 1000;
// The line under a full message field.
constexpr const char* kComposerFull = "The message box is full: nothing more can be typed or pasted.";

class ChatWindowTest : public ::testing::Test {
  protected:
    Screenshot shot(const std::string& name) { return Screenshot(session.screenshot(name)); }

    // The user pool's operation on the stack's emulator.
    static json pool(const std::string& operation, const json& body) {
        httplib::Client client("127.0.0.1", 9229);
        client.set_read_timeout(30);
        auto res = client.Post("/", {{"X-Amz-Target", "AWSCognitoIdentityProviderService." + operation}}, body.dump(),
                               "application/x-amz-json-1.1");
        EXPECT_TRUE(res && res->status == 200) << operation << ": " << (res ? res->body : "no answer");
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // The person signs up and answers the onboarding survey outside the window, so that signing in
    // leads straight home.
    void enrol(const Person& person) {
        const auto client = Config::CognitoIdentityUserPoolAppClientId();
        const auto beforeSignUp = stack.output().size();
        const std::string password = "k3j4h5g6f7";
        pool("SignUp", {{"ClientId", client},
                        {"Username", person.phone},
                        {"Password", password},
                        {"UserAttributes",
                         {{{"Name", "given_name"}, {"Value", person.first}},
                          {{"Name", "family_name"}, {"Value", person.last}},
                          {{"Name", "custom:ssn"}, {"Value", person.ssn}},
                          {{"Name", "email"}, {"Value", std::string(person.first) + "@example.com"}},
                          {{"Name", "phone_number"}, {"Value", std::string("+1") + person.phone}}}}});
        std::optional<std::string> code;
        ASSERT_TRUE(WindowSession::waitUntil([&] { return (code = stack.codeAfter(beforeSignUp)).has_value(); }, 120))
            << stack.output();
        pool("ConfirmSignUp", {{"ClientId", client}, {"Username", person.phone}, {"ConfirmationCode", *code}});
        const auto auth = pool("InitiateAuth", {{"ClientId", client},
                                                {"AuthFlow", "USER_PASSWORD_AUTH"},
                                                {"AuthParameters", {{"USERNAME", person.phone}, {"PASSWORD", password}}}});
        const auto token = auth["AuthenticationResult"]["IdToken"].get<std::string>();
        idToken = token;
        httplib::Client backend("127.0.0.1", 8480);
        auto res = backend.Post("/v1/client/surveys/onboarding", {{"Authorization", token}},
                                json::array({{{"id", Config::SURVEY_Q1()}, {"entered_value", "Yes"}}}).dump(),
                                "application/json");
        ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    }

    // Signs the person in from the welcome screen and waits for the home page.
    void signIn(const Person& person, const std::string& name) {
        // The code the stack prints for this sign-in.
        const auto beforeSignIn = stack.output().size();
        LocalServers::signIn(session, name, person.phone, [this, beforeSignIn] { return stack.codeAfter(beforeSignIn); });
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << session.output();
        ASSERT_TRUE(WindowSession::waitUntil([&] { return pageButtonRow(shot(name + "-4-home")) >= 0; }, 120))
            << session.output();
    }

    static int pageButtonRow(const Screenshot& screen) { return LocalStack::pageButtonRow(screen); }

    // The round chat button over the tab bar, then the messenger over the page.
    void openChat(const std::string& name) {
        session.click(187, 638);
        ASSERT_TRUE(WindowSession::waitUntil([&] { return pageButtonRow(shot(name)) < 0; }, 120))
            << "the messenger did not cover the page\n" << session.output();
    }

    int personBubblePixels(const Screenshot& screen) const {
        return screen.pixelsNear(kPersonBubble[0], kPersonBubble[1], kPersonBubble[2], 150, kConversationTop, 215,
                                 kConversationHeight);
    }
    int assistantBubblePixels(const Screenshot& screen) const {
        return screen.pixelsNear(kAssistantBubble[0], kAssistantBubble[1], kAssistantBubble[2], 0, kConversationTop,
                                 225, kConversationHeight);
    }

    // What the stack keeps of the person's conversation.
    json conversation(const Person& person) {
        const auto chat = chatFile();
        const auto& all = chat.is_object() ? chat.value("conversations", json::object()) : json::object();
        return all.contains(person.phone) ? all[person.phone] : json::object();
    }
    json chatFile() const { return {{"conversations", stack.people("chat")}}; }
    int devstack(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {DEVSTACK_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.insert(argv.end(), {"--data-dir", stack.dataFolder().string()});
        return session.run(argv, 60);
    }

    // Puts `text` on the display's clipboard (xclip serves it from the background until the display
    // ends) and pastes it into the focused field, as a person pasting a text copied elsewhere.
    void paste(const std::string& text, const std::string& name) {
        const auto file = session.dataHome() / (name + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        ASSERT_EQ(session.run({"xclip", "-selection", "clipboard", "-i", file.string()}, 60), 0);
        session.key("ctrl+v");
    }
    // The person's messages the stack has received, in order.
    std::vector<std::string> received(const Person& person) {
        std::vector<std::string> texts;
        for (const auto& m : conversation(person).value("messages", json::array()))
            if (m.value("from", "") == "person") texts.push_back(m.value("text", ""));
        return texts;
    }

    // The assistant's answers, kept by the stack as `devstack chat reply` keeps them.
    void reply(const Person& person, int count) {
        std::ifstream in(stack.dataFolder() / "command-key");
        const std::string key((std::istreambuf_iterator<char>(in)), {});
        httplib::Client backend("127.0.0.1", 8480);
        // The person's conversation starts as their messenger would start it.
        auto opened = backend.Get("/chat/conversation", {{"Authorization", idToken}, {"X-Chat-App-Id", Config::IntercomAPPID()}});
        ASSERT_TRUE(opened && opened->status == 200) << (opened ? opened->body : "no answer");
        for (int i = 1; i <= count; ++i) {
            auto res = backend.Post("/devstack/chat/reply", {{"X-Devstack-Key", key}},
                                    json{{"user", person.phone}, {"text", "Answer number " + std::to_string(i)}}.dump(),
                                    "application/json");
            ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
        }
    }

    LocalStack stack;
    WindowSession session;
    std::string idToken;  // the last enrolled person's
};

json accessibleNode(const std::string& role, const std::string& name, json states = json::array(),
                    json without = json::array()) {
    return json{{"role", role}, {"name", name}, {"states", std::move(states)}, {"without", std::move(without)}};
}

TEST_F(ChatWindowTest, TheAssistantsReplyShowsInTheOpenMessengerAndTheNextPersonSeesNoneOfIt) {
    ASSERT_NO_FATAL_FAILURE(enrol(kAlice));
    ASSERT_NO_FATAL_FAILURE(enrol(kMarcus));
    if (HasFatalFailure()) return;
    session.launch();
    signIn(kAlice, "chat-alice");
    if (HasFatalFailure()) return;

    openChat("chat-1-open");
    if (HasFatalFailure()) return;
    const std::string question = "Hi! Can you help me pay off my card faster?";
    session.type(question);
    session.key("Return");
    // The message shows on the person's side and reaches the stack.
    auto sent = [&] {
        for (const auto& m : conversation(kAlice).value("messages", json::array()))
            if (m.value("text", "") == question && m.value("from", "") == "person") return true;
        return false;
    };
    ASSERT_TRUE(WindowSession::waitUntil(sent, 120)) << chatFile().dump(2) << session.output();
    EXPECT_TRUE(WindowSession::waitUntil([&] { return personBubblePixels(shot("chat-2-sent")) > kBubbleShown; }, 120));
    EXPECT_LT(assistantBubblePixels(shot("chat-2-sent")), kNoBubble) << "no answer yet";

    // The assistant answers from the stack's console; the open messenger shows it.
    const std::string answer = "Of course, Alice. Let's start with your balances and rates.";
    ASSERT_EQ(devstack({"chat", "reply", kAlice.phone, answer}), 0);
    EXPECT_TRUE(WindowSession::waitUntil([&] { return assistantBubblePixels(shot("chat-3-answered")) > kBubbleShown; }, 120))
        << session.output();
    EXPECT_GT(personBubblePixels(shot("chat-3-answered")), kBubbleShown) << "the question stays";
    const auto kept = conversation(kAlice)["messages"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]["from"], "assistant");

    // Sign-out from the profile page: close the messenger, open the profile, press its button.
    session.click(345, 38);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return pageButtonRow(shot("chat-4-closed")) >= 0; }, 120));
    LocalStack::signOut(session, "chat-5");
    if (HasFatalFailure()) return;

    // The next person, in the same run of the program.
    signIn(kMarcus, "chat-marcus");
    if (HasFatalFailure()) return;
    openChat("chat-7-marcus-open");
    if (HasFatalFailure()) return;
    // The messenger has asked the stack for Marcus's (empty) conversation, and shows nothing.
    ASSERT_TRUE(WindowSession::waitUntil([&] { return conversation(kMarcus).is_object() && conversation(kMarcus).contains("messages"); }, 120))
        << chatFile().dump(2);
    const auto empty = shot("chat-8-marcus-empty");
    EXPECT_LT(personBubblePixels(empty), kNoBubble);
    EXPECT_LT(assistantBubblePixels(empty), kNoBubble);
    EXPECT_TRUE(conversation(kMarcus)["messages"].empty());
}

// A person pastes far more than the service takes: the messenger says so and Send stays off, so
// nothing is sent. A text within the client's limit that the stack still refuses (each control
// character grows to six bytes in the request, past the stack's bound on a body) is marked as not
// sent with the reason, and the message written after it is delivered.
TEST_F(ChatWindowTest, AnOverLongPasteIsHeldBackAndARefusedMessageDoesNotBlockTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(enrol(kAlice));
    session.launch();
    signIn(kAlice, "chat-long");
    if (HasFatalFailure()) return;
    openChat("chat-long-1-open");
    if (HasFatalFailure()) return;

    const std::string sentence = "How do I pay down a credit card with a high rate? ";
    std::string essay;
    while (essay.size() < 10000) essay += sentence;
    essay.resize(10000);
    ASSERT_NO_FATAL_FAILURE(paste(essay, "essay"));
    // The field is full too (it takes twice what the service does): a line says so, and goes once
    // there is room again, while the text is still too long to send.
    const auto heldBack = json::array({accessibleNode("label", chat::Messenger::kTooLong, {"visible"}),
                                       accessibleNode("label", kComposerFull, {"visible"}),
                                       accessibleNode("push button", "Send", {"visible"}, {"sensitive"})});
    EXPECT_EQ(session.waitForAccessible(heldBack.dump()), "") << session.output();
    session.key("Return");  // the field's own way to send does not go round the hint either
    shot("chat-long-2-pasted");
    session.key("BackSpace");
    const auto room = json::array({accessibleNode("label", chat::Messenger::kTooLong, {"visible"}),
                                   {{"role", "label"}, {"name", kComposerFull}, {"absent", true}}});
    EXPECT_EQ(session.waitForAccessible(room.dump()), "") << session.output();

    // The text replaced by one the client lets through but the stack refuses.
    const std::string controls(3000, '\x01');
    session.key("ctrl+a");
    ASSERT_NO_FATAL_FAILURE(paste(controls, "controls"));
    const auto sendable = json::array({accessibleNode("push button", "Send", {"visible", "sensitive"}),
                                       {{"role", "label"}, {"name", chat::Messenger::kTooLong}, {"absent", true}}});
    EXPECT_EQ(session.waitForAccessible(sendable.dump()), "") << session.output();
    session.key("Return");
    const auto refused = json::array({accessibleNode("label", chat::Messenger::kRefused, {"visible"}),
                                      accessibleNode("push button", "Edit", {"visible"}),
                                      accessibleNode("push button", "Delete", {"visible"})});
    EXPECT_EQ(session.waitForAccessible(refused.dump()), "") << session.output();
    session.waitUntilStill("chat-long-3-refused");
    // The view came down to the refusal's foot: its Edit and Delete (dark button text) show just
    // above the field, not below the view's reach.
    EXPECT_GT(shot("chat-long-3-refused-foot").pixelsNear(0x2e, 0x34, 0x36, 250, 556, 110, 60), 40)
        << "the refused message's Edit and Delete are out of view";

    // The next message goes out, and is the only one of hers the stack holds.
    const std::string question = "Shorter then, how do I pay down my card";
    session.type(question);
    session.key("Return");
    EXPECT_TRUE(WindowSession::waitUntil([&] { return !received(kAlice).empty(); }, 120)) << chatFile().dump(2);
    EXPECT_EQ(received(kAlice), std::vector<std::string>{question});
    EXPECT_EQ(session.waitForAccessible(json::array({{{"role", "label"},
                                                      {"name_pattern", "^You, [0-9:]+ [AP]M: " + question + "$"},
                                                      {"states", {"visible"}}}})
                                            .dump()),
              "")
        << "the delivered message shows without a mark";
    session.waitUntilStill("chat-long-4-next-sent");
}

// The smallest answer number in a tree as the reader prints it (a large number when none shows).
int oldestListed(const std::string& tree) {
    static const std::regex number(": Answer number ([0-9]+)'");
    int oldest = 1 << 30;
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), number); it != std::sregex_iterator(); ++it)
        oldest = std::min(oldest, std::stoi((*it)[1].str()));
    return oldest;
}

// Another window in front is no background on a desktop: the messenger stays open with what was
// typed, and the keys go back to the field when the person comes back.
TEST_F(ChatWindowTest, AnotherWindowInFrontLeavesTheMessengerOpenWithWhatWasTyped) {
    ASSERT_NO_FATAL_FAILURE(enrol(kAlice));
    session.launch();
    signIn(kAlice, "chat-front");
    if (HasFatalFailure()) return;
    openChat("chat-front-1-open");
    if (HasFatalFailure()) return;
    session.type("Half a message");
    const auto field =
        json::array({{{"role", "text"}, {"name", "Message"}, {"text", "Half a message"}, {"states", {"focused"}}}}).dump();
    ASSERT_EQ(session.waitForAccessible(field), "") << session.output();

    // The desktop takes the keyboard: the window is no longer the active one (the program hears it
    // before it hears the focus come back: the display's events come in order).
    session.focusDesktop();
    session.waitUntilStill("chat-front-2-desktop");
    // Back to the program's window, as a click on it or Alt+Tab does.
    ASSERT_EQ(session.run({"xdotool", "search", "--onlyvisible", "--name", "^Quillmoret", "windowfocus", "--sync"}), 0);
    EXPECT_EQ(session.waitForAccessible(field), "") << "the field has the keys again\n" << session.output();
    EXPECT_LT(pageButtonRow(shot("chat-front-3-back")), 0) << "the messenger still covers the page";

    // The rest of the message goes on where it stopped, and the whole reaches the stack.
    session.type(" and the rest");
    session.key("Return");
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            const auto texts = received(kAlice);
            return std::find(texts.begin(), texts.end(), "Half a message and the rest") != texts.end();
        },
        120))
        << chatFile().dump(2) << session.output();
}

// A history longer than a page: the messenger opens on the newest messages, and scrolling back to
// the start brings the older page in, down to the first answer. A reply to a person reading back
// there moves neither the view nor the focus.
TEST_F(ChatWindowTest, ScrollingBackBringsOlderPagesDownToTheFirstMessageWhereRepliesLeaveTheReader) {
    // A screenful of short answers, and the few the list keeps built above and below it.
    constexpr int kMostRows = 40;
    ASSERT_NO_FATAL_FAILURE(enrol(kAlice));
    ASSERT_NO_FATAL_FAILURE(reply(kAlice, 250));
    session.launch();
    signIn(kAlice, "chat-history");
    if (HasFatalFailure()) return;
    openChat("chat-history-1-open");
    if (HasFatalFailure()) return;
    auto answer = [](int number) {
        return json{{"role", "label"}, {"name_pattern", ": Answer number " + std::to_string(number) + "$"}};
    };
    auto absent = [&](int number) {
        auto node = answer(number);
        node["absent"] = true;
        return node;
    };
    // Only the rows near the view are built: of the newest page's 200 answers, a screenful or so
    // is in the tree, however long the page or the history.
    auto rows = json{{"role", "label"}, {"name_pattern", ": Answer number [0-9]+$"}, {"at_most", kMostRows}};
    EXPECT_EQ(session.waitForAccessible(json::array({answer(250), absent(1), rows, {{"audit", true}}}).dump()), "")
        << "the newest page's end, and no more" << session.output();
    // The header's Close is read before the composer's Send.
    EXPECT_EQ(session.waitForAccessible(json::array({{{"role", "push button"}, {"name", "Send"}, {"after", "Close"}},
                                                    {{"role", "push button"}, {"name", "Close"}, {"after", "Send"}, {"absent", true}}})
                                            .dump()),
              "")
        << session.output();

    // Scrolled back until the first answer shows. However slowly the rows come, the oldest listed
    // must keep going down: a run of turns that brings nothing older is the fault.
    std::string found = "not tried";
    int oldest = 250;
    for (int idle = 0; idle < 12 && !found.empty();) {
        session.scroll(187, 300, -60);
        found = session.waitForAccessible(json::array({answer(1)}).dump(), 5);
        const int listed = oldestListed(found);
        if (listed < oldest) {
            oldest = listed;
            idle = 0;
        } else {
            ++idle;
        }
    }
    EXPECT_EQ(found, "") << "the first answer never came" << session.output();
    session.waitUntilStill("chat-history-2-oldest");
    EXPECT_EQ(session.waitForAccessible(json::array({answer(1), rows}).dump()), "")
        << "with the whole history held, still only the rows near the view" << session.output();

    // From the newest, Home goes back to the first message with the keys: the few rows laid out
    // there are no view of the newest, and a reply leaves the place, the focus and the line, also
    // after Home is pressed again while the line shows.
    const auto focusedAnswer = [](int number) {
        return json{{"role", "list item"}, {"name_pattern", ": Answer number " + std::to_string(number) + "$"},
                    {"states", {"focused"}}};
    };
    session.key("shift+Tab");
    session.key("End");
    ASSERT_EQ(session.waitForAccessible(json::array({focusedAnswer(250)}).dump()), "") << session.output();
    session.key("Home");
    ASSERT_EQ(session.waitForAccessible(json::array({focusedAnswer(1)}).dump()), "") << session.output();
    struct Reply {
        const char* text;
        const char* line;
    };
    for (const auto& reply : {Reply{"A first reply while reading back", "1 new message"},
                              Reply{"A second reply while reading back", "2 new messages"}}) {
        SCOPED_TRACE(reply.line);
        ASSERT_TRUE(session.waitUntilStill(std::string("chat-history-3-before-") + reply.line));
        const Screenshot before(session.screenshot(std::string("chat-history-3-before-") + reply.line));
        ASSERT_EQ(devstack({"chat", "reply", kAlice.phone, reply.text}), 0);
        EXPECT_EQ(session.waitForAccessible(
                      json::array({accessibleNode("push button", reply.line, {"visible"}), focusedAnswer(1)}).dump()),
                  "")
            << "the line, and the focus where it was" << session.output();
        ASSERT_TRUE(session.waitUntilStill(std::string("chat-history-4-after-") + reply.line));
        // The conversation's band above the line is as it was (but for the scroll bar's mark at
        // the right edge, which shows for a while when the rows below change).
        EXPECT_TRUE(shot(std::string("chat-history-4-after-") + reply.line)
                        .sameAs(before, 0, kConversationTop, 355, kConversationHeight - 60))
            << "the view moved";
        session.key("Home");
    }
}

// A person without a pointer, or with a screen reader, moves through the conversation one message
// at a time: it is one stop for Tab, and there the arrow keys, Home and End move the focus from
// message to message, each a node named by who wrote it, when, and what it says; past the rows
// laid out when the messenger opened, and out again with Tab.
TEST_F(ChatWindowTest, TheKeysMoveThroughTheMessagesOneAtATime) {
    // More answers than the rows laid out around the view.
    constexpr int kAnswers = 40;
    ASSERT_NO_FATAL_FAILURE(enrol(kAlice));
    ASSERT_NO_FATAL_FAILURE(reply(kAlice, kAnswers));
    session.launch();
    signIn(kAlice, "chat-keys");
    if (HasFatalFailure()) return;
    openChat("chat-keys-1-open");
    if (HasFatalFailure()) return;
    const auto focusedAnswer = [](int number) {
        return json::array({{{"role", "list item"},
                             {"name_pattern", "^Financial Assistant, .+: Answer number " + std::to_string(number) + "$"},
                             {"states", {"focused"}}}})
            .dump();
    };
    const auto field = json::array({{{"role", "text"}, {"name", "Message"}, {"states", {"focused"}}}}).dump();
    ASSERT_EQ(session.waitForAccessible(field), "") << "the field has the keys on opening\n" << session.output();

    // Back from the field into the conversation: its newest message, and nothing in the tree a
    // screen reader's user would stumble on.
    session.key("shift+Tab");
    auto newest = json::parse(focusedAnswer(kAnswers));
    newest.push_back({{"audit", true}});
    ASSERT_EQ(session.waitForAccessible(newest.dump()), "") << session.output();
    session.screenshot("chat-keys-2-newest");
    // Up, message by message, to well before the rows laid out on opening: each press one message
    // (looked at after each of the first, then after every few, a tree read being slow).
    int at = kAnswers;
    for (const int number : {kAnswers - 1, kAnswers - 2, 32, 26, 20, 14, 8}) {
        for (; at > number; --at) session.key("Up");
        ASSERT_EQ(session.waitForAccessible(focusedAnswer(number)), "") << "Up to answer " << number << "\n" << session.output();
    }
    session.screenshot("chat-keys-3-back");
    session.key("Down");
    EXPECT_EQ(session.waitForAccessible(focusedAnswer(9)), "") << "Down";
    session.key("Home");
    EXPECT_EQ(session.waitForAccessible(focusedAnswer(1)), "") << "Home";
    session.key("End");
    EXPECT_EQ(session.waitForAccessible(focusedAnswer(kAnswers)), "") << "End";
    session.key("Up");
    EXPECT_EQ(session.waitForAccessible(focusedAnswer(kAnswers - 1)), "");

    // Tab leaves the conversation for the field; Shift+Tab comes back to the message last visited.
    session.key("Tab");
    EXPECT_EQ(session.waitForAccessible(field), "") << "Tab stayed in the conversation\n" << session.output();
    session.key("shift+Tab");
    EXPECT_EQ(session.waitForAccessible(focusedAnswer(kAnswers - 1)), "") << session.output();
    // And Escape still closes the messenger from a message.
    session.key("Escape");
    EXPECT_TRUE(WindowSession::waitUntil([&] { return pageButtonRow(shot("chat-keys-4-closed")) >= 0; }, 120))
        << "the messenger stayed open\n" << session.output();
}

}  // namespace
