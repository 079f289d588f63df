#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/appplatform/Analytics.h"
#include "platform/foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

class AnalyticsTest : public testsupport::MainQueueTest {
  protected:
    std::vector<nlohmann::json> logLines() {
        std::vector<nlohmann::json> lines;
        std::ifstream log(foundation::dataDirectory() / "analytics.jsonl");
        std::string line;
        while (std::getline(log, line)) {
            auto json = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(json.is_discarded()) << "not one JSON value per line: " << line;
            lines.push_back(std::move(json));
        }
        return lines;
    }
};

TEST_F(AnalyticsTest, EachEventBecomesOneLineInTheDataFolder) {
    auto analytics = appplatform::Analytics::shared();
    analytics->logEvent("DEV_login", std::nullopt);
    analytics->logEvent("DEV_referred_by", nlohmann::json{{"referred_by", "abc"}, {"n", 2}});
    analytics->logEvent("DEV_empty", nlohmann::json::object());
    analytics->logEvent("with\nnewline \"quoted\"", std::nullopt);

    ASSERT_TRUE(foundation::dataDirectory().native().starts_with(dataHome().native()));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u);

    EXPECT_EQ(lines[0]["name"], "DEV_login");
    EXPECT_FALSE(lines[0].contains("parameters")) << "absent parameters must not be written";
    EXPECT_FALSE(lines[0].contains("user_id"));
    EXPECT_TRUE(std::regex_match(lines[0]["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << lines[0]["time"];

    EXPECT_EQ(lines[1]["parameters"], (nlohmann::json{{"referred_by", "abc"}, {"n", 2}}));
    EXPECT_EQ(lines[2]["parameters"], nlohmann::json::object()) << "an empty dictionary is still given";
    EXPECT_EQ(lines[3]["name"], "with\nnewline \"quoted\"");

    struct stat info {};
    ASSERT_EQ(::stat((foundation::dataDirectory() / "analytics.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log is the user's alone";

    const auto events = analytics->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].parameters.has_value());
    EXPECT_EQ(events[1].parameters, lines[1]["parameters"]);
}

TEST_F(AnalyticsTest, UserIdIsStampedOnLaterEventsUntilCleared) {
    auto analytics = appplatform::Analytics::shared();
    analytics->logEvent("before", std::nullopt);
    analytics->setUserID("guid-7");
    EXPECT_EQ(analytics->userID(), "guid-7");
    analytics->logEvent("during", std::nullopt);
    analytics->setUserID(std::nullopt);
    EXPECT_EQ(analytics->userID(), std::nullopt);
    analytics->logEvent("after", std::nullopt);

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].contains("user_id"));
    EXPECT_EQ(lines[1]["user_id"], "guid-7");
    EXPECT_FALSE(lines[2].contains("user_id"));
    EXPECT_EQ(analytics->events()[1].userId, "guid-7");
}

TEST_F(AnalyticsTest, EventsFromManyThreadsStayWholeAndInPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 150;
    auto analytics = appplatform::Analytics::shared();
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                analytics->logEvent("thread_" + std::to_string(t),
                                    nlohmann::json{{"i", i}, {"pad", std::string(200, 'x')}});
            }
        });
    }
    // The user id changes while events are being written; each line must still be whole.
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 200; ++i)
            analytics->setUserID(i % 2 ? std::optional<std::string>("u") : std::nullopt);
    });
    for (auto& thread : threads) thread.join();

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        const int t = std::stoi(line["name"].get<std::string>().substr(7));
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(line["parameters"]["i"], next[t]++);
    }
    EXPECT_EQ(analytics->events().size(), lines.size());
}

}  // namespace
