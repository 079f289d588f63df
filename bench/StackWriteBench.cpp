// Times one person's small write in the local stack (a budget saved, an assistant's reply) with an
// empty state and with 60 MiB of other people's data beside it, each write made durable as the
// stack makes it (temporary file, fsync, rename). A write that cost what the whole state holds took
// 2.5 s at 64 MiB here; the goal is a full stack within 1.5x of an empty one. The two stacks write
// in turn, pair by pair (QM_BENCH_PAIRS, default 21), and each line is the median of its writes,
// in Google Benchmark's form so that the benchmark report reads it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChatService.h"
#include "PersonFiles.h"
#include "StackState.h"

namespace {

constexpr std::size_t kOthersBytes = 60u << 20;
constexpr const char* kWriter = "5550199999";

std::filesystem::path freshFolder(const char* name) {
    auto folder = std::filesystem::temp_directory_path() / ("quillmoret-stack-write-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Other people's records, each about `each` bytes, up to kOthersBytes, written as the stack writes them.
void fillPeople(const std::filesystem::path& folder, std::size_t each,
                const std::function<nlohmann::json(int person, std::size_t bytes)>& record) {
    devstack::PersonFiles files(folder, devstack::kMaxStateFileBytes);
    std::size_t total = 0;
    for (int person = 0; total < kOthersBytes; ++person) {
        const auto content = record(person, each);
        const auto name = "55502" + std::to_string(100000 + person);
        files.write(name, content);
        total += devstack::PersonFiles::text(name, content).size();
    }
}

nlohmann::json person(std::size_t bytes) {
    return {{"guid", "00000000-0000-0000-0000-000000000000"},
            {"confirmed", true},
            {"fetchState", "0"},
            {"mobileState", {{"survey", {{"type", "none"}, {"questionIds", nlohmann::json::array()}}}}},
            {"surveyAnswers", nlohmann::json::array({{{"answers", std::string(bytes, 'a')}}})},
            {"devicePushIds", nlohmann::json::array()}};
}

struct Stack {
    std::filesystem::path folder;
    std::unique_ptr<devstack::StackState> state;
    std::unique_ptr<devstack::ChatService> chat;
};

Stack makeStack(const char* name, bool full) {
    Stack stack{freshFolder(name), nullptr, nullptr};
    std::int64_t lastId = 0;
    if (full) {
        fillPeople(stack.folder / "state", 100'000, [](int, std::size_t bytes) { return person(bytes); });
        // Conversations at the per-person bound, of 4,000-byte messages.
        fillPeople(stack.folder / "chat", 7u << 20, [&](int, std::size_t bytes) {
            nlohmann::json messages = nlohmann::json::array();
            for (std::size_t held = 0; held < bytes; held += 4100)
                messages.push_back({{"id", ++lastId}, {"from", "person"}, {"text", std::string(4000, 'm')}, {"time", 1.7e9}});
            return nlohmann::json{{"attributes", nlohmann::json::object()}, {"messages", messages}, {"lastId", lastId}};
        });
    }
    // The writer's conversation, opened and still empty.
    devstack::PersonFiles(stack.folder / "chat", devstack::kMaxStateFileBytes)
        .write(kWriter, {{"attributes", nlohmann::json::object()}, {"messages", nlohmann::json::array()}, {"lastId", lastId}});
    stack.state = std::make_unique<devstack::StackState>(stack.folder / "state.json",
                                                         devstack::StackState::SurveyIds{{"q1"}});
    stack.chat = std::make_unique<devstack::ChatService>(stack.folder / "chat.json", devstack::ChatService::Options{});
    stack.state->confirmSignUp(kWriter);
    return stack;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const char* pairsSetting = std::getenv("QM_BENCH_PAIRS");
    const int pairs = std::max(1, pairsSetting ? std::atoi(pairsSetting) : 21);
    auto empty = makeStack("empty", false);
    auto full = makeStack("full", true);
    std::vector<double> budgetEmpty, budgetFull, replyEmpty, replyFull;
    for (int pair = 0; pair < pairs; ++pair) {
        const nlohmann::json budget = {{"questions", nlohmann::json::array({{{"id", "housing"}, {"value", pair}}})}};
        const auto text = "reply " + std::to_string(pair);
        // The side that goes first alternates, so that a load on the machine weighs on both alike.
        auto* first = pair % 2 ? &full : &empty;
        auto* second = pair % 2 ? &empty : &full;
        for (auto* stack : {first, second}) {
            auto& budgets = stack == &full ? budgetFull : budgetEmpty;
            auto& replies = stack == &full ? replyFull : replyEmpty;
            budgets.push_back(seconds([&] { stack->state->submitBudget(kWriter, budget); }));
            replies.push_back(seconds([&] {
                if (stack->chat->reply(kWriter, text) != devstack::ChatService::Reply::sent) std::abort();
            }));
        }
    }
    auto line = [](const char* name, const std::vector<double>& times) {
        std::printf("%-40s %12.1f us\n", name, median(times) * 1e6);
    };
    line("BM_StackBudgetWriteEmpty", budgetEmpty);
    line("BM_StackBudgetWriteFull60MiB", budgetFull);
    line("BM_StackChatReplyEmpty", replyEmpty);
    line("BM_StackChatReplyFull60MiB", replyFull);
    std::printf("# %d pairs; full/empty: budget %.2fx, reply %.2fx\n", pairs, median(budgetFull) / median(budgetEmpty),
                median(replyFull) / median(replyEmpty));
    std::filesystem::remove_all(empty.folder);
    std::filesystem::remove_all(full.folder);
    return 0;
}
