/*
 * Checks how a survey state, cached in user defaults or fetched from a scripted server, becomes a
 * destination name and reaches the registered delegate. A usable cache entry for the token's user
 * is reported before fetchSurveyStatus returns; otherwise the result comes in a main-queue task,
 * which the tests run with runMainTasks. They then compare delegate calls, logged events, stored
 * defaults and request counts. The service is a shared instance, so its delegate and destination
 * carry over from one step to the next and have to be set or cleared before each check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLSession.h"
#include "platform/userpool/UserPoolFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/MobileStateServiceImpl.h"
#include "support/BackendFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;

// The cache helper marks entries with this user unless told otherwise, and kToken names the same
// one, so caching a state and fetching with kToken is a cache hit.
constexpr const char* kStateUser = "5551230001";
// An identity token of kStateUser, as the pool issues one.
const std::string kToken =
    userpooltest::makeToken(kStateUser, std::chrono::system_clock::now() + std::chrono::hours(1), "id-1");
constexpr const char* kStatePath = "/v1/client/mobilestate";

// Records what the service told it, and the destination it read at that moment.
class RecordingDelegate : public MobileStateDelegate {
  public:
    // The destination is read inside the callback, so each entry shows what a screen would see at
    // that moment. An entry such as "state:" with nothing after the colon means that no
    // destination was set.
    void handleMobileState() override { calls.push_back("state:" + service->getNavigationController()); }
    void handleMobileStateError() override { calls.push_back("error:" + service->getNavigationController()); }

    std::shared_ptr<MobileStateServiceImpl> service = MobileStateServiceImpl::sharedInstance();
    std::vector<std::string> calls;
};

// A receiver written only against the one required callback, as the screens may be.
class RoutingOnlyDelegate : public MobileStateDelegate {
  public:
    // The error callback is not overridden here, so a failure has to arrive through the base
    // class, which passes it on to this method.
    void handleMobileState() override {
        routedTo.push_back(MobileStateServiceImpl::sharedInstance()->getNavigationController());
    }
    std::vector<std::string> routedTo;
};

class MobileStateServiceTest : public testsupport::BackendTest {
  protected:
    // Registration is repeated for each test because the shared service may still refer to a
    // delegate of an earlier one.
    void SetUp() override {
        BackendTest::SetUp();
        service->registerDelegate(delegate);
    }

    // Caches `state` as fetched for `user`.
    void cache(const json& state, const std::optional<std::string>& user = kStateUser) {
        defaults->set(MobileStateServiceImpl::kMobileStateKey,
                        foundation::KeyedArchiver::archivedDictionary(state));
        // Without a user the mark is removed, not just left alone; otherwise a mark from an
        // earlier loop row would stay beside the new state and make it look owned.
        if (user) {
            defaults->set(MobileStateServiceImpl::kMobileStateUserKey, *user);
        } else {
            defaults->removeObject(MobileStateServiceImpl::kMobileStateUserKey);
        }
    }
    // Decodes the stored archive, so that tests compare JSON values and not bytes. An absent entry
    // gives an empty optional.
    std::optional<json> cached() {
        auto data = defaults->data(MobileStateServiceImpl::kMobileStateKey);
        if (!data) return std::nullopt;
        return foundation::KeyedUnarchiver::unarchivedDictionary(*data);
    }

    // Runs `count` main-queue tasks as they arrive. Only the backend's completions are posted here,
    // so this also tells when an answer that calls no delegate has been handled.
    void runMainTasks(std::size_t count) {
        std::size_t ran = 0;
        // The server answers from outside this thread, so the queue can be empty for a while. The
        // loop polls every millisecond and gives up after a minute, so a lost answer fails the
        // test and does not hang it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ran < count && std::chrono::steady_clock::now() < deadline) {
            ran += queue().runUntilIdle();
            if (ran < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One runUntilIdle call can run several tasks, so ran may pass count and only falling
        // short is an error. The assertion leaves this helper but not the calling test, which goes
        // on to its own checks.
        ASSERT_GE(ran, count) << "the backend did not answer";
    }

    // Event names logged since the last call, without the build's prefix.
    std::vector<std::string> newEvents() {
        // The log holds every event so far and seenEvents_ is the index of the first unread one:
        // with 3 seen and 5 logged, entries 3 and 4 are returned. Calling this and ignoring the
        // result therefore skips what earlier steps logged.
        auto all = appplatform::Analytics::shared()->events();
        std::vector<std::string> names;
        for (std::size_t i = seenEvents_; i < all.size(); ++i) {
            // The prefix is cut by length without being compared, and substr throws if a name is
            // shorter than the prefix.
            names.push_back(all[i].name.substr(Config::EnvironmentPrefix().size()));
        }
        seenEvents_ = all.size();
        return names;
    }

    std::shared_ptr<MobileStateServiceImpl> service = MobileStateServiceImpl::sharedInstance();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

  private:
    std::size_t seenEvents_ = 0;
};

// Builds the smallest answer that the tests treat as usable: a survey object with a text type. The
// array is spelt out so that the single id stays a list.
json stateOfType(const std::string& type) {
    return {{"survey", {{"type", type}, {"questionIds", json::array({Config::SURVEY_Q1()})}}}};
}

TEST_F(MobileStateServiceTest, TypeTableChoosesTheDestination) {
    struct Case {
        const char* type;
        const char* expected;  // after "checkin" was chosen before
        bool logsCompleted;
    };
    const Case cases[] = {
        {"onboarding", "SurveyNavController", false}, {"checkin", "CheckInNavController", false},
        {"none", "UserHomeNavController", true},      {"None", "CheckInNavController", false},
        {"", "CheckInNavController", false},          {"survey", "CheckInNavController", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A known destination is set first so that a type outside the table shows up as no change.
        // "none" replaces CheckInNavController while "None" leaves it, so the match is
        // case-sensitive.
        service->setNavigationController("checkin");
        newEvents();
        service->setNavigationController(c.type);
        EXPECT_EQ(service->getNavigationController(), c.expected);
        EXPECT_EQ(newEvents(), c.logsCompleted ? std::vector<std::string>{"survey_completed"}
                                               : std::vector<std::string>{});
    }
}

// Only the exact text "1" asks for the cache to be dropped. The rows with "01" and " 1" would do
// so too if the value were parsed as a number, and then no cached state would be left to route.
TEST_F(MobileStateServiceTest, CachedStateRoutesBeforeReturningWithoutARequest) {
    struct Case {
        const char* type;
        const char* fetchState;
        std::string expected;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"checkin", "0", "state:CheckInNavController", {"fetch_survey_status", "mobile_state_cached"}},
        {"onboarding", "", "state:SurveyNavController", {"fetch_survey_status", "mobile_state_cached"}},
        {"none",
         "01",
         "state:UserHomeNavController",
         {"fetch_survey_status", "mobile_state_cached", "survey_completed"}},
        {"none",
         " 1",
         "state:UserHomeNavController",
         {"fetch_survey_status", "mobile_state_cached", "survey_completed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / fetch state '" + c.fetchState + "'");
        cache(stateOfType(c.type));
        delegate->calls.clear();
        newEvents();

        service->fetchSurveyStatus(kToken, c.fetchState);

        // The queue has not been run since the fetch, so an entry here proves that the delegate
        // was called synchronously.
        EXPECT_EQ(delegate->calls, std::vector<std::string>{c.expected});
        EXPECT_EQ(newEvents(), c.events);
        EXPECT_TRUE(cached().has_value());
    }
    // Lets any task that was posted after all run before the request count is read.
    queue().runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0u);
}

// The cache is the state of the user it was fetched for: it routes only that user, and sign-out
// drops it.
TEST_F(MobileStateServiceTest, TheCacheRoutesOnlyTheUserItWasFetchedFor) {
    // The row whose token names nobody has to stay last, because the check after the loop reads
    // the user mark that its fetch left behind.
    const struct {
        const char* name;
        std::optional<std::string> cachedFor;
        std::string token;
        bool routesFromCache;
    } cases[] = {
        {"same user", std::string(kStateUser), kToken, true},
        {"another user", std::string("5559990000"), kToken, false},
        {"cached before it was marked", std::nullopt, kToken, false},
        {"a token naming nobody", std::string(kStateUser), "id-token-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        // The server says "onboarding" while the cache says "none", so the destination alone tells
        // which source was used: SurveyNavController for the server, UserHomeNavController for the
        // cache.
        server.respond("GET", kStatePath, ScriptedResponse::json(200, stateOfType("onboarding").dump()));
        cache(stateOfType("none"), c.cachedFor);
        delegate->calls.clear();

        service->fetchSurveyStatus(c.token, "0");
        // A cache hit posts no task, so waiting for one would last until the deadline and then
        // fail.
        if (!c.routesFromCache) runMainTasks(1);

        EXPECT_EQ(delegate->calls, std::vector<std::string>{c.routesFromCache ? "state:UserHomeNavController"
                                                                              : "state:SurveyNavController"});
        EXPECT_EQ(server.requestCount(), c.routesFromCache ? 0u : 1u);
    }
    // The fetched state is marked with the user its token named.
    EXPECT_EQ(defaults->string(MobileStateServiceImpl::kMobileStateUserKey), std::nullopt)
        << "a token naming nobody marks nobody";
    // The state left by the last row has no user mark, so even this token misses the cache. The
    // request gets the answer scripted in that row.
    service->fetchSurveyStatus(kToken, "0");
    runMainTasks(1);
    EXPECT_EQ(defaults->string(MobileStateServiceImpl::kMobileStateUserKey), kStateUser);

    // The checks follow the post without running the queue, so the service has to clear both keys
    // before post returns.
    foundation::NotificationCenter::defaultCenter()->post(UserHomeServiceImpl::kSignedOutNotification);
    EXPECT_FALSE(defaults->object(MobileStateServiceImpl::kMobileStateKey));
    EXPECT_FALSE(defaults->object(MobileStateServiceImpl::kMobileStateUserKey));
}

TEST_F(MobileStateServiceTest, FetchStateOneDropsTheCacheBeforeAskingTheBackend) {
    cache(stateOfType("none"));
    // The client member, with a null among its flags, is there to show that storing and reading
    // back the archive loses nothing the app itself ignores.
    const json answer = {
        {"survey", {{"type", "onboarding"}, {"questionIds", json::array({Config::SURVEY_Q3()})}}},
        {"client", {{"name", "acme"}, {"flags", json::array({1, nullptr, true})}}}};
    server.respond("GET", kStatePath, ScriptedResponse::json(200, answer.dump()));

    service->fetchSurveyStatus(kToken, "1");

    EXPECT_FALSE(defaults->object(MobileStateServiceImpl::kMobileStateKey)) << "removed before the answer";
    EXPECT_TRUE(delegate->calls.empty()) << "the fetched state comes later, on the main queue";
    // The order matters: the old state is cleared before the request is logged, so a fetch that
    // fails later cannot leave it behind.
    EXPECT_EQ(newEvents(),
              (std::vector<std::string>{"fetch_survey_status", "clear_mobile_state", "fetch_mobile_state"}));

    runMainTasks(1);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"state:SurveyNavController"});
    EXPECT_EQ(newEvents(), std::vector<std::string>{"save_mobile_state"});
    EXPECT_EQ(cached(), answer) << "the whole answer is kept, members the app does not read included";

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    // The header is the token itself, with no scheme word such as Bearer in front of it.
    EXPECT_EQ(request.header("Authorization"), kToken);
}

// The same "1" with nothing stored logs no clear_mobile_state, so that event stands for a real
// removal and not for the request to remove.
TEST_F(MobileStateServiceTest, WithoutACacheFetchStateOneClearsNothing) {
    server.respond("GET", kStatePath, ScriptedResponse::json(200, stateOfType("checkin").dump()));

    service->fetchSurveyStatus(kToken, "1");
    runMainTasks(1);

    EXPECT_EQ(delegate->calls, std::vector<std::string>{"state:CheckInNavController"});
    EXPECT_EQ(newEvents(),
              (std::vector<std::string>{"fetch_survey_status", "fetch_mobile_state", "save_mobile_state"}));
    EXPECT_EQ(cached(), stateOfType("checkin"));
}

// The answer is well formed, so it counts as a state and not as an error, although no destination
// matches its type. A receiver of handleMobileState therefore has to cope with an empty name.
TEST_F(MobileStateServiceTest, AnUnknownTypeIsCachedAndReportedWithoutADestination) {
    server.respond("GET", kStatePath, ScriptedResponse::json(200, stateOfType("weekly").dump()));

    service->fetchSurveyStatus(kToken, "0");
    runMainTasks(1);

    EXPECT_EQ(delegate->calls, std::vector<std::string>{"state:"});
    EXPECT_EQ(cached(), stateOfType("weekly"));
}

TEST_F(MobileStateServiceTest, AnUnusableAnswerIsNeitherCachedNorTakenAsNone) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    // The rows run from broken connections through error statuses to bodies without a survey
    // object holding a text type. The 500 row carries a body that would otherwise be usable, so
    // there the status alone has to rule it out.
    const Case cases[] = {
        {"connection reset", ScriptedResponse::reset()},
        {"closed without answer", ScriptedResponse::closeWithoutAnswer()},
        {"error status with a survey body", ScriptedResponse::json(500, stateOfType("none").dump())},
        {"unauthorised", ScriptedResponse::json(401, R"({"message":"Unauthorized"})")},
        {"array", ScriptedResponse::json(200, "[1,2]")},
        {"not JSON", ScriptedResponse(200, {{"Content-Type", "text/html"}}, "<html>oops</html>")},
        {"empty body", ScriptedResponse(200)},
        {"object without survey", ScriptedResponse::json(200, R"({"status":"ok"})")},
        {"survey that is not an object", ScriptedResponse::json(200, R"({"survey":"none"})")},
        {"survey without a type", ScriptedResponse::json(200, R"({"survey":{"questionIds":[]}})")},
        {"type that is not a text", ScriptedResponse::json(200, R"({"survey":{"type":0}})")},
        // Nesting the application could not copy or store without exhausting its stack.
        {"survey nested too deep beside its type",
         ScriptedResponse::json(200, R"({"survey":{"type":"none","x":)" + std::string(100000, '[') +
                                         std::string(100000, ']') + "}}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A destination left over from earlier must not survive a failed fetch.
        service->setNavigationController("none");
        delegate->calls.clear();
        server.reset();
        server.respond("GET", kStatePath, c.answer);
        // Choosing "none" above logs survey_completed itself, so the log is skipped to this point.
        // The event could then appear below only if the failed fetch were taken as a finished
        // survey.
        newEvents();

        service->fetchSurveyStatus(kToken, "0");
        runMainTasks(1);

        EXPECT_EQ(delegate->calls, std::vector<std::string>{"error:"});
        EXPECT_FALSE(defaults->object(MobileStateServiceImpl::kMobileStateKey));
        for (const auto& event : newEvents()) EXPECT_NE(event, "survey_completed");
    }
}

// The single empty entry shows two things: the failure was routed through handleMobileState once,
// and the destination chosen before the fetch had been cleared by then.
TEST_F(MobileStateServiceTest, AFailureReachesAPlainReceiverWithNoDestination) {
    auto receiver = std::make_shared<RoutingOnlyDelegate>();
    service->registerDelegate(receiver);
    service->setNavigationController("none");
    server.respond("GET", kStatePath, ScriptedResponse::reset());

    service->fetchSurveyStatus(kToken, "0");
    runMainTasks(1);

    EXPECT_EQ(receiver->routedTo, std::vector<std::string>{""});
}

// Even with no request sent, a main-queue task still has to run, so a caller can wait for this
// failure in the same way as for one from the network.
TEST_F(MobileStateServiceTest, AnEmptyTokenSendsNothingAndReportsAFailure) {
    service->fetchSurveyStatus("", "0");
    runMainTasks(1);

    EXPECT_EQ(delegate->calls, std::vector<std::string>{"error:"});
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MobileStateServiceTest, AnUnreadableCacheIsDroppedAndFetchedAgain) {
    struct Case {
        const char* name;
        json stored;  // stored as data
    };
    const Case cases[] = {
        {"bytes that are no archive", json::binary({0x01, 0x02, 0x03})},
        {"archive without a survey type",
         json::binary(foundation::KeyedArchiver::archivedDictionary({{"survey", json::object()}}))},
    };
    server.respond("GET", kStatePath, ScriptedResponse::json(200, stateOfType("onboarding").dump()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->removeObject(MobileStateServiceImpl::kMobileStateKey);
        defaults->set(MobileStateServiceImpl::kMobileStateKey, c.stored);
        // Makes sure the bytes really are readable as data, so that the row does not run with
        // nothing stored.
        ASSERT_TRUE(defaults->data(MobileStateServiceImpl::kMobileStateKey));
        delegate->calls.clear();

        service->fetchSurveyStatus(kToken, "0");
        // No call before the method returns means the stored entry did not route; the destination
        // has to come from the fetch.
        EXPECT_TRUE(delegate->calls.empty());
        runMainTasks(1);

        EXPECT_EQ(delegate->calls, std::vector<std::string>{"state:SurveyNavController"});
        EXPECT_EQ(cached(), stateOfType("onboarding"));
    }
}

// The delegate is looked up when the answer is handled, not when the request is made. Completions
// run only inside runMainTasks, so the swap comes first however quickly the server replies.
TEST_F(MobileStateServiceTest, TheAnswerGoesToTheDelegateRegisteredWhenItArrives) {
    server.respond("GET", kStatePath, ScriptedResponse::json(200, stateOfType("checkin").dump()));
    service->fetchMobileState(std::string(kToken));
    auto later = std::make_shared<RecordingDelegate>();
    service->registerDelegate(later);

    runMainTasks(1);

    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(later->calls, std::vector<std::string>{"state:CheckInNavController"});
}

// The index is the number of the question just finished, with 0 for the intro, and the result is
// the lowest listed question above it. With 2 and 5 listed, index 2 gives Question5Segue and index
// 5 gives an empty text, which means no question is left.
TEST_F(MobileStateServiceTest, NextQuestionFollowsTheCachedQuestionIds) {
    struct Case {
        const char* name;
        json questionIds;
        int index;
        std::string expected;
    };
    // Listed in reverse, so that index 0 yields question 2 only if the question number decides and
    // not the position in the list.
    const json twoAndFive = json::array({Config::SURVEY_Q5(), Config::SURVEY_Q2()});
    const json all = json::array({Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                                  Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()});
    const Case cases[] = {
        {"intro, 2 and 5", twoAndFive, 0, "Question2Segue"},
        {"after 1, 2 and 5", twoAndFive, 1, "Question2Segue"},
        {"after 2, 2 and 5", twoAndFive, 2, "Question5Segue"},
        {"after 4, 2 and 5", twoAndFive, 4, "Question5Segue"},
        {"after 5, 2 and 5", twoAndFive, 5, ""},
        {"intro, all", all, 0, "Question1Segue"},
        {"after 5, all", all, 5, "Question6Segue"},
        {"after the last", all, 6, ""},
        {"none listed", json::array(), 0, ""},
        {"unknown ids and non-texts", json::array({"other", 7, nullptr, Config::SURVEY_Q4()}), 0,
         "Question4Segue"},
        {"ids are compared exactly", json::array({Config::SURVEY_Q1() + " "}), 0, ""},
        {"not an array", Config::SURVEY_Q1(), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the stored state, and getNextQuestion has to read it afresh on each
        // call; a copy kept from an earlier row would give that row's answer.
        cache({{"survey", {{"type", "onboarding"}, {"questionIds", c.questionIds}}}});
        EXPECT_EQ(service->getNextQuestion(c.index), c.expected);
    }

    defaults->removeObject(MobileStateServiceImpl::kMobileStateKey);
    EXPECT_EQ(service->getNextQuestion(0), "") << "without a cached state";
}

// A text in the cached survey that is not UTF-8 (the archive keeps any bytes) does not stop the
// reading, and reading the next question writes nothing to the console.
TEST_F(MobileStateServiceTest, ACachedTextThatIsNotUTF8DoesNotStopTheSurvey) {
    // The byte 0xff cannot occur in UTF-8, and 0xe9 needs continuation bytes that a space is not.
    // The JSON library's dump throws on such text by default, so turning the survey into text on
    // the way would fail here.
    cache({{"survey",
            {{"type", "onboarding"},
             {"title", "caf\xe9 \xff"},
             {"questionIds", json::array({Config::SURVEY_Q3()})}}}});
    // Capture starts after the state is cached, so only output from the one call counts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(service->getNextQuestion(0), "Question3Segue");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
