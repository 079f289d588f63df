/*
 * Drives the shared survey service against a scripted HTTP server and checks three things: the
 * JSON it posts, the calls the screen hears, and what stays in the stored defaults. A test usually
 * scripts the server's answer, puts a record in the service, submits or skips, then moves the main
 * queue until an outcome arrives. Finished surveys that were not delivered are stored under
 * "surveyresults", and the question ids a skip reports come from "mobilestate". The table tests
 * share one service, server and store across their cases, so they reset what a case could leave
 * behind before the next one runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "identity/FakeAWSCognito.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/BackendFixture.h"
#include "support/TestHttpServer.h"
#include "survey/KeptSurveyAnswers.h"
#include "survey/SurveyServiceImpl.h"

namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;

constexpr const char* kPath = "/v1/client/surveys/onboarding";
// The submit test compares this with the whole Authorization header, so the token must go out
// bare, with no scheme word in front.
constexpr const char* kToken = "id-token-1";
constexpr const char* kUser = "5551230001";

// A survey screen as the service sees it: the alert and the outcome channel.
class RecordingScreen : public SurveyDelegate, public AlertDelegate {
  public:
    void showAlert() override { calls.push_back("alert"); }
    void handleSurveySubmission() override { calls.push_back("success"); }
    void handleSurveySubmissionError() override { calls.push_back("error"); }
    // Alerts and outcomes share one list, so a comparison with it also proves their order and that
    // none came twice.
    std::vector<std::string> calls;
};

// Fixture with one screen registered in both roles. The tests count on a service that starts with
// no held record: one submits at once and expects a failure, another reads a question and expects
// an empty text.
class SurveyServiceTest : public testsupport::BackendTest {
  protected:
    // The base set-up runs first, before the service is touched. The same screen object is given
    // for the alert and the outcome, which is what brings both kinds of call into one list.
    void SetUp() override {
        BackendTest::SetUp();
        service->registerAlert(screen);
        service->registerDelegate(screen);
    }

    // Stores a cached survey the way the service reads it back for a skip. An empty id list is
    // still a cached survey and leads to a request with an empty array, while a missing
    // "mobilestate" makes a skip fail without a request.
    void cacheState(const json& ids) {
        defaults->set("mobilestate", foundation::KeyedArchiver::archivedDictionary(
                                         {{"survey", {{"type", "onboarding"}, {"questionIds", ids}}}}));
    }
    // Runs the main queue until the screen heard an outcome (or a while passed).
    bool outcome(const std::shared_ptr<RecordingScreen>& who, double realSeconds = 60.0) {
        // The limit is measured in real time because the HTTP exchange takes real time, however
        // far the queue has been moved.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        // The progress alert is passed over because it comes before the answer; counting it would
        // end the wait at once.
        auto heard = [&] {
            for (const auto& call : who->calls)
                if (call != "alert") return true;
            return false;
        };
        while (std::chrono::steady_clock::now() < deadline && !heard()) {
            // Outcomes are delivered on the main queue, which moves only when advanced here. The
            // short sleep between steps leaves time for the HTTP exchange instead of spinning
            // through the wait.
            queue().advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more so that a run out of time gives false; callers wrap this in ASSERT_TRUE
        // to stop before they read calls that never came.
        return heard();
    }
    // Parses the recorded requests in the order the server holds them. A body that is not valid
    // JSON throws and so fails the test.
    std::vector<json> bodies() const {
        std::vector<json> found;
        for (const auto& request : server.requests()) found.push_back(json::parse(request.body));
        return found;
    }

    // This is the one shared instance, so a record or delegate given in one table case is still
    // there in the next case of that test.
    std::shared_ptr<SurveyServiceImpl> service = SurveyServiceImpl::sharedInstance();
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
};

json answer(const std::string& id, const std::string& value) {
    // A braced list of pairs whose first parts are strings becomes a JSON object, here one element
    // of the posted array.
    return {{"id", id}, {"entered_value", value}};
}

// `record` with question `n` gone past with nothing chosen (the loans question with no box ticked).
SurveyResults nothingChosen(SurveyResults record, int n) {
    // An empty text in the constructor leaves a question open, but setAnswer with an empty text
    // marks it as gone past. The merge cases below show the difference: over a kept "$1,000" and
    // "Debt", an open first question lets "$1,000" stand, while a marked second one replaces
    // "Debt". The record is taken by value, so the caller's copy stays unmarked.
    record.setAnswer(n, "");
    return record;
}

// Only "" counts as unanswered; everything else goes out as stored, in question order.
TEST_F(SurveyServiceTest, SubmitSendsTheNonEmptyAnswersInQuestionOrder) {
    // The first constructor argument is the user name, and the six answers follow. In TwoAnswers
    // the second and fifth are filled, so the body holds Q2 and then Q5. A single space and
    // "SKIPPED" are sent like other texts, and a survey with no answers still posts an empty array
    // and succeeds.
    const struct {
        const char* name;
        SurveyResults record;
        json body;
    } cases[] = {
        {"NothingAnswered", SurveyResults(kUser, "", "", "", "", "", ""), json::array()},
        {"TwoAnswers", SurveyResults(kUser, "", "Mortgage; ", "", "", "4", ""),
         json::array({answer(Config::SURVEY_Q2(), "Mortgage; "), answer(Config::SURVEY_Q5(), "4")})},
        {"SkippedAndBlank", SurveyResults(kUser, "SKIPPED", "", "$0", " ", "", "Very stressed"),
         json::array({answer(Config::SURVEY_Q1(), "SKIPPED"), answer(Config::SURVEY_Q3(), "$0"),
                      answer(Config::SURVEY_Q4(), " "), answer(Config::SURVEY_Q6(), "Very stressed")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting comes before scripting the new answer. Without it the request count of 1
        // checked below would take in the previous case's request.
        server.reset();
        screen->calls.clear();
        server.respond("POST", kPath, ScriptedResponse::json(200, "{}"));
        // The case's record is copied into a new shared one, so the service never holds or changes
        // the table's own entry.
        service->startSurvey(std::make_shared<SurveyResults>(c.record));
        service->submit(kToken);
        ASSERT_TRUE(outcome(screen));
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"alert", "success"}));
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].header("Authorization"), kToken);
        EXPECT_EQ(bodies()[0], c.body);
    }
}

// Among these answers 200 alone is acceptance; even 201 is reported as an error and leaves the
// cached state in place.
TEST_F(SurveyServiceTest, AnswerDecidesTheOutcomeAndOnlyAcceptanceDropsTheMobileState) {
    const struct {
        const char* name;
        ScriptedResponse answer;
        const char* heard;
        bool stateKept;
    } cases[] = {
        {"Accepted", ScriptedResponse::json(200, "{}"), "success", false},
        {"Created", ScriptedResponse::json(201, "{}"), "error", true},
        {"ServerError", ScriptedResponse::json(500, "{}"), "error", true},
        // No answer at all: a failure too, never a progress alert left up for good.
        {"NoAnswer", ScriptedResponse::closeWithoutAnswer(), "error", true},
        {"Reset", ScriptedResponse::reset(), "error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cached again for each case, since an accepted submit removes it and the next case would
        // then have nothing to keep or lose.
        cacheState(json::array({Config::SURVEY_Q1()}));
        screen->calls.clear();
        server.reset();
        server.respond("POST", kPath, c.answer);
        service->startSurvey(std::make_shared<SurveyResults>(kUser, "$1,000", "", "", "", "", ""));
        service->submit(kToken);
        ASSERT_TRUE(outcome(screen));
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"alert", c.heard}));
        // Presence is what counts here: the stored state is gone after the 200 and still there
        // after the other answers.
        EXPECT_EQ(defaults->data("mobilestate").has_value(), c.stateKept);
        EXPECT_EQ(service->getQuestion("question1"), "$1,000") << "the answers stay held";
    }
}

// A run's outcome settles only the answers it sent; answers of another run or person that wait for
// the backend stay until it has them. Every run shows its progress alert, kept answers or not.
TEST_F(SurveyServiceTest, ARunsOutcomeSettlesOnlyItsOwnAnswers) {
    const std::string other = "5559990000";
    // Each case seeds the store with keptBefore, sends run and compares the store with keptAfter.
    // In FailureJoinsAnEarlierRunsAnswers the kept "$1,000" and "Debt" meet a failed "$2,000" and
    // a sixth answer "SKIPPED": the new first answer wins, "Debt" stays because the run left it
    // open, and "SKIPPED" is added. In SuccessLeavesAnEarlierRunsAnswers just the sixth answer was
    // sent, so the earlier two go on waiting.
    const struct {
        const char* name;
        std::vector<SurveyResults> keptBefore;
        SurveyResults run;
        int status;
        std::vector<SurveyResults> keptAfter;
    } cases[] = {
        {"FailureKeepsTheRun", {}, SurveyResults(kUser, "$1,000", "", "", "", "", ""), 500,
         {SurveyResults(kUser, "$1,000", "", "", "", "", "")}},
        {"SuccessLeavesAnEarlierRunsAnswers", {SurveyResults(kUser, "$1,000", "Debt", "", "", "", "")},
         SurveyResults(kUser, "", "", "", "", "", "SKIPPED"), 200,
         {SurveyResults(kUser, "$1,000", "Debt", "", "", "", "")}},
        {"FailureJoinsAnEarlierRunsAnswers", {SurveyResults(kUser, "$1,000", "Debt", "", "", "", "")},
         SurveyResults(kUser, "$2,000", "", "", "", "", "SKIPPED"), 500,
         {SurveyResults(kUser, "$2,000", "Debt", "", "", "", "SKIPPED")}},
        {"SuccessOfTheSameAnswersEndsTheWait", {SurveyResults(kUser, "$1,000", "", "", "", "", "")},
         SurveyResults(kUser, "$1,000", "", "", "", "", ""), 200, {}},
        {"AnotherPersonsAnswersStayOnSuccess", {SurveyResults(other, "$1,000", "", "", "", "", "")},
         SurveyResults(kUser, "$5,000", "", "", "", "", ""), 200,
         {SurveyResults(other, "$1,000", "", "", "", "", "")}},
        {"AnotherPersonsAnswersStayBesideAFailure", {SurveyResults(other, "$1,000", "", "", "", "", "")},
         SurveyResults(kUser, "$5,000", "", "", "", "", ""), 500,
         {SurveyResults(other, "$1,000", "", "", "", "", ""), SurveyResults(kUser, "$5,000", "", "", "", "", "")}},
        // No loans is an answer: it is kept, replaces an earlier run's loans, and is settled once sent.
        {"FailureKeepsNothingChosen", {}, nothingChosen(SurveyResults(kUser, "$1,000", "", "$0", "", "", ""), 2), 500,
         {nothingChosen(SurveyResults(kUser, "$1,000", "", "$0", "", "", ""), 2)}},
        {"FailureJoinsNothingChosenOverAnEarlierAnswer", {SurveyResults(kUser, "$1,000", "Debt", "", "", "", "")},
         nothingChosen(SurveyResults(kUser, "", "", "$0", "", "", ""), 2), 500,
         {nothingChosen(SurveyResults(kUser, "$1,000", "", "$0", "", "", ""), 2)}},
        {"SuccessSettlesNothingChosen", {nothingChosen(SurveyResults(kUser, "", "", "", "", "", ""), 2)},
         nothingChosen(SurveyResults(kUser, "", "", "", "", "", ""), 2), 200, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases end with answers still stored, and keep would merge the next case's seeds
        // into them.
        defaults->removeObject("surveyresults");
        for (const auto& kept : c.keptBefore) KeptSurveyAnswers::keep(kept);
        server.reset();
        screen->calls.clear();
        server.respond("POST", kPath, ScriptedResponse::json(c.status, "{}"));
        service->startSurvey(std::make_shared<SurveyResults>(c.run));
        service->submit(kToken);
        ASSERT_TRUE(outcome(screen));
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"alert", c.status == 200 ? "success" : "error"}));
        // The lists are compared in order, so a person whose answers were kept earlier must come
        // before one added later.
        EXPECT_EQ(KeptSurveyAnswers::all(), c.keptAfter);
    }
}

// Each answer is kept for the held record's person as it is given, so that it outlasts the program;
// "" (a question gone past with nothing chosen) is kept as an answer too, until a text replaces it.
// They are kept apart from a finished survey waiting to be sent, which stays as it was.
TEST_F(SurveyServiceTest, AnAnswerIsKeptForItsPersonAsItIsGiven) {
    const SurveyResults theirs("5559990000", "$1,000", "", "", "", "", "");
    KeptSurveyAnswers::keep(theirs);
    service->startSurvey(SurveyResults::empty(kUser));
    // The steps build on one another, so their order matters. "question7" lies outside the six
    // answers and leaves the kept record as the step before had it.
    const struct {
        const char* key;
        const char* answer;
        SurveyResults mine;
    } steps[] = {
        {"question1", "$135,000", SurveyResults(kUser, "$135,000", "", "", "", "", "")},
        {"question2", "Mortgage; ", SurveyResults(kUser, "$135,000", "Mortgage; ", "", "", "", "")},
        {"question1", "$90,000", SurveyResults(kUser, "$90,000", "Mortgage; ", "", "", "", "")},
        {"question7", "$1", SurveyResults(kUser, "$90,000", "Mortgage; ", "", "", "", "")},
        {"question2", "", nothingChosen(SurveyResults(kUser, "$90,000", "", "", "", "", ""), 2)},
        {"question2", "Other", SurveyResults(kUser, "$90,000", "Other", "", "", "", "")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " = " + step.answer);
        service->setQuestion(step.key, step.answer);
        // Read from the store by user name and not from the service's held record, which shows
        // that setQuestion saved the answer at once.
        const auto partWay = KeptSurveyAnswers::partWay(kUser);
        ASSERT_TRUE(partWay);
        EXPECT_EQ(*partWay, step.mine);
        EXPECT_EQ(KeptSurveyAnswers::all(), std::vector<SurveyResults>{theirs}) << "nothing given part-way waits to be sent";
    }

    // A run that names nobody keeps nothing: there is no person to hand it back to.
    service->startSurvey(SurveyResults::empty(""));
    service->setQuestion("question1", "$5,000");
    EXPECT_EQ(KeptSurveyAnswers::partWay(""), nullptr);
    EXPECT_EQ(KeptSurveyAnswers::all(), std::vector<SurveyResults>{theirs});
}

// A skip ends the run: the answers given before it are dropped and never sent, whether the skip
// arrives or not. Only a finished survey whose send failed waits to be sent, and an arrived skip
// settles the questions it skipped there too.
TEST_F(SurveyServiceTest, ASkipNeverSendsTheAnswersGivenBeforeIt) {
    // The skip covers the first two questions. That is why the finished survey below loses
    // "$1,000" and "Debt" when the skip arrives but keeps its sixth answer, which was not among
    // the skipped ids.
    const json ids = json::array({Config::SURVEY_Q1(), Config::SURVEY_Q2()});
    const SurveyResults finished(kUser, "$1,000", "Debt", "", "", "", "SKIPPED");
    const struct {
        const char* name;
        std::optional<SurveyResults> finishedBefore;
        std::optional<json> cached;  // the cached survey's question ids
        int status;
        std::optional<SurveyResults> finishedAfter;
    } cases[] = {
        {"Arrived", std::nullopt, ids, 200, std::nullopt},
        {"Refused", std::nullopt, ids, 500, std::nullopt},
        {"NoCachedSurvey", std::nullopt, std::nullopt, 200, std::nullopt},
        {"ArrivedSettlesAFinishedSurveysSkippedQuestions", finished, ids, 200,
         SurveyResults(kUser, "", "", "", "", "", "SKIPPED")},
        {"RefusedLeavesAFinishedSurvey", finished, ids, 500, finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->removeObject("surveyresults");
        if (c.finishedBefore) KeptSurveyAnswers::keep(*c.finishedBefore);
        // Removed first so that NoCachedSurvey really has none; that skip fails without a request,
        // yet it must still drop the part-way answers.
        defaults->removeObject("mobilestate");
        if (c.cached) cacheState(*c.cached);
        server.reset();
        screen->calls.clear();
        server.respond("POST", kPath, ScriptedResponse::json(c.status, "{}"));
        service->startSurvey(SurveyResults::empty(kUser));
        // An amount used nowhere else in this test, so finding it in a request body would prove
        // that a part-way answer leaked out.
        service->setQuestion("question1", "$136,000");
        service->skipped(kToken);
        ASSERT_TRUE(outcome(screen));

        EXPECT_EQ(KeptSurveyAnswers::partWay(kUser), nullptr);
        const auto kept = KeptSurveyAnswers::of(kUser);
        ASSERT_EQ(kept != nullptr, c.finishedAfter.has_value());
        if (kept) {
            EXPECT_EQ(*kept, *c.finishedAfter);
        }
        // The skip itself may have made one request or none, so the count is taken here and the
        // re-send is measured as the difference.
        const auto skipRequests = server.requestCount();
        std::optional<bool> heard;
        // False means nothing waits for this person and no callback is to be expected. The result
        // comes through the callback and not through the screen, so outcome() cannot be used for
        // this wait.
        if (service->resendKeptAnswers(kUser, kToken, [&](bool accepted) { heard = accepted; })) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!heard && std::chrono::steady_clock::now() < deadline) {
                queue().advance(0.05);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // This tests that the callback ran, not what it said. In the refused case the server
            // still answers 500, so the value is false and the check must pass all the same.
            ASSERT_TRUE(heard);
        }
        // Looks through the bodies of both the skip and the re-send.
        for (const auto& body : bodies()) {
            for (const auto& sent : body) EXPECT_NE(sent.at("entered_value"), "$136,000");
        }
        EXPECT_EQ(server.requestCount() - skipRequests, c.finishedAfter ? 1u : 0u);
    }
}

// One person's kept answers are stored as the single archived record the key has always held; only
// answers of more than one person need the list form, and both read back.
TEST_F(SurveyServiceTest, KeptAnswersKeepTheSingleRecordFormForOnePerson) {
    const SurveyResults mine(kUser, "$1,000", "", "", "", "", "");
    // Uses a question gone past with nothing chosen, so that mark goes through both storage forms
    // as well.
    const auto theirs = nothingChosen(SurveyResults("5559990000", "", "", "$0", "", "", ""), 2);
    KeptSurveyAnswers::keep(mine);
    const auto single = SurveyResults::unarchived(*defaults->data("surveyresults"));
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, mine);

    KeptSurveyAnswers::keep(theirs);
    // With two people stored the data is in the list form, which does not read as a single record
    // and gives null.
    EXPECT_EQ(SurveyResults::unarchived(*defaults->data("surveyresults")), nullptr);
    EXPECT_EQ(KeptSurveyAnswers::all(), (std::vector<SurveyResults>{mine, theirs}));
    EXPECT_EQ(*KeptSurveyAnswers::of("5559990000"), theirs);

    // Once one person's answers are settled a single person is left, and the store must go back to
    // the single record form.
    KeptSurveyAnswers::delivered(mine);
    const auto left = SurveyResults::unarchived(*defaults->data("surveyresults"));
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, theirs);
}

// The home screen's re-send: the person's own kept answers, behind the screens, with no alert and
// without the survey delegate or the held record.
TEST_F(SurveyServiceTest, KeptAnswersAreResentBehindTheScreens) {
    const std::string other = "5559990000";
    server.respond("POST", kPath, ScriptedResponse::json(200, "{}"));
    // Two people's answers are waiting, so the re-send has to pick this user's out of the list and
    // leave the other's behind.
    KeptSurveyAnswers::keep(SurveyResults(other, "$1,000", "", "", "", "", ""));
    KeptSurveyAnswers::keep(SurveyResults(kUser, "", "", "", "", "", "SKIPPED"));
    // The pointer is kept so that the later comparison proves the service still holds this very
    // object, not just an equal record.
    const auto held = SurveyResults::empty(kUser);
    service->startSurvey(held);

    std::optional<bool> heard;
    ASSERT_TRUE(service->resendKeptAnswers(kUser, kToken, [&](bool accepted) { heard = accepted; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        queue().advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Compares the value, so both a callback that never ran and a refusal fail here.
    EXPECT_EQ(heard, true);
    EXPECT_EQ(screen->calls, std::vector<std::string>{});
    EXPECT_EQ(service->getSurveyResults(), held);
    EXPECT_EQ(bodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q6(), "SKIPPED")})});
    EXPECT_EQ(KeptSurveyAnswers::all(), std::vector<SurveyResults>{SurveyResults(other, "$1,000", "", "", "", "", "")});
    // The other person's answers are still stored, so false here means that none wait for this
    // user, not that the store is empty.
    EXPECT_FALSE(service->resendKeptAnswers(kUser, kToken, {})) << "nothing waits for them any more";
}

TEST_F(SurveyServiceTest, NothingToSendIsAFailureWithoutARequest) {
    // The order matters: the first case needs a service without a record, and the two after it
    // start surveys that stay held. An empty token is treated like a missing one.
    const struct {
        const char* name;
        std::function<void(SurveyServiceImpl&)> act;
    } cases[] = {
        {"SubmitWithoutRecord", [](SurveyServiceImpl& s) { s.submit(kToken); }},
        {"SubmitWithoutToken", [](SurveyServiceImpl& s) {
             s.startSurvey(SurveyResults::empty(kUser));
             s.submit(std::nullopt);
         }},
        {"SubmitWithEmptyToken", [](SurveyServiceImpl& s) {
             s.startSurvey(SurveyResults::empty(kUser));
             s.submit("");
         }},
        // A "show-survey-checkin" push can drop the cache while the survey is on screen.
        {"SkipWithoutCachedState", [](SurveyServiceImpl& s) { s.skipped(kToken); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen per case starts with no calls, so an error left from the case before cannot
        // pass for this one.
        auto fresh = std::make_shared<RecordingScreen>();
        service->registerDelegate(fresh);
        c.act(*service);
        // Checked before the queue is moved: even a failure known at once must not reach the
        // delegate from inside the call.
        EXPECT_TRUE(fresh->calls.empty() || fresh->calls == std::vector<std::string>{"alert"})
            << "the outcome comes later, on the main queue";
        ASSERT_TRUE(outcome(fresh));
        EXPECT_EQ(fresh->calls.back(), "error");
    }
    // The server is not reset between the cases, so this one count covers all of them.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SurveyServiceTest, SkipReportsEveryCachedIdAsCached) {
    // The ids go out as cached, in order and with repeats: x, y, x gives three entries. An empty
    // list is still posted, as an empty array, and succeeds.
    const struct {
        const char* name;
        json ids;
        json body;
    } cases[] = {
        {"Repeated", json::array({"x", "y", "x"}),
         json::array({answer("x", "SKIPPED"), answer("y", "SKIPPED"), answer("x", "SKIPPED")})},
        {"None", json::array(), json::array()},
    };
    service->startSurvey(std::make_shared<SurveyResults>(kUser, "$5,000", "", "", "", "", ""));
    // A skip has to get through even when the bytes stored for kept answers are not a record it
    // can read.
    defaults->set("surveyresults", foundation::Data{1, 2, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        screen->calls.clear();
        server.respond("POST", kPath, ScriptedResponse::json(200, "{}"));
        cacheState(c.ids);
        service->skipped(kToken);
        ASSERT_TRUE(outcome(screen));
        EXPECT_EQ(screen->calls, (std::vector<std::string>{"alert", "success"})) << "a skip always shows its alert";
        EXPECT_EQ(bodies(), std::vector<json>{c.body}) << "given answers are not sent with a skip";
    }
}

TEST_F(SurveyServiceTest, TheDelegateOfTheMomentHearsTheOutcome) {
    // The answer is held back until released, which leaves a sure gap between the request and its
    // outcome for changing the delegate.
    server.respond("POST", kPath, ScriptedResponse::json(200, "{}").heldAt("submit"));
    service->startSurvey(SurveyResults::empty(kUser));
    service->submit(kToken);
    auto later = std::make_shared<RecordingScreen>();
    service->registerDelegate(later);
    server.release("submit");
    ASSERT_TRUE(outcome(later));
    EXPECT_EQ(later->calls, std::vector<std::string>{"success"});
    // The first screen heard the alert when the submit began, and nothing after it was replaced.
    EXPECT_EQ(screen->calls, std::vector<std::string>{"alert"});
}

TEST_F(SurveyServiceTest, QuestionKeysReachOnlyTheSixAnswers) {
    // The service reports an unknown key on standard output, so the output is captured around the
    // calls and read back before it is searched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(service->getQuestion("question0"), "") << "also before any record";
    service->setQuestion("question1", "$1,000");  // no record: nothing to store in
    service->startSurvey(SurveyResults::empty(kUser));
    // Keys are matched with their case, so this one is unknown. "username" on the next line is no
    // answer key either and must not change whose record this is.
    service->setQuestion("Question1", "$2,000");
    service->setQuestion("username", "someone else");
    service->setQuestion("question3", "SKIPPED");
    const auto console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Catch All"), std::string::npos);
    EXPECT_EQ(*service->getSurveyResults(), SurveyResults(kUser, "", "", "SKIPPED", "", "", ""));
}

// One record per run; within a run a screen that appears again keeps the answers given so far, and
// nobody else's answers ever stay held for a new user.
TEST_F(SurveyServiceTest, RecordsFollowRunsAndUsers) {
    // Registering a survey for the same user keeps the object already held, while one for another
    // user replaces it. Starting a survey replaces the held record even for the same user. The
    // comparisons are between pointers, so they tell a kept object from an equal one.
    auto first = std::make_shared<SurveyResults>(kUser, "$1,000", "", "", "", "", "");
    service->registerSurvey(first);
    service->registerSurvey(SurveyResults::empty(kUser));
    EXPECT_EQ(service->getSurveyResults(), first);

    service->registerSurvey(SurveyResults::empty("5559990000"));
    EXPECT_EQ(service->getSurveyResults()->username(), "5559990000");
    EXPECT_EQ(service->getQuestion("question1"), "");

    auto run = SurveyResults::empty("5559990000");
    service->startSurvey(run);
    EXPECT_EQ(service->getSurveyResults(), run);
}

// The answers a person could not deliver are theirs: sign-out forgets the run in hand, and a
// finished survey kept for a re-send waits for its own person (never handed to anyone else).
TEST_F(SurveyServiceTest, SignOutForgetsTheHeldRecordAndKeptAnswersStayWithTheirPerson) {
    service->startSurvey(SurveyResults::empty(kUser));
    const SurveyResults mine(kUser, "$1,000", "", "", "", "", "");
    defaults->set("surveyresults", mine.archivedData());
    // The notification alone stands for the sign-out. The held record must be gone as soon as the
    // post returns, since the queue is not moved before the check.
    foundation::NotificationCenter::defaultCenter()->post(UserHomeServiceImpl::kSignedOutNotification);
    EXPECT_EQ(service->getSurveyResults(), nullptr);
    EXPECT_EQ(KeptSurveyAnswers::all(), std::vector<SurveyResults>{mine});
}

// A new run starts from what its person gave part-way, over a finished survey waiting to be sent.
TEST_F(SurveyServiceTest, ANewRunStartsFromAnswersGivenPartWayOverAFinishedOne) {
    // The finished survey has to be kept before the part-way answers are given, because keep drops
    // what its person gave part-way, as the end of this test shows.
    KeptSurveyAnswers::keep(SurveyResults(kUser, "$1,000", "Debt", "", "", "", ""));
    KeptSurveyAnswers::answered(kUser, 1, "$2,000");
    KeptSurveyAnswers::answered(kUser, 3, "Yes");
    const auto start = service->keptSurveyResults(kUser);
    ASSERT_TRUE(start);
    // Question by question, a part-way answer goes first and the finished one fills the gaps:
    // "$2,000" replaces "$1,000", "Debt" comes from the finished survey and "Yes" is new.
    EXPECT_EQ(*start, SurveyResults(kUser, "$2,000", "Debt", "Yes", "", "", ""));
    // Building the starting record only reads; the finished survey still waits with its own first
    // answer.
    EXPECT_EQ(*KeptSurveyAnswers::of(kUser), SurveyResults(kUser, "$1,000", "Debt", "", "", "", ""));

    // Once finished and not delivered, the run is the one record kept.
    KeptSurveyAnswers::keep(*start);
    EXPECT_EQ(KeptSurveyAnswers::partWay(kUser), nullptr);
    EXPECT_EQ(*service->keptSurveyResults(kUser), *start);
}

TEST_F(SurveyServiceTest, KeptAnswersAreOnlyTheSignedInUsers) {
    const auto mine = SurveyResults(kUser, "$1,000", "", "", "", "", "");
    // Being handed out and staying stored are separate results: another person's answers are not
    // handed over, yet they stay. Nameless has no user name and is refused even though the
    // signed-in name is empty too, so two empty names do not count as a match.
    const struct {
        const char* name;
        std::optional<foundation::Data> stored;
        std::string signedIn;
        bool handed;
        bool storedAfter;
    } cases[] = {
        {"Mine", mine.archivedData(), kUser, true, true},
        {"Nothing", std::nullopt, kUser, false, false},
        {"Another", mine.archivedData(), "5559990000", false, true},
        {"NoSignedInUser", mine.archivedData(), "", false, true},
        {"Nameless", SurveyResults::unarchived(foundation::KeyedArchiver::archivedData(
                         SurveyResults::kClassName, {{"question1", "$1,000"}}))->archivedData(),
         "", false, true},
        {"Damaged", foundation::dataFromString("garbage"), kUser, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) defaults->set("surveyresults", *c.stored);
        const auto kept = service->keptSurveyResults(c.signedIn);
        EXPECT_EQ(kept != nullptr, c.handed);
        if (kept) {
            EXPECT_EQ(*kept, mine);
        }
        // Asks for the object of whatever kind, so a leftover that is not data would be noticed
        // too.
        EXPECT_EQ(defaults->object("surveyresults").has_value(), c.storedAfter) << "only what is no kept answer is dropped";
        defaults->removeObject("surveyresults");
    }
    // A value of the wrong kind under the key is handled like damaged data: nothing is handed out
    // and the entry is removed.
    defaults->set("surveyresults", "not data");
    EXPECT_EQ(service->keptSurveyResults(kUser), nullptr);
    EXPECT_FALSE(defaults->object("surveyresults"));
}

TEST_F(SurveyServiceTest, UserNameComesFromTheAuthenticationDelegate) {
    // With no authentication delegate registered the name is an empty text, which the kept-answer
    // checks treat as nobody.
    EXPECT_EQ(service->getUserName(), "");
    auto cognito = std::make_shared<identitytest::FakeAWSCognito>();
    cognito->userName = kUser;
    service->registerAuthenticationDelegate(cognito);
    EXPECT_EQ(service->getUserName(), kUser);
}

}  // namespace
