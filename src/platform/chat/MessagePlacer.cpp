#include "platform/chat/MessagePlacer.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

namespace chat {

namespace {

using Delivery = Message::Delivery;

// Waiting for its turn to go out: neither delivered nor refused.
bool outgoing(const Message& message) {
    return message.delivery == Delivery::Sending || message.delivery == Delivery::Unsent;
}

}  // namespace

void MessagePlacer::place(std::vector<Message>& conversation, std::vector<Message> arrived) {
    if (arrived.empty()) return;
    for (auto& message : arrived) message.delivery = Delivery::Delivered;
    // The service answers in the order of its numbers; anything else is put in that order first.
    auto byNumber = [this](const Message& a, const Message& b) { return greater(*b.id, *a.id); };
    if (!std::is_sorted(arrived.begin(), arrived.end(), byNumber))
        std::stable_sort(arrived.begin(), arrived.end(), byNumber);

    // The person's messages on their way sit after every delivered one: only those are looked at
    // for the pending message a delivered one was sent as.
    std::unordered_set<std::string> sentAs;
    for (const auto& message : arrived)
        if (!message.localId.empty()) sentAs.insert(message.localId);
    if (!sentAs.empty()) {
        auto tail = conversation.end();
        while (tail != conversation.begin() && std::prev(tail)->delivery != Delivery::Delivered) --tail;
        conversation.erase(
            std::remove_if(tail, conversation.end(),
                           [&](const Message& held) { return sentAs.count(held.localId) > 0; }),
            conversation.end());
    }

    // A refused message says nothing about where a number goes: each look skips past them.
    const std::size_t size = conversation.size();
    auto settled = [&](std::size_t i) {
        while (i < size && conversation[i].delivery == Delivery::Refused) ++i;
        return i;
    };
    // Whether a message numbered `id` goes at or before index `i`.
    auto before = [&](std::size_t i, std::int64_t id) {
        i = settled(i);
        return i == size || outgoing(conversation[i]) || greater(*conversation[i].id, id);
    };

    // Each message's place in the conversation as it was; the places rise with the numbers.
    std::vector<std::pair<std::size_t, Message*>> places;
    places.reserve(arrived.size());
    std::size_t from = 0;
    std::optional<std::int64_t> previous;
    // The delivered message just before the last place found, whose number a repeat would carry.
    for (auto& message : arrived) {
        const auto id = *message.id;
        if (previous && !greater(id, *previous)) continue;  // the same number twice in the answer
        std::size_t at = from;
        if (!before(from, id)) {
            std::size_t low = from + 1, high = size;
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (before(middle, id))
                    high = middle;
                else
                    low = middle + 1;
            }
            at = low;
        }
        at = settled(at);
        // One already held has its number just before its place.
        std::size_t back = at;
        while (back > 0 && conversation[back - 1].delivery == Delivery::Refused) --back;
        const bool held = back > 0 && conversation[back - 1].delivery == Delivery::Delivered &&
                          !greater(id, *conversation[back - 1].id);
        previous = id;
        from = at;
        if (!held) places.emplace_back(at, &message);
    }
    if (places.empty()) return;

    if (places.front().first == places.back().first) {
        // All in one gap (the usual: newer messages at the end, or an older page at the start).
        std::vector<Message> run;
        run.reserve(places.size());
        for (auto& [at, message] : places) run.push_back(std::move(*message));
        conversation.insert(conversation.begin() + static_cast<std::ptrdiff_t>(places.front().first),
                            std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        return;
    }
    std::vector<Message> merged;
    merged.reserve(size + places.size());
    std::size_t next = 0;
    for (auto& [at, message] : places) {
        for (; next < at; ++next) merged.push_back(std::move(conversation[next]));
        merged.push_back(std::move(*message));
    }
    for (; next < size; ++next) merged.push_back(std::move(conversation[next]));
    conversation = std::move(merged);
}

}  // namespace chat
