/*
 * Reuses the credit-score screen with a shorter list of options. Choosing and restoring are
 * inherited and work on the new buttons by tag, while Done ends the survey instead of looking up a
 * next question.
 */
#include "survey/Question6ViewController.h"

#include <array>

#include "survey/QuestionLayout.h"

namespace {

constexpr std::array<const char*, Question6ViewController::kStressOptionCount> kStressLevels{
    "Extremely stressed", "Very stressed", "Somewhat stressed", "Not so stressed", "Not at all stressed"};

}  // namespace

void Question6ViewController::loadView() {
    // Passes over Question4ViewController::loadView, which would put the credit-score label and
    // buttons into the same view.
    AbstractQuestionViewController::loadView();
    buildScene("How stressed do you feel about your finances?", {kStressLevels.begin(), kStressLevels.end()});
    if (auto done = doneButton()) done->layer()->setBorderWidth(1);
}

void Question6ViewController::viewDidLoad() {
    // Comes first because it sets the credit ranges as texts; the loop then replaces texts 1 to 5.
    // In the other order a tap would store a credit range.
    Question4ViewController::viewDidLoad();
    for (int k = 1; k <= kStressOptionCount; ++k) setAnswerText(k, kStressLevels[k - 1]);
    if (auto done = doneButton()) done->layer()->setBorderColor(kDoneBorderColor);
}

void Question6ViewController::resetButtons() {
    for (int k = 1; k <= kStressOptionCount; ++k) {
        if (auto radio = button(k)) QuestionLayout::showOption(*radio, kEmptyRadio, false);
    }
}

void Question6ViewController::doneButtonPressed(uikit::ModelObject* /*sender*/) {
    // The answers are on their way: Done does nothing until they have arrived or failed.
    if (submissionInFlight()) return;
    storeChoice(answer(), "question_6");
    endSurvey();
}
