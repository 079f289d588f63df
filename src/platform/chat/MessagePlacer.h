#pragma once

#include <cstddef>
#include <vector>

#include "platform/chat/Message.h"

namespace chat {

// Puts the service's messages into a conversation in their places: each replaces the person's
// pending message it was sent as, or goes among the delivered ones by its number, ahead of
// anything still to go out; one already held is not added again. A refused message keeps its place
// where it was written, so what was written after it shows after it.
//
// The delivered messages of a conversation are in the order of their numbers, so a place is found
// by halving (or at once, for the next message after the last place): the cost grows with what
// arrives, not with what is held.
class MessagePlacer {
  public:
    void place(std::vector<Message>& conversation, std::vector<Message> arrived);
    // How many times two message numbers were compared so far.
    std::size_t comparisons() const { return comparisons_; }

  private:
    bool greater(std::int64_t a, std::int64_t b) {
        ++comparisons_;
        return a > b;
    }
    std::size_t comparisons_ = 0;
};

}  // namespace chat
