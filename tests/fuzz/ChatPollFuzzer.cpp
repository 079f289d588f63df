// The poll's next step after each of a run of answers, checked against a small model of what it
// must do: an answer that is a page moves the poll past the newest message it holds and asks again
// at once only when that message is newer than all held before (what a page says of more changes
// nothing); an answer that is not a page leaves the poll where it was and waits 1, 2, 4, then 8
// seconds, as after an outage. So no run of answers, however faulty, makes the poll ask again at
// once without news.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "FuzzEnvironment.h"
#include "platform/chat/Messenger.h"

namespace {

using chat::Messenger;

struct Model {
    bool loaded = false;
    std::int64_t lastId = 0;
    int failures = 0;

    std::string path() const {
        return loaded ? "conversation?after=" + std::to_string(lastId) + "&wait=20" : "conversation";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzEnvironment::shared();
    // The answers are split at each byte 0x00.
    const std::string input(fuzz::text(data, size));
    Messenger::PollCursor cursor;
    Model model;
    std::size_t start = 0;
    while (start <= input.size()) {
        const auto end = std::min(input.find('\0', start), input.size());
        const auto answer = input.substr(start, end - start);
        start = end + 1;
        if (Messenger::pollPath(cursor) != model.path()) std::abort();

        double delay = 0;
        if (auto page = Messenger::readPage(answer)) {
            std::int64_t newest = 0;
            for (const auto& message : page->messages) newest = std::max(newest, *message.id);
            const bool news = newest > model.lastId;
            const auto step = Messenger::afterPoll(cursor, *page);
            model = {true, std::max(model.lastId, newest), 0};
            if (step.delay != (news ? 0 : Messenger::kIdlePollGapSeconds)) std::abort();
            cursor = step.cursor;
            delay = step.delay;
        } else {
            ++model.failures;
            delay = Messenger::retryDelay(model.failures);
            if (delay != std::min(8.0, static_cast<double>(1 << std::min(model.failures - 1, 3)))) std::abort();
        }
        if (cursor.loaded != model.loaded || cursor.lastId != model.lastId) std::abort();
        if (delay < 0 || delay > Messenger::kLongestRetrySeconds) std::abort();
    }
    return 0;
}
