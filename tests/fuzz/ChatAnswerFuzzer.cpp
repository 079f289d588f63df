// The chat service's answers as the messenger reads them: two conversation pages, decoded and
// placed into a conversation that holds the person's messages on their way and a refused one, as
// they would be by the poll and by scrolling back. The placed conversation keeps its order: the
// delivered messages by their numbers, each once, ahead of every message still to go out.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzEnvironment.h"
#include "platform/chat/MessagePlacer.h"
#include "platform/chat/Messenger.h"

namespace {

using chat::Message;

Message typed(const std::string& localId, Message::Delivery delivery) {
    Message message;
    message.text = localId;
    message.localId = localId;
    message.delivery = delivery;
    return message;
}

void check(const std::vector<Message>& conversation) {
    std::optional<std::int64_t> last;
    bool outgoing = false;
    for (const auto& message : conversation) {
        if (message.delivery == Message::Delivery::Delivered) {
            if (outgoing || !message.id || (last && *message.id <= *last)) std::abort();
            last = message.id;
        } else if (message.delivery != Message::Delivery::Refused) {
            outgoing = true;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    // The two pages are split at the first byte 0x00 (the second empty when there is none).
    const std::string input(fuzz::text(data, size));
    const auto split = input.find('\0');
    const std::string first = input.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);

    std::vector<Message> conversation = {typed("r", Message::Delivery::Refused),
                                         typed("1", Message::Delivery::Sending),
                                         typed("2", Message::Delivery::Unsent)};
    chat::MessagePlacer placer;
    for (const auto* body : {&first, &second}) {
        auto page = chat::Messenger::readPage(*body);
        if (!page) continue;
        placer.place(conversation, std::move(page->messages));
        check(conversation);
    }
    return 0;
}
