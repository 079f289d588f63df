#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "home/HomeFixture.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UserInput.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"
#include "snapshot/BudgetServiceImpl.h"
#include "snapshot/SnapshotStoryboard.h"

namespace {

using hometest::json;
using hometest::ScriptedResponse;
using uikit::UserInput;

constexpr const char* kBudgetPath = "/v1/client/budget";

// Two budget lines, the first with an amount the backend already knows.
const json kQuestionnaire = {
    {"questions",
     {{{"name", "Income"}, {"description", "Your <b>monthly</b> pay"}, {"value", 3000}, {"id", "q1"}},
      {{"name", "Rent"}, {"description", "What you pay <strong>each month</strong>"}, {"id", "q2"}}}}};

// The Financial Snapshot reached as the person reaches it: the signed-in app on its home screen,
// the budget tab, the intro, the editor page by page, the submission, and back home.
class BudgetScenarioTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        SnapshotStoryboard::registerScenes();
    }

    template <class T>
    std::shared_ptr<T> top() const {
        auto current = stack();
        return current ? std::dynamic_pointer_cast<T>(current->topViewController()) : nullptr;
    }
    static bool resting(const std::shared_ptr<uikit::UIViewController>& screen) {
        return screen && screen->appearanceState() == uikit::UIViewController::AppearanceState::appeared &&
               !screen->presentedViewController();
    }

    // Home's budget tab (tab 3), as the "budget" link word opens it, then the intro screen with its
    // texts.
    std::shared_ptr<BudgetIntroViewController> budgetTab() {
        auto link = foundation::URL::parse("goquillmoret://budget");
        EXPECT_TRUE(link && uikit::UIApplication::shared()->receiveURL(*link));
        std::shared_ptr<BudgetIntroViewController> intro;
        EXPECT_TRUE(settle([&] {
            intro = top<BudgetIntroViewController>();
            return resting(intro) && !intro->startButton()->isHidden();
        }));
        return intro;
    }

    // Start, then every page: clear what it shows, type `amounts[i]`, Next (Submit on the last).
    void answerEveryPage(const std::shared_ptr<BudgetIntroViewController>& intro,
                         const std::vector<std::string>& amounts) {
        UserInput::tap(intro->startButton());
        std::shared_ptr<BudgetCheckupViewController> editor;
        ASSERT_TRUE(settle([&] {
            editor = top<BudgetCheckupViewController>();
            return resting(editor);
        }));
        for (std::size_t page = 0; page < amounts.size(); ++page) {
            auto field = editor->valueField();
            UserInput::select(field, {0, field->attributedText().length()});
            UserInput::backspace(field);  // back to "$0"
            UserInput::type(field, amounts[page]);
            EXPECT_EQ(editor->pageLabel()->text(),
                      std::to_string(page + 1) + " of " + std::to_string(amounts.size()));
            UserInput::tap(editor->nextButton());
        }
    }

    // The toast has come and gone, and the stack is back at its root, the home screen.
    bool backHome() {
        return settle([&] {
            auto current = stack();
            return current && current->viewControllers().size() == 1 && homeShown();
        });
    }

    std::vector<json> submissions() const {
        std::vector<json> bodies;
        for (const auto& request : backendRequests("POST", kBudgetPath))
            bodies.push_back(json::parse(request.body));
        return bodies;
    }
};

TEST_F(BudgetScenarioTest, FromTheBudgetTabThroughEveryPageToASubmissionAndHome) {
    server.respond("GET", kBudgetPath, ScriptedResponse::json(200, kQuestionnaire.dump()));
    server.respond("POST", kBudgetPath, ScriptedResponse::json(200, "{}"));
    arriveHome();

    auto intro = budgetTab();
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->introTitle()->text(), BudgetIntroViewController::kIntroTitle);
    EXPECT_TRUE(stack()->isNavigationBarHidden());
    answerEveryPage(intro, {"3200", "1100"});

    ASSERT_TRUE(backHome());
    EXPECT_FALSE(stack()->isNavigationBarHidden());
    const auto bodies = submissions();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["questions"][0]["value"], 3200);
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
    ASSERT_TRUE(settle([&] {
        for (const auto& view : editor->view()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<uikit::Toast>(view))
                return toast->text() == BudgetCheckupViewController::kFailureMessage;
        }
        return false;
    }));
    ASSERT_TRUE(backHome());
    EXPECT_EQ(submissions().size(), 1u);

    intro = budgetTab();
    ASSERT_TRUE(intro);
    EXPECT_EQ(backendRequests("GET", kBudgetPath).size(), 1u) << "the questionnaire was kept: no second load";
    UserInput::tap(intro->startButton());
    ASSERT_TRUE(settle([&] { return resting(top<BudgetCheckupViewController>()); }));
    editor = top<BudgetCheckupViewController>();
    EXPECT_EQ(editor->valueField()->text(), "$3200");
    UserInput::tap(editor->nextButton());
    EXPECT_EQ(editor->valueField()->text(), "$1100");
}

}  // namespace
