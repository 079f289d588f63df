/*
 * Runs the shared budget service against a scripted server and checks what a screen hears, what
 * questionnaire stays in the service and which events are logged. One recording screen is
 * registered as both alert and outcome delegate, so a fetch or submission shows up as two entries:
 * the alert, then the outcome. The fetch and submit helpers script an answer, start the call and
 * wait for those two entries, and two tables run them over good, refused and missing answers.
 * Tests that need overlapping calls, the request itself or a held answer call the service
 * directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "identity/UserHomeServiceImpl.h"
#include "platform/foundation/NotificationCenter.h"
#include "snapshot/BudgetServiceImpl.h"
#include "snapshot/SnapshotFixture.h"

namespace {

using namespace snapshottest;

// A screen as the service sees it: the alerts it is asked for and the outcomes it hears, in order.
class RecordingScreen : public AlertDelegate, public BudgetDelegate {
  public:
    // Alerts and outcomes go into one list, so a test can check their order relative to each
    // other. The texts are compared literally by the tests below.
    void handleNewAlert(const std::string& message) override { calls.push_back("alert " + message); }
    void handleBudgetFetch() override { calls.push_back("fetched"); }
    void handleBudgetFetchError() override { calls.push_back("fetch failed"); }
    void handleBudgetFetchUnreachable() override { calls.push_back("unreachable"); }
    void handleBudgetSubmission() override { calls.push_back("submitted"); }
    void handleBudgetSubmissionError() override { calls.push_back("submission failed"); }
    std::vector<std::string> calls;
};

class BudgetServiceTest : public SnapshotTest {
  protected:
    // Each test gets a new fixture and so a new screen, which has to be registered again with the
    // shared service.
    void SetUp() override {
        SnapshotTest::SetUp();
        service()->registerAlert(screen);
        service()->registerDelegate(screen);
    }

    static std::shared_ptr<BudgetServiceImpl> service() { return BudgetServiceImpl::sharedInstance(); }

    // Fetches with the backend answering `answer`, until the screen hears the outcome.
    void fetch(ScriptedResponse answer, std::optional<std::string> token = "token-1") {
        // Scripted before the call, so the answer is in place when the request arrives.
        server.respond("GET", kBudgetPath, std::move(answer));
        // Counted before the call, because the alert may already be recorded by the time
        // fetchBudget returns.
        const auto heard = screen->calls.size();
        service()->fetchBudget(token);
        // Two new entries are needed, the alert and the outcome: with 2 heard before, the wait
        // ends at 4. Waiting for one would stop at the alert.
        ASSERT_TRUE(waitFor([&] { return screen->calls.size() > heard + 1; }));
        // Drops the recorded requests, so a submission that follows a fetch finds only its own in
        // the server.
        server.reset();
    }
    // Waits as fetch does but leaves the server as it is, so the test can still read the request
    // that was sent.
    void submit(ScriptedResponse answer, std::optional<std::string> token = "token-1") {
        server.respond("POST", kBudgetPath, std::move(answer));
        const auto heard = screen->calls.size();
        service()->submit(token);
        ASSERT_TRUE(waitFor([&] { return screen->calls.size() > heard + 1; }));
    }
    // Empty before the first call, since back() on an empty vector is undefined.
    std::string lastCall() const { return screen->calls.empty() ? "" : screen->calls.back(); }

    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
};

TEST_F(BudgetServiceTest, NothingIsHeldBeforeAFetch) {
    // The mark comes before getCount, so this also shows that reading the count logs no event.
    const auto mark = eventMark();
    EXPECT_EQ(service()->getCount(), 0);
    EXPECT_TRUE(events(mark).empty());
}

// What a fetch answer leaves in the service, starting from a questionnaire of two lines fetched
// before.
struct FetchCase {
    const char* name;
    ScriptedResponse answer;
    const char* outcome;
    // Lines held after the answer; 2 means the earlier questionnaire was kept.
    std::int64_t count;
    std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FetchCase. Without it a failure would print the case as raw bytes.
void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one the fixture already has.
class BudgetFetchTest : public BudgetServiceTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(BudgetFetchTest, AnswerDecidesOutcome) {
    fetch(ScriptedResponse::json(200, questionnaire(2).dump()));
    ASSERT_EQ(service()->getCount(), 2);
    // Taken after the first fetch, so that fetch's own events stay out of the comparison.
    const auto mark = eventMark();

    fetch(GetParam().answer);
    // Entries 0 and 1 belong to the preparing fetch, 2 and 3 to the one under test.
    EXPECT_EQ(screen->calls.size(), 4u);
    EXPECT_EQ(screen->calls[2], "alert Loading...");
    EXPECT_EQ(lastCall(), GetParam().outcome);
    EXPECT_EQ(service()->getCount(), GetParam().count);
    EXPECT_EQ(events(mark), GetParam().events);
}

// save_budget appears exactly where the body decoded. A single line sent with status 500 replaces
// the two held, giving a count of 1, while the 401 error object logs fetch_budget alone and leaves
// 2. The name field becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, BudgetFetchTest,
    ::testing::Values(
        FetchCase{"Questions",
                  ScriptedResponse::json(200, questionnaire(3).dump()),
                  "fetched",
                  3,
                  {"fetch_budget", "save_budget"}},
        FetchCase{"EmptyQuestions",
                  ScriptedResponse::json(200, R"({"questions": []})"),
                  "fetched",
                  0,
                  {"fetch_budget", "save_budget"}},
        // The status is not read: a body that decodes is the questionnaire.
        FetchCase{"StatusIgnored",
                  ScriptedResponse::json(500, questionnaire(1).dump()),
                  "fetched",
                  1,
                  {"fetch_budget", "save_budget"}},
        // What does not decode leaves the questionnaire fetched before.
        FetchCase{"ErrorObject",
                  ScriptedResponse::json(401, R"({"message": "Unauthorized"})"),
                  "fetch failed",
                  2,
                  {"fetch_budget"}},
        FetchCase{"FractionalValue",
                  ScriptedResponse::json(200, R"({"questions": [{"name": "Rent", "value": 12.5}]})"),
                  "fetch failed",
                  2,
                  {"fetch_budget"}},
        FetchCase{"NotJSON",
                  ScriptedResponse(200, {{"Content-Type", "text/html"}}, "<html>down</html>"),
                  "fetch failed",
                  2,
                  {"fetch_budget"}},
        // No answer at all is the backend out of reach (a screen says so), and the alert can come down.
        FetchCase{"NoAnswer", ScriptedResponse::closeWithoutAnswer(), "unreachable", 2, {"fetch_budget"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BudgetServiceTest, FetchWithoutTokenFailsWithoutARequest) {
    fetch(ScriptedResponse::json(200, questionnaire(1).dump()), std::nullopt);
    // The alert is raised even without a token, so the helper's wait for two entries still ends.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"alert Loading...", "fetch failed"}));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BudgetServiceTest, FetchSendsTheTokenAsItIs) {
    // The fetch helper is not used here because its reset would drop the request whose header is
    // checked.
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(1).dump()));
    service()->fetchBudget("token-1");
    ASSERT_TRUE(waitFor([&] { return lastCall() == "fetched"; }));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "token-1");
}

TEST_F(BudgetServiceTest, TwoFetchesAreTwoRequestsWithTwoAnswers) {
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(1).dump()));
    const auto mark = eventMark();
    service()->fetchBudget("token-1");
    service()->fetchBudget("token-1");
    // Two alerts and two outcomes; the helper would return after the first pair.
    ASSERT_TRUE(waitFor([&] { return screen->calls.size() == 4; }));
    EXPECT_EQ(screen->calls,
              (std::vector<std::string>{"alert Loading...", "alert Loading...", "fetched", "fetched"}));
    EXPECT_EQ(events(mark),
              (std::vector<std::string>{"fetch_budget", "fetch_budget", "save_budget", "save_budget"}));
}

TEST_F(BudgetServiceTest, SetQuestionChangesOnlyThatAmountAndCopiesStayApart) {
    fetch(ScriptedResponse::json(200, questionnaire(3).dump()));
    const auto mark = eventMark();
    auto copy = service()->getQuestion(2);
    copy.value = 7;
    EXPECT_FALSE(service()->getQuestion(2).value) << "a copy is not the service's question";

    service()->setQuestion(2, 450);
    const auto question = service()->getQuestion(2);
    EXPECT_EQ(question.value, 450);
    EXPECT_EQ(question.name, "Line 3");
    EXPECT_EQ(question.describe, "About <b>line 3</b>.");
    EXPECT_EQ(question.id, "q3");
    EXPECT_EQ(service()->getQuestion(0).value, 250);
    // Each getQuestion logs an event, the ones inside the expectations too: two reads, the set,
    // then two more reads. Adding a read above changes this list.
    EXPECT_EQ(events(mark),
              (std::vector<std::string>{"get_budget_question", "get_budget_question", "set_budget_question",
                                        "get_budget_question", "get_budget_question"}));
}

// A submission answered 200 empties the questionnaire; any other outcome keeps the amounts entered
// for another try.
struct SubmitCase {
    const char* name;
    ScriptedResponse answer;
    const char* outcome;
    std::int64_t countAfter;
    // Whether submit_budget is logged. It follows an answer of any status, so a refused submission
    // logs it and an unanswered one does not.
    bool logged;
};

void PrintTo(const SubmitCase& c, std::ostream* os) {
    *os << c.name;
}

class BudgetSubmitTest : public BudgetServiceTest, public ::testing::WithParamInterface<SubmitCase> {};

TEST_P(BudgetSubmitTest, OnlyAnAcceptedSubmissionClearsTheAmounts) {
    fetch(ScriptedResponse::json(200, questionnaire(2).dump()));
    service()->setQuestion(1, 90);
    const auto mark = eventMark();

    submit(GetParam().answer);
    EXPECT_EQ(screen->calls[screen->calls.size() - 2], "alert Submitting...");
    EXPECT_EQ(lastCall(), GetParam().outcome);
    EXPECT_EQ(service()->getCount(), GetParam().countAfter);
    // After an accepted submission the questionnaire is empty and there is no question 1 to read.
    if (GetParam().countAfter > 0) {
        EXPECT_EQ(service()->getQuestion(1).value, 90);
    }
    // Looks at the first event rather than at whether there are any, because the getQuestion above
    // logs one too: without an answer the list starts with get_budget_question.
    EXPECT_EQ(events(mark).size() > 0 && events(mark)[0] == "submit_budget", GetParam().logged);

    const auto requests = server.requests();
    // Only the POST is left, as the fetch helper cleared its own GET.
    ASSERT_EQ(requests.size(), 1u);
    const auto body = json::parse(requests[0].body);
    EXPECT_EQ(
        body["questions"][1],
        (json{{"name", "Line 2"}, {"description", "About <b>line 2</b>."}, {"value", 90}, {"id", "q2"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BudgetSubmitTest,
    ::testing::Values(
        SubmitCase{"Accepted", ScriptedResponse::json(200, "{}"), "submitted", 0, true},
        SubmitCase{"Created", ScriptedResponse::json(201, "{}"), "submission failed", 2, true},
        SubmitCase{"ServerError", ScriptedResponse::json(500, "oops"), "submission failed", 2, true},
        SubmitCase{"NoAnswer", ScriptedResponse::closeWithoutAnswer(), "submission failed", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BudgetServiceTest, SubmitWithoutTokenFailsAndKeepsTheAmounts) {
    fetch(ScriptedResponse::json(200, questionnaire(1).dump()));
    service()->setQuestion(0, 12);
    // The scripted 200 would count as accepted if it were asked for, so the failure comes from the
    // missing token.
    submit(ScriptedResponse::json(200, "{}"), std::nullopt);
    EXPECT_EQ(lastCall(), "submission failed");
    EXPECT_EQ(service()->getQuestion(0).value, 12);
    EXPECT_EQ(server.requestCount(), 0u) << "nothing was sent";
}

TEST_F(BudgetServiceTest, TheScreenRegisteredLastHearsEverything) {
    auto second = std::make_shared<RecordingScreen>();
    service()->registerAlert(second);
    service()->registerDelegate(second);
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(1).dump()));
    service()->fetchBudget("token-1");
    // Waits on the second screen directly; the fetch helper counts the first screen's entries,
    // which must stay at none.
    ASSERT_TRUE(waitFor([&] { return second->calls.size() == 2; }));
    EXPECT_TRUE(screen->calls.empty());
}

// The next user must not see or send the amounts of the one who signed out.
TEST_F(BudgetServiceTest, SignOutDropsTheQuestionnaireAndAnswersStartedBefore) {
    fetch(ScriptedResponse::json(200, questionnaire(2).dump()));
    service()->setQuestion(0, 999);

    // signOut revokes the token through this transport, so the call needs a scripted answer.
    transport->on("RevokeToken", [](const json&) { return userpooltest::FakeTransport::ok(); });
    UserHomeServiceImpl::sharedInstance()->signOut();
    EXPECT_EQ(service()->getCount(), 0);

    // A fetch that was on its way for the previous user stores nothing.
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(2).dump()).heldAt("budget"));
    service()->fetchBudget("token-1");
    // Posts the sign-out notification directly while the answer is still held, so the fetch starts
    // before the sign-out and is answered after it.
    foundation::NotificationCenter::defaultCenter()->post(UserHomeServiceImpl::kSignedOutNotification);
    server.release("budget");
    // Two entries from the first fetch and two from the held one.
    ASSERT_TRUE(waitFor([&] { return screen->calls.size() == 4; }));
    // The answer is a good questionnaire with status 200, yet it is reported as a failure, so the
    // screen still hears an outcome for its alert.
    EXPECT_EQ(lastCall(), "fetch failed");
    EXPECT_EQ(service()->getCount(), 0);
}

}  // namespace
