// The Financial Snapshot reached as the person reaches it: from the signed-in app's budget tab
// through the editor to a submission, and back home.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BudgetAppFixture.h"
#include "platform/uikit/UserInput.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"
#include "snapshot/BudgetServiceImpl.h"

namespace {

using hometest::json;
using hometest::ScriptedResponse;
using uikit::UserInput;

// Loading and submitting share this path, so scripted answers and request counts tell them apart
// by method.
constexpr const char* kBudgetPath = "/v1/client/budget";

// Two budget lines, the first with an amount the backend already knows.
const json kQuestionnaire = {
    {"questions",
     {{{"name", "Income"}, {"description", "Your <b>monthly</b> pay"}, {"value", 3000}, {"id", "q1"}},
      {{"name", "Rent"}, {"description", "What you pay <strong>each month</strong>"}, {"id", "q2"}}}}};

using BudgetScenarioTest = snapshottest::BudgetAppTest;

TEST_F(BudgetScenarioTest, FromTheBudgetTabThroughEveryPageToASubmissionAndHome) {
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, kQuestionnaire.dump()));
    server.respond("POST", kBudgetPath, ScriptedResponse::json(200, "{}"));
    arriveHome();

    auto intro = budgetTab();
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->introTitle()->text(), BudgetIntroViewController::kIntroTitle);
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    // One amount per page, in question order: 3200 replaces the 3000 that came with q1, and 1100
    // fills q2, which came without a value.
    answerEveryPage(intro, {"3200", "1100"});

    ASSERT_TRUE(backHome());
    EXPECT_FALSE(stack()->isNavigationBarHidden());
    const auto bodies = submissions();
    // Stops the test here if nothing was sent, since the checks below index into the first body.
    ASSERT_EQ(bodies.size(), 1u);
    // The amount typed as text must go out as a JSON number.
    EXPECT_EQ(bodies[0]["questions"][0]["value"], 3200);
    // Comparing the whole object shows that name, description with its markup, and id go back
    // unchanged, with only the value added.
    EXPECT_EQ(bodies[0]["questions"][1], (json{{"name", "Rent"},
                                               {"description", "What you pay <strong>each month</strong>"},
                                               {"value", 1100},
                                               {"id", "q2"}}));
    EXPECT_EQ(BudgetServiceImpl::sharedInstance()->getCount(), 0) << "a submitted snapshot is done with";
}

// The backend refuses the submission: the person is told, lands home, and finds the amounts they
// entered waiting when they come back.
TEST_F(BudgetScenarioTest, AFailingBackendKeepsTheAmountsForTheNextVisit) {
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, kQuestionnaire.dump()));
    server.respond("POST", kBudgetPath, ScriptedResponse::json(503, R"({"message": "unavailable"})"));
    arriveHome();

    auto intro = budgetTab();
    ASSERT_TRUE(intro);
    answerEveryPage(intro, {"3200", "1100"});
    auto editor = top<BudgetCheckupViewController>();
    ASSERT_TRUE(editor);
    // The toast is looked up on the editor, so it has to be seen before the wait for home.
    ASSERT_TRUE(settle([&] { return toastText(editor) == BudgetCheckupViewController::kFailureMessage; }));
    ASSERT_TRUE(backHome());
    // A refused submission is sent once and not repeated on the way home.
    EXPECT_EQ(submissions().size(), 1u);

    intro = budgetTab();
    ASSERT_TRUE(intro);
    // Counts the loads of both visits together, so 1 means that the second visit asked for
    // nothing.
    EXPECT_EQ(backendRequests("GET", kBudgetPath).size(), 1u) << "the questionnaire was kept: no second load";
    UserInput::tap(intro->startButton());
    ASSERT_TRUE(settle([&] { return resting(top<BudgetCheckupViewController>()); }));
    editor = top<BudgetCheckupViewController>();
    // The first page shows the entered 3200, not the 3000 the backend sent, which proves that the
    // edit outlived the refusal.
    EXPECT_EQ(editor->valueField()->text(), "$3200");
    UserInput::tap(editor->nextButton());
    // Read straight after the tap with no wait, so the same editor has to show the next question
    // before the tap returns.
    EXPECT_EQ(editor->valueField()->text(), "$1100");
}

}  // namespace
