/*
 * Drives a messenger through registration, updates, presenting and logout, and checks the state
 * snapshot it returns after these calls. Attributes belong to the registered user, so the tests
 * register before they update, and switching user or logging out clears them. Observer tests check
 * that a change is reported once with the state that follows it. The polling and retry rules are
 * called as static functions on plain values, so those tests need no messenger instance, network
 * or clock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/chat/Messenger.h"

namespace {

using chat::Messenger;
using chat::UserAttributes;

// Merging works at two levels: an empty optional leaves its field alone, and custom attributes
// merge key by key. Here the second update replaces guid, adds plan and sets the email, while name
// and phone survive from the first.
TEST(MessengerTest, UpdatesMergeIntoTheRegisteredUsersAttributes) {
    Messenger messenger;
    messenger.registerUser("5551230001");
    messenger.updateUser({"Ada Lovelace", "+15551230001", std::nullopt, {{"guid", "g-1"}}});
    // A later update names only what changes; the rest stays.
    messenger.updateUser(
        {std::nullopt, std::nullopt, "ada@example.test", {{"plan", "gold"}, {"guid", "g-2"}}});

    // A copy taken at this moment; later calls on the messenger would not alter it.
    auto state = messenger.state();
    EXPECT_EQ(state.userId, "5551230001");
    EXPECT_EQ(state.attributes.name, "Ada Lovelace");
    EXPECT_EQ(state.attributes.phone, "+15551230001");
    EXPECT_EQ(state.attributes.email, "ada@example.test");
    EXPECT_EQ(state.attributes.customAttributes,
              (std::map<std::string, std::string>{{"guid", "g-2"}, {"plan", "gold"}}));
}

TEST(MessengerTest, RegisteringAnotherUserDropsThePreviousUsersAttributes) {
    Messenger messenger;
    messenger.registerUser("5551230001");
    messenger.updateUser({"Ada Lovelace", "+15551230001", std::nullopt, {{"guid", "g-1"}}});

    messenger.registerUser("5551230001");  // the same person again keeps what is known
    EXPECT_EQ(messenger.state().attributes.name, "Ada Lovelace");

    // Only a different id resets the attributes. The custom map must be emptied too, or the first
    // user's guid would carry over to the second.
    messenger.registerUser("5551230002");
    auto state = messenger.state();
    EXPECT_EQ(state.userId, "5551230002");
    EXPECT_FALSE(state.attributes.name);
    EXPECT_TRUE(state.attributes.customAttributes.empty());
}

// Two kinds of state are set up before logout: what belongs to the user, which must go, and the
// key, app id and device token, which must stay so that another user can register without
// configuring again.
TEST(MessengerTest, LogoutForgetsTheUserAndHidesTheMessengerButKeepsTheConfiguration) {
    Messenger messenger;
    messenger.setApiKey("key", "app");
    messenger.setDeviceToken({0xde, 0xad});
    messenger.registerUser("5551230001");
    messenger.updateUser({"Ada Lovelace", "+15551230001", std::nullopt, {{"guid", "g-1"}}});
    messenger.presentMessenger();

    messenger.logout();

    auto state = messenger.state();
    EXPECT_FALSE(state.userId);
    EXPECT_FALSE(state.attributes.name);
    EXPECT_FALSE(state.attributes.phone);
    EXPECT_TRUE(state.attributes.customAttributes.empty());
    EXPECT_FALSE(state.messengerVisible);
    EXPECT_EQ(state.apiKey, "key");
    EXPECT_EQ(state.appId, "app");
    EXPECT_EQ(state.deviceToken, (foundation::Data{0xde, 0xad}));
}

TEST(MessengerTest, TheObserverSeesEachChangeInOrderWithTheStateAfterIt) {
    Messenger messenger;
    std::vector<std::pair<std::string, bool>> seen;  // user id (or "-") and visibility after each change
    // Setting the observer does not call it: the expected list starts with the registration.
    messenger.setObserver([&](const Messenger::State& state) {
        seen.emplace_back(state.userId.value_or("-"), state.messengerVisible);
    });

    messenger.registerUser("5551230001");
    messenger.presentMessenger();
    messenger.hideMessenger();
    messenger.logout();

    // The last entry shows that logout clears the user before the observer runs, since the id
    // already reads "-".
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"5551230001", false}, {"5551230001", true}, {"5551230001", false}, {"-", false}}));
    EXPECT_EQ(messenger.calls(),
              (std::vector<std::string>{"registerUser", "presentMessenger", "hideMessenger", "logout"}));

    // An observer may remove itself from inside its call without deadlocking the messenger.
    int calls = 0;
    messenger.setObserver([&](const Messenger::State&) {
        ++calls;
        messenger.setObserver(nullptr);
    });
    // The first change runs the observer, which removes itself; the second finds none, so the
    // count stays at 1.
    messenger.presentMessenger();
    messenger.hideMessenger();
    EXPECT_EQ(calls, 1);
}

// After each page the poll brings, it asks again at once only when something newer than all it
// held came; an answer with nothing new waits the idle gap, whatever it says of more.
TEST(MessengerTest, ThePollAsksAgainAtOnceOnlyForNews) {
    using Cursor = Messenger::PollCursor;
    // Only ids are filled in, as the polling decision is checked on ids and the flag for more.
    auto page = [](std::vector<std::int64_t> ids, bool more) {
        Messenger::Page page{"5551230001", {}, more};
        for (auto id : ids) {
            chat::Message message;
            message.id = id;
            page.messages.push_back(message);
        }
        return page;
    };
    // A cursor holds whether a first page has come, then the highest id seen. An empty first page
    // therefore gives {true, 0}, which differs from the starting cursor.
    struct Case {
        const char* name;
        Cursor from;
        Messenger::Page page;
        Cursor to;
        double delay;
    };
    // The cursor takes the largest id, not the last one: 2, 9, 7 after 5 moves it to 9 with no
    // delay. Ids 4 and 5 after 5 leave it unchanged and wait the idle gap, which keeps a repeated
    // answer from causing a tight loop of requests.
    const Case cases[] = {
        {"first page, empty", {}, page({}, false), {true, 0}, Messenger::kIdlePollGapSeconds},
        {"first page", {}, page({3, 4, 5}, true), {true, 5}, 0},
        {"nothing, more said", {true, 5}, page({}, true), {true, 5}, Messenger::kIdlePollGapSeconds},
        {"only what is held, more said", {true, 5}, page({4, 5}, true), {true, 5}, Messenger::kIdlePollGapSeconds},
        {"a newer one", {true, 5}, page({6}, false), {true, 6}, 0},
        {"newer among older", {true, 5}, page({2, 9, 7}, true), {true, 9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto step = Messenger::afterPoll(c.from, c.page);
        EXPECT_EQ(step.cursor, c.to);
        EXPECT_EQ(step.delay, c.delay);
    }
    // Before any page has come, the path has no query at all, so the whole conversation is asked
    // for without waiting. Afterwards it names the last id held, and passing false drops the wait
    // part.
    EXPECT_EQ(Messenger::pollPath({}), "conversation");
    EXPECT_EQ(Messenger::pollPath({true, 5}), "conversation?after=5&wait=20");
    EXPECT_EQ(Messenger::pollPath({true, 5}, false), "conversation?after=5");
}

// The delay doubles from one second, 1, 2, 4, 8, and then stays at 8. The case of 40 failures
// checks that the cap holds far out, where plain doubling would give 2 to the power 39 seconds.
TEST(MessengerTest, TriesAfterFailuresWaitLongerUpToTheLongest) {
    const std::pair<int, double> cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 8}, {40, 8}};
    for (const auto& [failures, seconds] : cases) EXPECT_EQ(Messenger::retryDelay(failures), seconds) << failures;
}

}  // namespace
