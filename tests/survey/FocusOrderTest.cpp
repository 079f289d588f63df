// The keyboard's stops on the real survey screens, in the order Tab visits them: top to bottom,
// then left to right (the rating buttons), each question's choices before its confirming button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SurveyAppFixture.h"
#include "survey/Question0ViewController.h"
#include "survey/SurveyStoryboard.h"
#include "support/FocusOrder.h"

namespace {

using namespace surveytest;
using Names = std::vector<std::string>;

// Launches the onboarding survey once, then pushes each question scene onto the same navigation
// stack and compares the stops that focusOrder() reports with a written list. A screen's stops are
// read once it has appeared. Keyboard focus is reached through a static call and not through the
// fixture, so TearDown clears it before the base class takes the application down.
class FocusOrderTest : public SurveyAppTest {
  protected:
    void TearDown() override {
        uikit::UIFocus::clear();
        SurveyAppTest::TearDown();
    }
};

TEST_F(FocusOrderTest, EachQuestionScreenInReadingOrder) {
    const Names stress = {"Extremely stressed", "Very stressed", "Somewhat stressed", "Not so stressed",
                          "Not at all stressed"};
    // Takes the names by value, so `stress` stays as it is and serves two rows: with(stress,
    // {"Close"}, {"Done"}) gives Close, the five choices, then Done.
    auto with = [](Names names, std::initializer_list<std::string> before, std::initializer_list<std::string> after) {
        names.insert(names.begin(), before);
        names.insert(names.end(), after);
        return names;
    };
    const struct {
        std::string scene;
        Names order;
    } screens[] = {
        {SurveyStoryboard::questionScene(1), {"[slider]", "Next"}},
        {SurveyStoryboard::questionScene(2),
         {"Mortgage", "Credit card debt", "Student loan", "Auto loan", "Payday loan", "Other", "Next"}},
        {SurveyStoryboard::questionScene(3), {"[slider]", "Next"}},
        {SurveyStoryboard::questionScene(4),
         {"Excellent - 740+", "Good - 680 - 740", "Fair - 620 - 679", "Poor - 550 - 619", "Bad - 549 & below",
          "I'm not sure", "Done"}},
        {SurveyStoryboard::questionScene(5), {"[rating1]", "[rating2]", "[rating3]", "[rating4]", "[rating5]", "Next"}},
        {SurveyStoryboard::questionScene(6), with(stress, {}, {"Done"})},
        // The monthly check-in's stress question can be closed.
        {SurveyStoryboard::kCheckInScene, with(stress, {"Close"}, {"Done"})},
    };
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(), Config::SURVEY_Q4(),
                      Config::SURVEY_Q5(), Config::SURVEY_Q6()});
    ASSERT_TRUE(waitFor<Question0ViewController>());
    EXPECT_EQ(testsupport::focusOrder(), (Names{"Close", "Get Started"})) << "the survey's start";
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.scene);
        auto shown = uikit::UIStoryboard::named("Main")->instantiateViewController(screen.scene);
        // The screens pile up, each over the one before, so a matching list also shows that the
        // controls of covered screens add no stops.
        stack()->pushViewController(shown, false);
        // The push alone does not prove that the screen is up; reading the order earlier could
        // catch the stack between two screens.
        ASSERT_TRUE(settle([&] {
            return shown->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
        }));
        EXPECT_EQ(testsupport::focusOrder(), screen.order);
    }
}

}  // namespace
