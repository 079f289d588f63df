/*
 * Checks a printer that shows a fixed number of lines, then one summary, and from there on only
 * counts, first from one thread and then from eight at once.
 */
#include "platform/foundation/LimitedLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LimitedLineTest, PrintsTheShownLinesThenTheSummaryAndOnlyCountsTheRest) {
    foundation::LimitedLine kind("further lines are not reported", 3);
    std::ostringstream out;
    std::vector<bool> printed;
    // The result tells whether the line itself was shown: with a bound of 3, "d" and "e" give
    // false although the summary is printed, and both still count.
    for (const char* line : {"a", "b", "c", "d", "e"}) printed.push_back(kind.print(out, line));
    EXPECT_EQ(printed, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(linesOf(out.str()), (std::vector<std::string>{"a", "b", "c", "further lines are not reported"}));
    EXPECT_EQ(kind.count(), 5u);
}

// Threads racing past the bound: every shown line comes before the summary, none after it.
TEST(LimitedLineTest, TheSummaryIsTheLastLineWhateverThreadsPrint) {
    // 8 threads with 6 lines each make 48 calls against a bound of 10, so 11 lines come out. No
    // thread passes the bound alone, and the 50 rounds give the race more chances to show.
    constexpr int kThreads = 8, kLinesEach = 6, kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        foundation::LimitedLine kind("summary", 10);
        std::ostringstream out;  // written only inside print(), which serialises its writes
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i) kind.print(out, "line " + std::to_string(t));
            });
        }
        for (auto& thread : threads) thread.join();
        const auto lines = linesOf(out.str());
        ASSERT_EQ(lines.size(), 11u) << "round " << round << "\n" << out.str();
        EXPECT_EQ(lines.back(), "summary") << "round " << round << "\n" << out.str();
        EXPECT_EQ(kind.count(), std::uint64_t{kThreads * kLinesEach});
    }
}

}  // namespace
