#include "survey/AbstractQuestionViewController.h"

#include <utility>

#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "shell/AppDelegate.h"
#include "shell/MobileStateServiceImpl.h"
#include "shell/RootViewController.h"
#include "survey/SurveyServiceImpl.h"
#include "survey/SurveyStoryboard.h"

namespace {

constexpr const char* kSubmittedEvent = "survey_submitted";
constexpr const char* kSuccessfulEvent = "survey_successful";
constexpr const char* kFailedEvent = "survey_failed";

}  // namespace

void AbstractQuestionViewController::initService() {
    mobileStateService_ = MobileStateServiceImpl::sharedInstance();
    surveyService_ = SurveyServiceImpl::sharedInstance();
    surveyService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
    surveyService_->registerAlert(sharedAs<AbstractQuestionViewController>());
    surveyService_->registerDelegate(sharedAs<AbstractQuestionViewController>());
    userHomeService_ = UserHomeServiceImpl::sharedInstance();
}

void AbstractQuestionViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    addSwipeBack();
}

void AbstractQuestionViewController::addSwipeBack() {
    std::weak_ptr<AbstractQuestionViewController> weakSelf = sharedAs<AbstractQuestionViewController>();
    view()->addGestureRecognizer(
        uikit::UISwipeGestureRecognizer::make(weakSelf, [weakSelf](uikit::UIGestureRecognizer& gesture) {
            if (auto self = weakSelf.lock()) self->dismissFromGesture(gesture);
        }));
}

void AbstractQuestionViewController::dismissFromGesture(uikit::UIGestureRecognizer& /*gesture*/) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void AbstractQuestionViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    bindServicesAndCheckSignOut();
    restoreStoredAnswer();
}

void AbstractQuestionViewController::bindServicesAndCheckSignOut() {
    initService();
    if (userHomeService_ && userHomeService_->didSignOut().value_or(false)) dismiss(true);
}

void AbstractQuestionViewController::restoreStoredAnswer() {
    const auto value = surveyService_->getQuestion(getQuestionName());
    if (!value.empty()) handleExistingValue(value);
}

void AbstractQuestionViewController::seedSurveyRecord(std::optional<std::string>& username,
                                                      std::shared_ptr<SurveyResults>& record) {
    const bool firstAppearance = record == nullptr;
    username = surveyService_->getUserName();
    record = SurveyResults::empty(*username);
    if (firstAppearance) {
        // Only the listed questions: a kept answer to another one is no part of this survey and
        // stays to be sent on its own.
        if (const auto kept = surveyService_->keptSurveyResults(*username)) {
            for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
                if (listsQuestion(n)) record->setAnswer(n, kept->answer(n));
            }
        }
        surveyService_->startSurvey(record);
    } else {
        surveyService_->registerSurvey(record);
    }
}

bool AbstractQuestionViewController::listsQuestion(int n) {
    // The first listed question from n on is n itself exactly when n is listed.
    return mobileStateService_ && mobileStateService_->getNextQuestion(n - 1) == SurveyStoryboard::questionSegue(n);
}

void AbstractQuestionViewController::storeAnswer(const std::string& answer) {
    surveyService_->setQuestion(getQuestionName(), answer);
}

void AbstractQuestionViewController::storeChoice(const std::optional<std::string>& choice,
                                                 const std::string& eventStem) {
    if (choice) {
        Constants::logEvent(eventStem + "_submitted");
        storeAnswer(*choice);
    } else {
        Constants::logEvent(eventStem + "_skipped");
        storeAnswer(kSkippedAnswer);
    }
}

void AbstractQuestionViewController::checkSurveyCompletion(const std::string& segue) {
    if (!segue.empty()) {
        performSegue(segue, this);
        return;
    }
    endSurvey();
}

void AbstractQuestionViewController::endSurvey() {
    if (!beginSubmission()) return;
    Constants::logEvent(kSubmittedEvent);
    // An empty token still goes to the service, which reports it as a failure: the answers are then
    // kept for a re-send instead of the screen waiting for an answer that never comes.
    if (auto token = submissionToken()) surveyService_->submit(*token);
}

bool AbstractQuestionViewController::beginSubmission() {
    if (submissionInFlight_) return false;
    submissionInFlight_ = true;
    return true;
}

std::optional<std::string> AbstractQuestionViewController::submissionToken() {
    auto token = identityToken();
    if (!token) submissionInFlight_ = skipInFlight_ = false;
    return token;
}

void AbstractQuestionViewController::skipSurvey() {
    skipInFlight_ = true;
    if (auto token = submissionToken()) surveyService_->skipped(*token);
}

std::optional<std::string> AbstractQuestionViewController::identityToken() {
    if (!userHomeService_) return std::nullopt;
    return userHomeService_->getIDToken();
}

void AbstractQuestionViewController::showAlert() {
    present(RootViewController::makeProgressAlert(kSubmittingMessage), true);
}

// The survey service has already kept or dropped the answers the submission sent.
void AbstractQuestionViewController::handleSurveySubmission() {
    dispatch::postToMain([self = sharedAs<AbstractQuestionViewController>()] {
        self->submissionInFlight_ = self->skipInFlight_ = false;
        Constants::logEvent(kSuccessfulEvent);
        self->leaveForHome();
    });
}

void AbstractQuestionViewController::handleSurveySubmissionError() {
    dispatch::postToMain([self = sharedAs<AbstractQuestionViewController>()] {
        const bool skip = std::exchange(self->skipInFlight_, false);
        self->submissionInFlight_ = false;
        Constants::logEvent(kFailedEvent);
        self->tellThenLeave(skip ? kSkipNotSentMessage : kAnswersKeptMessage);
    });
}

void AbstractQuestionViewController::tellThenLeave(const char* message) {
    std::weak_ptr<AbstractQuestionViewController> weakSelf = sharedAs<AbstractQuestionViewController>();
    auto tell = [weakSelf, message] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto alert = uikit::UIAlertController::make(std::nullopt, message);
        alert->addAction(uikit::UIAlertAction::make(kAnswersKeptDismissTitle, uikit::UIAlertAction::Style::cancel,
                                                    [weakSelf](uikit::UIAlertAction&) {
                                                        if (auto self = weakSelf.lock()) self->leaveForHome();
                                                    }));
        self->present(alert, true);
    };
    // The progress alert goes first.
    if (presentedViewController()) {
        dismiss(true, tell);
    } else {
        tell();
    }
}

void AbstractQuestionViewController::leaveForHome() {
    auto goHome = [] {
        auto app = AppDelegate::shared();
        auto root = app ? app->rootViewController() : nullptr;
        if (!root) return;
        // The one-shot "notification" flag makes the container keep the stack it shows; a finished
        // survey is no stack to keep, so after the flag is spent the switch is asked for again.
        const bool flagged = foundation::UserDefaults::standard()->boolValue(RootViewController::kNotificationFlagKey);
        root->showViewController(kUserHomeNavController);
        if (flagged) root->showViewController(kUserHomeNavController);
    };
    // The progress alert goes first; when none is up the switch follows all the same, so both
    // outcomes always lead home.
    if (presentedViewController()) {
        dismiss(true, goHome);
    } else {
        dispatch::postToMain(goHome);
    }
}
