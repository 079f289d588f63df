/*
 * Makes the stress question a screen that can be closed. Each appearance readies the service and
 * the record before the inherited steps read from them. Done keeps its inherited path, while Close
 * stores the question as skipped and submits at once.
 */
#include "survey/Question6MonthlyViewController.h"

#include "core/Constants.h"
#include "shell/ScreenControls.h"

namespace {

constexpr const char* kQuestionSkippedEvent = "question_6_skipped";
constexpr const char* kSurveySkippedEvent = "survey_skipped";

}  // namespace

void Question6MonthlyViewController::loadView() {
    Question6ViewController::loadView();
    closeButton_ = ScreenControls::addSystemButton(*view(), {291, 24, 68, 32}, "Close",
                                                   sharedAs<Question6MonthlyViewController>(),
                                                   &Question6MonthlyViewController::closeButtonPressed);
}

void Question6MonthlyViewController::viewWillAppear(bool animated) {
    // The record must be in place before the inherited appearance restores the answer from it.
    initService();
    seedSurveyRecord(username_, surveyResults_);
    Question6ViewController::viewWillAppear(animated);
}

bool Question6MonthlyViewController::accessibilityPerformEscape() {
    return ScreenControls::pressForEscape(closeButton());
}

void Question6MonthlyViewController::closeButtonPressed(uikit::ModelObject* /*sender*/) {
    // A refusal ends the press before anything is logged or stored.
    if (!beginSubmission()) return;
    Constants::logEvent(kQuestionSkippedEvent);
    // Has to precede submit, which sends the non-empty answers of the held record: stored later,
    // "SKIPPED" would not be among them.
    storeAnswer(kSkippedAnswer);
    Constants::logEvent(kSurveySkippedEvent);
    if (auto token = submissionToken()) surveyService()->submit(*token);
}
