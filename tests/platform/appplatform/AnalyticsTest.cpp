/*
 * Exercises the analytics logger through its process-wide shared instance and checks what it keeps
 * in two places: the events held in memory and the JSON lines appended to a file in the data
 * folder. A test logs events, waits until the pending writes are done, then reads the file back
 * and compares it with what memory holds. The exact counts rely on both stores being empty when a
 * test begins. The later tests push against the limits: oversized events, a flood that makes the
 * log roll over to an older file, and foreign entries placed at the log's name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/appplatform/Analytics.h"
#include "platform/foundation/Paths.h"
#include "support/DamagedEntry.h"
#include "support/TestEnvironment.h"

namespace {

class AnalyticsTest : public testsupport::MainQueueTest {
  protected:
    // Waits for pending writes first, because logEvent may return before its line is on disk.
    // Parsing runs with exceptions off, so a broken line becomes a discarded value: it fails the
    // expectation but is still pushed, which keeps the caller's line count true.
    std::vector<nlohmann::json> logLines() {
        appplatform::Analytics::shared()->waitForWrites();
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
    // The fourth name contains a raw newline. Four lines for four events shows that it was escaped
    // inside the JSON string and did not split its record in two.
    ASSERT_EQ(lines.size(), 4u);

    EXPECT_EQ(lines[0]["name"], "DEV_login");
    // Absence has to be tested with contains: operator[] on a const JSON object requires the key
    // to exist.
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
    // The mask drops the file type bits from st_mode, leaving only the permissions: read and write
    // for the owner, nothing for group or others.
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
    // Three events make three lines; setting or clearing the id writes none of its own.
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
    // The count must equal the number of threads that arrive: eight loggers plus the one changing
    // the user id, so nine. A larger count would leave them all blocked, and a smaller one would
    // let some start early.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                // The index i restarts at 0 in each thread and gives the order to check later. The
                // 200-character pad lengthens the line, so that mixed-up writes would show as
                // broken JSON.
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
    // 8 threads of 150 events make 1200 lines; a lost or doubled line changes the count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    // Holds the index expected next for each thread. Lines of different threads may interleave
    // freely; only the order within one thread is fixed.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        // The prefix "thread_" has 7 characters, so "thread_3" yields 3. The bounds are asserted
        // before t is used as an index into next.
        const int t = std::stoi(line["name"].get<std::string>().substr(7));
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(line["parameters"]["i"], next[t]++);
    }
    // This can hold only while kThreads * kEach does not exceed the number of events memory keeps.
    EXPECT_EQ(analytics->events().size(), lines.size());
}

using appplatform::Analytics;
using json = nlohmann::json;

// What an event may carry is bounded as the service bounds it: a page cannot make one event, or
// its line, grow without end.
TEST_F(AnalyticsTest, EventsAreBoundedInNameParametersAndValues) {
    const std::string longName(Analytics::kMaxNameBytes + 1, 'n');
    const std::string maxName(Analytics::kMaxNameBytes, 'n');
    json many = json::object();
    // Keys run from p00 to p39. The zero padding matters because JSON objects here are sorted by
    // key: unpadded, p10 would come before p2, and the first kMaxParameters keys would not be the
    // lowest numbers.
    for (int i = 0; i < 40; ++i) many["p" + std::string(i < 10 ? "0" : "") + std::to_string(i)] = i;
    json firstOfMany = json::object();
    for (int i = 0; i < static_cast<int>(Analytics::kMaxParameters); ++i)
        firstOfMany["p" + std::string(i < 10 ? "0" : "") + std::to_string(i)] = i;
    // "é" is two bytes: a cut at the bound must not split it.
    const std::string accented = std::string(Analytics::kMaxTextBytes - 1, 'a') + "\u00e9";
    struct Case {
        const char* name;
        std::string eventName;
        std::optional<json> parameters;
        bool kept;
        // Nothing here means the event is stored without parameters, which differs from an empty
        // object.
        std::optional<json> expected;
    };
    // The accented text is (kMaxTextBytes - 1) + 2 bytes, one past the bound. A cut exactly at the
    // bound would keep half of the last character, so the expected text stops one byte short of
    // it.
    const std::vector<Case> cases = {
        {"a name at the bound", maxName, std::nullopt, true, std::nullopt},
        {"a name past the bound", longName, json{{"a", 1}}, false, std::nullopt},
        {"too many parameters keep the first", "many", many, true, firstOfMany},
        {"long texts are cut",
         "texts",
         json{{"short", "abc"}, {"long", std::string(70000, 'x')}},
         true,
         json{{"short", "abc"}, {"long", std::string(Analytics::kMaxTextBytes, 'x')}}},
        {"a cut keeps whole characters", "accented", json{{"t", accented}}, true,
         json{{"t", std::string(Analytics::kMaxTextBytes - 1, 'a')}}},
        {"long or empty parameter names are left out",
         "names",
         json{{std::string(Analytics::kMaxParameterNameBytes + 1, 'k'), 1},
              {std::string(Analytics::kMaxParameterNameBytes, 'k'), 2},
              {"", 3}},
         true,
         json{{std::string(Analytics::kMaxParameterNameBytes, 'k'), 2}}},
        {"only texts, numbers and Booleans are values",
         "kinds",
         json{{"n", 1.5}, {"b", true}, {"o", {{"deep", std::string(1000, 'x')}}}, {"a", json::array({1})},
              {"z", nullptr}},
         true,
         json{{"n", 1.5}, {"b", true}}},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) Analytics::shared()->logEvent(c.eventName, c.parameters);
    // Taken before any wait for the writer, so the refusal message must already be printed when
    // logEvent returns.
    const std::string console = ::testing::internal::GetCapturedStderr();

    const auto events = Analytics::shared()->events();
    const auto lines = logLines();
    // Position in the stored events, advanced only for kept cases. The second case is refused, so
    // the third case is compared with index 1, and after the seven cases next is 6.
    std::size_t next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.kept) continue;
        ASSERT_LT(next, events.size());
        EXPECT_EQ(events[next].name, c.eventName);
        EXPECT_EQ(events[next].parameters, c.expected);
        ASSERT_LT(next, lines.size());
        // A line without parameters reads as null through the default, matching the null used for
        // an expectation of nothing. The comparison with the in-memory event above is the one that
        // tells absent from null.
        EXPECT_EQ(lines[next].value("parameters", json()), c.expected.value_or(json()));
        ++next;
    }
    // A refused event must leave no trace in either store, so both sizes equal the kept count.
    EXPECT_EQ(events.size(), next);
    EXPECT_EQ(lines.size(), next);
    EXPECT_EQ(Analytics::shared()->refusedCount(), 1u);
    EXPECT_NE(console.find("refused an event"), std::string::npos) << console;
    EXPECT_EQ(console.find(longName), std::string::npos) << "the page's text does not reach the console";
}

// A flood of events: memory keeps a window of the latest, the log on disk stays within its bound and
// one older file, and every line there is whole.
TEST_F(AnalyticsTest, AFloodKeepsTheLatestEventsAndTheLogWithinItsBound) {
    const json parameters{{"a", std::string(Analytics::kMaxTextBytes, 'a')},
                          {"b", std::string(Analytics::kMaxTextBytes, 'b')},
                          {"c", std::string(Analytics::kMaxTextBytes, 'c')}};
    // At 300 bytes or more a line, this many events exceed twice kMaxLogBytes, so the log and its
    // one older file cannot hold them all and the earliest lines have to go. A bound of 3,000,000
    // bytes, for example, would give 20,100 events.
    const int total = static_cast<int>(2 * Analytics::kMaxLogBytes / 300) + 100;
    for (int i = 0; i < total; ++i) {
        auto numbered = parameters;
        numbered["i"] = i;
        Analytics::shared()->logEvent("flood", numbered);
        // Lets the writer catch up now and then: a writer far behind drops lines, which is not what
        // this test looks at.
        if (i % 1000 == 999) Analytics::shared()->waitForWrites();
    }

    const auto events = Analytics::shared()->events();
    ASSERT_EQ(events.size(), Analytics::kKeptEvents);
    // With K events kept, the indices run from total - K to total - 1, which is exactly K values
    // with the newest last.
    EXPECT_EQ(events.front().parameters->at("i"), total - static_cast<int>(Analytics::kKeptEvents));
    EXPECT_EQ(events.back().parameters->at("i"), total - 1);

    // The last wait inside the loop may lie up to 999 events back, so the tail still has to be
    // flushed before the files are measured.
    Analytics::shared()->waitForWrites();
    const auto log = foundation::dataDirectory() / Analytics::kLogFileName;
    auto older = log;
    older += ".1";
    EXPECT_LE(std::filesystem::file_size(log), Analytics::kMaxLogBytes);
    EXPECT_LE(std::filesystem::file_size(older), Analytics::kMaxLogBytes);
    // More than half full shows that the log is moved aside when it nears its bound, not after a
    // few lines.
    EXPECT_GT(std::filesystem::file_size(older), Analytics::kMaxLogBytes / 2);
    // The lines of the older file, then the log's, are the latest events in order, none cut.
    int previous = -1;
    // The older file comes first so that the indices rise across the boundary between the two. The
    // first line read has no predecessor to compare with, since the lines before it were
    // discarded.
    for (const auto& file : {older, log}) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const auto parsed = json::parse(line, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << line.substr(0, 80);
            const int i = parsed["parameters"]["i"];
            if (previous >= 0) {
                EXPECT_EQ(i, previous + 1);
            }
            previous = i;
        }
    }
    EXPECT_EQ(previous, total - 1);
}

// Something else at the log's name is set aside and the log starts afresh; nothing is ever
// appended through a link, and a FIFO does not stop the writer.
TEST_F(AnalyticsTest, AnEntryThatIsNotTheLogIsSetAsideAndNeverWrittenThrough) {
    const auto log = foundation::dataDirectory() / Analytics::kLogFileName;
    testsupport::TempDir elsewhere;
    const auto outside = elsewhere.path() / "other.log";
    // Gives each case its own event name, from after_0 upwards, so a line left over from the
    // previous case cannot pass for the new one.
    int n = 0;
    for (const auto& c : testsupport::allDamage()) {
        SCOPED_TRACE(c.name);
        testsupport::putDamage(log, c.damage, Analytics::kMaxLogBytes, outside, "outside\n");
        // Clears the copies and the older file that earlier cases left, so the checks below see
        // only what this case produces. Removing an older file that does not exist is no error.
        for (const auto& aside : testsupport::setAsideCopies(log)) std::filesystem::remove_all(aside);
        auto older = log;
        older += ".1";
        std::filesystem::remove(older);

        ::testing::internal::CaptureStderr();
        Analytics::shared()->logEvent("after_" + std::to_string(n++), std::nullopt);
        Analytics::shared()->waitForWrites();
        const std::string console = ::testing::internal::GetCapturedStderr();

        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u) << console;
        EXPECT_EQ(lines[0]["name"], "after_" + std::to_string(n - 1));
        // Too large is the one kind of damage that is still a log, so it rolls over whole, at its
        // full kMaxLogBytes + 1 bytes, where the others yield one set-aside copy.
        if (c.damage == testsupport::Damage::oversized) {
            // A log past its bound is the older file now.
            EXPECT_EQ(std::filesystem::file_size(older), Analytics::kMaxLogBytes + 1);
        } else {
            EXPECT_EQ(testsupport::setAsideCopies(log).size(), 1u) << console;
        }
        // The file outside must keep its exact text; an append through the link would lengthen it.
        if (testsupport::reachesOutside(c.damage)) {
            EXPECT_EQ(testsupport::fileText(outside), "outside\n");
        }
    }
}

}  // namespace
