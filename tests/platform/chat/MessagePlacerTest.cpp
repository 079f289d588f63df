/*
 * Feeds batches of messages to the placer and checks where each one lands in a conversation kept
 * as a single ordered vector. Small builders make delivered messages, which carry an id, and
 * waiting ones, which carry only a local id. One test compares the resulting order by text, case
 * by case; the other reads the placer's comparison counter to bound the work done on a long
 * conversation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/chat/MessagePlacer.h"

namespace {

using chat::Message;
using chat::MessagePlacer;
using Delivery = Message::Delivery;

// The delivery state stays at its default, which the table test below expects to equal Delivered.
Message delivered(std::int64_t id, std::string localId = "") {
    Message message;
    message.id = id;
    message.text = "#" + std::to_string(id);
    message.localId = std::move(localId);
    return message;
}
// The id is left unset; the table test relies on that to skip messages that were not delivered.
// Text equals the local id, so expected lists can name the message.
Message waiting(const std::string& localId, Delivery delivery) {
    Message message;
    message.text = localId;
    message.localId = localId;
    message.delivery = delivery;
    return message;
}
std::vector<std::string> texts(const std::vector<Message>& conversation) {
    std::vector<std::string> out;
    for (const auto& message : conversation) out.push_back(message.text);
    return out;
}

// A match on local id removes the waiting message but does not lend its slot: 2 sent as "b" into
// #1, a, b lands after #1 and ahead of a. A refused message between delivered ones stays put, so 2
// goes after r in #1, r, #4, while a refused one at the tail stays behind the new arrival.
TEST(MessagePlacerTest, EachMessageGoesToItsPlace) {
    const struct {
        const char* name;
        std::vector<Message> held;
        std::vector<Message> arrived;
        std::vector<std::string> after;
    } cases[] = {
        {"newer ones at the end",
         {delivered(1), delivered(2)},
         {delivered(3), delivered(4)},
         {"#1", "#2", "#3", "#4"}},
        {"an older page at the start",
         {delivered(5), delivered(6)},
         {delivered(1), delivered(2)},
         {"#1", "#2", "#5", "#6"}},
        {"into gaps, in any order",
         {delivered(2), delivered(5), delivered(9)},
         {delivered(7), delivered(1), delivered(3)},
         {"#1", "#2", "#3", "#5", "#7", "#9"}},
        {"one already held, or twice in the answer",
         {delivered(1), delivered(2)},
         {delivered(2), delivered(3), delivered(3)},
         {"#1", "#2", "#3"}},
        {"ahead of what is still to go out",
         {delivered(1), waiting("a", Delivery::Sending), waiting("b", Delivery::Unsent)},
         {delivered(2)},
         {"#1", "#2", "a", "b"}},
        {"in place of the pending message it was sent as",
         {delivered(1), waiting("a", Delivery::Sending), waiting("b", Delivery::Unsent)},
         {delivered(2, "b")},
         {"#1", "#2", "a"}},
        {"a refused one keeps its place",
         {delivered(1), waiting("r", Delivery::Refused), delivered(4)},
         {delivered(2), delivered(5)},
         {"#1", "r", "#2", "#4", "#5"}},
        {"after a refused one written last",
         {delivered(1), waiting("a", Delivery::Sending), waiting("r", Delivery::Refused)},
         {delivered(2)},
         {"#1", "#2", "a", "r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // place() edits the vector it is given, and the table is const.
        auto conversation = c.held;
        MessagePlacer().place(conversation, c.arrived);
        EXPECT_EQ(texts(conversation), c.after);
        for (const auto& message : conversation) {
            if (message.id) {
                EXPECT_EQ(message.delivery, Delivery::Delivered) << message.text;
            }
        }
    }
}

// A long conversation in one answer, then an older page and the next message: the cost grows with
// what arrives, never with what arrives times what is held.
TEST(MessagePlacerTest, ALongConversationIsPlacedWithoutScanningItForEachMessage) {
    constexpr std::int64_t kCount = 22'001;
    std::vector<Message> answer;
    for (std::int64_t id = 1001; id < 1001 + kCount; ++id) answer.push_back(delivered(id));
    std::vector<Message> conversation = {waiting("typed", Delivery::Sending)};
    // The same placer serves all three calls because its counter keeps adding up; the later cost
    // is found by subtraction.
    MessagePlacer placer;
    placer.place(conversation, answer);
    ASSERT_EQ(conversation.size(), static_cast<std::size_t>(kCount) + 1);
    EXPECT_EQ(conversation.front().id, 1001);
    EXPECT_EQ(conversation.back().text, "typed");
    const auto whole = placer.comparisons();
    // The bound is 66,003, while scanning the growing conversation for each message could take
    // some 242 million comparisons.
    EXPECT_LE(whole, 3u * kCount) << "one answer";

    std::vector<Message> older;
    for (std::int64_t id = 801; id <= 1000; ++id) older.push_back(delivered(id));
    placer.place(conversation, older);
    placer.place(conversation, {delivered(1001 + kCount)});
    EXPECT_EQ(conversation.front().id, 801);
    // "typed" is still last, so the newest delivered message, 23002, sits just before it.
    EXPECT_EQ(conversation[conversation.size() - 2].id, 1001 + kCount);
    const auto more = placer.comparisons() - whole;
    // The limit is 643 with over 22,000 messages held, so even one full pass over the conversation
    // would exceed it.
    EXPECT_LE(more, 3u * 201 + 2 * 20) << "an older page and one new message";
    std::printf("comparisons: %zu for %lld messages in one answer, %zu for a page of 200 and one more\n",
                whole, static_cast<long long>(kCount), more);
}

}  // namespace
