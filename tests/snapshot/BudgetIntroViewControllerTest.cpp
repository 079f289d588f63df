/*
 * Drives the budget intro screen against a scripted server and checks the texts, buttons, toast
 * and events it ends up with. One table-driven test covers the settled states, from a
 * questionnaire already held to a connection closed without an answer; the others cover loading,
 * retrying and closing. Apart from the loading test, they open the screen through openIntro, which
 * waits for a visible title, so the checks read a settled screen. Event checks take a mark first,
 * which keeps earlier events out of the comparison.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/Unreachable.h"
#include "snapshot/BudgetScreensFixture.h"

namespace {

using namespace snapshottest;
using Intro = BudgetIntroViewController;

// What the intro screen shows once the questionnaire is settled, by what the service held and what
// the backend answered.
struct IntroCase {
    const char* name;
    int heldQuestions;  // questions in the service before the screen appears
    // When empty, nothing is scripted and the test expects the server to see no request at all.
    std::optional<ScriptedResponse> answer;
    const char* title;
    const char* subtitle;
    bool startShown;
    bool retry;
    // Independent of retry: a 401 answer gives both, while a closed connection gives a retry with
    // its message in the subtitle and no toast.
    bool toast;
    std::vector<std::string> events;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const IntroCase& c, std::ostream* os) {
    *os << c.name;
}

class BudgetIntroStateTest : public BudgetScreensTest, public ::testing::WithParamInterface<IntroCase> {};

TEST_P(BudgetIntroStateTest, ShowsTheStateTheLoadEndsIn) {
    const auto& c = GetParam();
    // The service must hold the questions before the screen is pushed, because the expected
    // absence of a request depends on them being there when it appears.
    if (c.heldQuestions > 0) {
        const std::string body = questionnaire(c.heldQuestions).dump();
        service()->registerBudget(*Budget::decode(foundation::Data(body.begin(), body.end())));
    }
    // Taken after the registration above, so the list compared below starts with what opening the
    // screen records.
    const auto mark = eventMark();
    auto intro = openIntro(c.answer);
    ASSERT_TRUE(intro);

    EXPECT_EQ(intro->introTitle()->text(), c.title);
    EXPECT_EQ(intro->introSubtitle()->text(), c.subtitle);
    EXPECT_FALSE(intro->closeButton()->isHidden());
    EXPECT_EQ(intro->startButton()->isHidden(), !c.startShown);
    // retryFetch() is an optional, and an empty optional does not equal false, so cases without a
    // retry still need the flag to be set.
    EXPECT_EQ(intro->retryFetch(), c.retry);
    EXPECT_EQ(intro->startButton()->title(), c.retry ? "Try again" : "Start");
    EXPECT_EQ(events(mark), c.events);
    // A connection closed without an answer still counts as one request.
    EXPECT_EQ(server.requestCount(), c.answer ? 1u : 0u);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(navigation->isToolbarHidden());

    auto toast = toastOn(intro);
    ASSERT_EQ(toast != nullptr, c.toast);
    if (toast) {
        EXPECT_EQ(toast->text(), Intro::kFailureMessage);
        EXPECT_EQ(toast->duration(), 1.0);
        // Advancing the queue by exactly the toast's duration of 1.0 must be enough to take it
        // down.
        queue().advance(1.0);
        EXPECT_FALSE(toast->isShowing());
    }
}

// The name fetch_budget is expected twice although these cases make a single request, so the pair
// does not mean a second load. The same holds for kFailed.
const std::vector<std::string> kLoaded{"fetch_budget", "fetch_budget", "save_budget",
                                       "budget_fetch_successful"};
const std::vector<std::string> kFailed{"fetch_budget", "fetch_budget", "budget_fetch_failed"};

// An empty question list counts as a successful load: "Complete" expects the same events as
// "Ready" and differs in its texts and hidden start button. The case names become test name
// suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    States, BudgetIntroStateTest,
    ::testing::Values(IntroCase{"AlreadyHeld",
                                2,
                                std::nullopt,
                                Intro::kIntroTitle,
                                Intro::kIntroSubtitle,
                                true,
                                false,
                                false,
                                {}},
                      IntroCase{"Ready", 0, ScriptedResponse::json(200, questionnaire(2).dump()),
                                Intro::kIntroTitle, Intro::kIntroSubtitle, true, false, false, kLoaded},
                      IntroCase{"Complete", 0, ScriptedResponse::json(200, R"({"questions": []})"),
                                Intro::kCompletionTitle, Intro::kCompletionSubtitle, false, false, false,
                                kLoaded},
                      IntroCase{"RefusedIsRetry", 0,
                                ScriptedResponse::json(401, R"({"message": "Unauthorized"})"),
                                Intro::kIntroTitle, Intro::kIntroSubtitle, true, true, true, kFailed},
                      // The outage is said where the invitation was, and stays until the next try.
                      IntroCase{"NoAnswerIsRetry", 0, ScriptedResponse::closeWithoutAnswer(),
                                Intro::kIntroTitle, kServiceUnreachableMessage, true, true, false, kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BudgetScreensTest, LoadingShowsOnlyTheProgressAlert) {
    // The answer is held for the rest of the test: the screen is seen while it loads.
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(1).dump()).heldAt("budget"));
    // Pushes the screen directly because openIntro would wait for a visible title with nothing
    // presented, which cannot happen while the answer is held.
    home->performSegue("BudgetSegue", nullptr);
    std::shared_ptr<Intro> intro;
    ASSERT_TRUE(settle([&] {
        intro = top<Intro>();
        return intro && intro->presentedViewController();
    }));
    EXPECT_EQ(alertMessage(intro), "Loading...");
    for (auto view : {std::shared_ptr<uikit::UIView>(intro->closeButton()),
                      std::shared_ptr<uikit::UIView>(intro->introTitle()),
                      std::shared_ptr<uikit::UIView>(intro->startButton())})
        EXPECT_TRUE(view->isHidden());
    // The alert can be up before the request has arrived, so this wait comes before requests()[0]
    // is read.
    EXPECT_EQ(server.waitForRequests(1, 60.0), true);
    EXPECT_EQ(server.requests()[0].header("Authorization"), idToken);
}

// After a failed load, start loads again; when that load brings questions the editor opens by
// itself, and later visits start it without loading.
TEST_F(BudgetScreensTest, RetryThatLoadsOpensTheEditorByItself) {
    auto intro = openIntro(ScriptedResponse::closeWithoutAnswer());
    ASSERT_TRUE(intro && intro->retryFetch().value_or(false));
    // Clears the scripted failure and the request count, so the last check of this test expects 1
    // rather than 2.
    server.reset();
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, questionnaire(2).dump()));
    const auto mark = eventMark();

    uikit::UserInput::tap(intro->startButton());
    ASSERT_TRUE(editorShown());
    // One tap accounts for the whole list: the four events of a successful load, then the two of
    // the editor opening.
    EXPECT_EQ(events(mark),
              (std::vector<std::string>{"fetch_budget", "fetch_budget", "save_budget",
                                        "budget_fetch_successful", "budget_started", "get_budget_question"}));
    EXPECT_EQ(intro->retryFetch(), false);

    uikit::UserInput::tap(top<BudgetCheckupViewController>()->backButton());
    ASSERT_TRUE(settle([&] { return resting(top<Intro>()); }));
    EXPECT_EQ(intro->introSubtitle()->text(), Intro::kIntroSubtitle);
    EXPECT_EQ(intro->startButton()->title(), "Start");
    uikit::UserInput::tap(intro->startButton());
    ASSERT_TRUE(editorShown());
    EXPECT_EQ(server.requestCount(), 1u) << "the questionnaire was held: no second load";
}

TEST_F(BudgetScreensTest, RetryThatFindsNothingLeftShowsCompletion) {
    auto intro = openIntro(ScriptedResponse::closeWithoutAnswer());
    ASSERT_TRUE(intro);
    server.reset();
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, R"({"questions": []})"));
    uikit::UserInput::tap(intro->startButton());
    // The intro screen is on top before and after the tap, so resting alone could hold too early;
    // the new title shows that the retry has finished.
    ASSERT_TRUE(
        settle([&] { return intro->introTitle()->text() == Intro::kCompletionTitle && resting(intro); }));
    EXPECT_TRUE(intro->startButton()->isHidden());
    // With no questions left, the same intro instance stays on top and no editor is pushed.
    EXPECT_EQ(top<Intro>(), intro);
}

TEST_F(BudgetScreensTest, CloseReturnsToTheRootWithItsBar) {
    auto intro = openIntro(ScriptedResponse::json(200, questionnaire(1).dump()));
    ASSERT_TRUE(intro);
    const auto mark = eventMark();
    uikit::UserInput::tap(intro->closeButton());
    ASSERT_TRUE(settle(
        [&] { return resting(navigation->topViewController()) && navigation->topViewController() == home; }));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(events(mark), std::vector<std::string>{"budget_closed"});
}

}  // namespace
