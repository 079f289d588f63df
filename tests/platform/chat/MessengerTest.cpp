#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/chat/Messenger.h"

namespace {

using chat::Messenger;
using chat::UserAttributes;

TEST(MessengerTest, UpdatesMergeIntoTheRegisteredUsersAttributes) {
    Messenger messenger;
    messenger.registerUser("5551230001");
    messenger.updateUser({"Ada Lovelace", "+15551230001", std::nullopt, {{"guid", "g-1"}}});
    // A later update names only what changes; the rest stays.
    messenger.updateUser(
        {std::nullopt, std::nullopt, "ada@example.test", {{"plan", "gold"}, {"guid", "g-2"}}});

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

    messenger.registerUser("5551230002");
    auto state = messenger.state();
    EXPECT_EQ(state.userId, "5551230002");
    EXPECT_FALSE(state.attributes.name);
    EXPECT_TRUE(state.attributes.customAttributes.empty());
}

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
    messenger.setObserver([&](const Messenger::State& state) {
        seen.emplace_back(state.userId.value_or("-"), state.messengerVisible);
    });

    messenger.registerUser("5551230001");
    messenger.presentMessenger();
    messenger.hideMessenger();
    messenger.logout();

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
    messenger.presentMessenger();
    messenger.hideMessenger();
    EXPECT_EQ(calls, 1);
}

}  // namespace
