#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chat {

// One line of the conversation.
struct Message {
    enum class Author { Person, Assistant };
    enum class Delivery {
        Delivered,  // the service holds it
        Sending,    // typed, on its way (or waiting for its turn)
        Unsent,     // the last try failed; sent again when the service answers again
        Refused,    // the service will not take it (or would not: too long); never sent again by itself
    };

    Author author = Author::Person;
    std::string text;
    double time = 0;  // seconds since the Unix epoch: the service's stamp, or when it was typed
    Delivery delivery = Delivery::Delivered;
    std::optional<std::int64_t> id;  // the service's number for it, once delivered
    std::string localId;             // the person's messages: what makes a repeated send count once
    std::string refusal;             // why a refused message was not sent, as the person reads it

    bool operator==(const Message&) const = default;
};

}  // namespace chat
