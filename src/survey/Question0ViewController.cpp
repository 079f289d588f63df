/*
 * Builds the survey's intro screen and decides where a run begins. viewWillAppear() seeds the
 * record, and the first viewDidAppear() then looks for answers already in it and, if a listed
 * question is left, stacks the question screens above the intro. Otherwise the person starts from
 * the button, which takes the same completion check as the questions, or leaves by Close, which
 * skips the survey.
 */
#include "survey/Question0ViewController.h"

#include <vector>

#include "core/Constants.h"
#include "shell/ScreenControls.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "survey/QuestionLayout.h"
#include "survey/SurveyStoryboard.h"

namespace {

constexpr const char* kSkippedEvent = "survey_skipped";

}  // namespace

void Question0ViewController::loadView() {
    AbstractQuestionViewController::loadView();
    auto root = view();
    auto self = sharedAs<Question0ViewController>();
    closeButton_ = ScreenControls::addSystemButton(*root, {291, 24, 68, 32}, "Close", self,
                                                   &Question0ViewController::closeButtonPressed);
    QuestionLayout::addQuestionLabel(*root, "A few quick questions");
    auto text = uikit::UILabel::make({QuestionLayout::kMargin, 200, QuestionLayout::kWidth, 120});
    text->setNumberOfLines(0);
    text->setText("Tell us a little about your finances so your Financial Assistant can help you "
                  "from the first conversation. It takes about a minute.");
    root->addSubview(text);
    startButton_ = ScreenControls::addSystemButton(*root, QuestionLayout::kConfirmFrame, "Get Started", self,
                                                   &Question0ViewController::startButtonPressed);
}

void Question0ViewController::viewWillAppear(bool animated) {
    AbstractQuestionViewController::viewWillAppear(animated);
    seedSurveyRecord(username_, surveyResults_);
}

void Question0ViewController::viewDidAppear(bool animated) {
    AbstractQuestionViewController::viewDidAppear(animated);
    // The intro appears again when the person goes back to it. Without this flag the question
    // screens would be pushed again each time, and the intro could not be reached.
    if (resumeChecked_) return;
    resumeChecked_ = true;
    resumeRun();
}

void Question0ViewController::resumeRun() {
    const auto record = surveyService() ? surveyService()->getSurveyResults() : nullptr;
    auto navigation = navigationController();
    auto board = storyboard();
    // Screens are pushed only while the intro is on top, since they would otherwise land above
    // some other screen.
    if (!record || !navigation || !board || navigation->topViewController().get() != this) return;
    std::vector<int> answered;
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (listsQuestion(n) && record->answer(n)) answered.push_back(n);
    }
    if (answered.empty()) return;
    // The search starts after the highest answered question, so an unanswered one before it is not
    // revisited. With 1 and 2 answered and 3 not listed, next moves from 3 to 4, and 1, 2 and 4
    // are pushed.
    int next = answered.back() + 1;
    while (next <= SurveyResults::kQuestionCount && !listsQuestion(next)) ++next;
    if (next > SurveyResults::kQuestionCount) return;
    answered.push_back(next);
    for (int n : answered)
        navigation->pushViewController(board->instantiateViewController(SurveyStoryboard::questionScene(n)), false);
}

std::string Question0ViewController::getSegueIdentifier() {
    // The intro counts as question 0, so this asks for the first question of the survey.
    return mobileStateService()->getNextQuestion(0);
}

void Question0ViewController::startButtonPressed(uikit::ModelObject* /*sender*/) {
    // A survey that lists no question has nothing to start: it ends here, as after its last question.
    checkSurveyCompletion(getSegueIdentifier());
}

bool Question0ViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(closeButton());
}

void Question0ViewController::closeButtonPressed(uikit::ModelObject* /*sender*/) {
    // A press that beginSubmission() refuses ends here, before the event is logged or the skip is
    // made.
    if (!beginSubmission()) return;
    Constants::logEvent(kSkippedEvent);
    skipSurvey();
}
