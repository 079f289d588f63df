#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "shell/MobileStateService.h"
#include "survey/SurveyDelegate.h"
#include "survey/SurveyResults.h"
#include "survey/SurveyService.h"

// The base of every survey screen. Each appearance binds the services and registers the screen with
// the survey service (the screen on top receives its alert requests and outcomes), dismisses the
// screen after an explicit sign-out, and puts the stored answer back into the controls. A swipe to
// the right goes back one screen. At the end of a question the screen moves on by the segue its
// question names, or submits the survey; either outcome of the submission leaves the survey for the
// home stack, keeping the answers under "surveyresults" for a re-send when it failed (and saying so).
//
// Each screen names its answer's key, the segue to the next question and how a stored answer shows.
class AbstractQuestionViewController : public uikit::UIViewController,
                                      public SurveyDelegate,
                                      public AlertDelegate {
  public:
    static constexpr const char* kSubmittingMessage = "Submitting...";
    static constexpr const char* kUserHomeNavController = "UserHomeNavController";
    static constexpr const char* kSkippedAnswer = "SKIPPED";
    // Said when the backend did not take the answers: they wait on this device and go out from home.
    static constexpr const char* kAnswersKeptMessage =
        "Quillmoret could not be reached. Your answers are saved on this device and will be sent "
        "when the connection is back.";
    // Said when a skip did not reach the backend: a skip keeps nothing to send later, so the survey
    // simply stays unskipped.
    static constexpr const char* kSkipNotSentMessage =
        "Quillmoret could not be reached, so the survey was not skipped.";
    static constexpr const char* kAnswersKeptDismissTitle = "OK";

    AbstractQuestionViewController() = default;

    std::shared_ptr<MobileStateService> mobileStateService() const { return mobileStateService_; }
    void setMobileStateService(std::shared_ptr<MobileStateService> service) { mobileStateService_ = std::move(service); }
    std::shared_ptr<SurveyService> surveyService() const { return surveyService_; }
    void setSurveyService(std::shared_ptr<SurveyService> service) { surveyService_ = std::move(service); }
    std::shared_ptr<UserHomeService> userHomeService() const { return userHomeService_; }
    void setUserHomeService(std::shared_ptr<UserHomeService> service) { userHomeService_ = std::move(service); }

    // Binds the process's services and registers this screen as the survey service's alert and
    // delegate (and the user-pool wrapper as its authentication delegate). Again on every call.
    virtual void initService();
    // Swipe target: back one screen in the navigation stack; nothing on its first screen.
    virtual void dismissFromGesture(uikit::UIGestureRecognizer& gesture);

    // The key of this screen's answer ("question0" … "question6"), also the stem of its events.
    virtual std::string getQuestionName() = 0;
    // The segue to the next question, "" when the survey ends with this screen.
    virtual std::string getSegueIdentifier() = 0;
    // Shows a stored non-empty answer ("SKIPPED" included) in the controls.
    virtual void handleExistingValue(const std::string& value) = 0;
    // Performs `segue`, or for "" ends the survey and submits it.
    virtual void checkSurveyCompletion(const std::string& segue);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // AlertDelegate: the untitled "Submitting..." progress alert.
    void showAlert() override;
    // SurveyDelegate: both leave for the home stack on a later main-queue turn.
    void handleSurveySubmission() override;
    void handleSurveySubmissionError() override;

  protected:
    // The swipe-back recogniser on the view (what viewDidLoad installs).
    void addSwipeBack();
    // Appearance, step by step, for screens that arrange them differently: bind and request the
    // sign-out dismissal; restore the stored answer when there is one.
    void bindServicesAndCheckSignOut();
    void restoreStoredAnswer();
    // A new run's record for the signed-in user, started on this screen's first appearance and only
    // rejoined on later ones (answers given since stay). The new run takes in the person's kept
    // answers to the questions the survey lists (a run left part-way goes on where it was left).
    // `username` and `record` are the screen's.
    void seedSurveyRecord(std::optional<std::string>& username, std::shared_ptr<SurveyResults>& record);
    // Whether the mobile state's survey lists question `n` (1 to 6).
    bool listsQuestion(int n);
    // The identity token, when the user-home service is bound.
    std::optional<std::string> identityToken();
    // "survey_submitted", then the held answers go to the backend. Nothing while a submission of
    // this screen is under way.
    void endSurvey();
    // One submission at a time: a Done, Close or skip while one is under way does nothing. True,
    // and marked, when none was; the outcome (or no token to send with) clears the mark.
    bool beginSubmission();
    bool submissionInFlight() const { return submissionInFlight_; }
    // The token to send with, clearing the mark when there is none to send.
    std::optional<std::string> submissionToken();
    // Reports the whole survey as skipped (after beginSubmission); its failure says that nothing
    // went out rather than that answers are kept.
    void skipSurvey();
    // Stores `answer` under this screen's question through the survey service.
    void storeAnswer(const std::string& answer);
    // Stores the chosen option, or "SKIPPED" without one, after logging `eventStem` followed by
    // "_submitted" or "_skipped".
    void storeChoice(const std::optional<std::string>& choice, const std::string& eventStem);

  private:
    void leaveForHome();
    // Says `message` (what became of the answers), then leaves for home once the person has read it.
    void tellThenLeave(const char* message);

    std::shared_ptr<MobileStateService> mobileStateService_;
    std::shared_ptr<SurveyService> surveyService_;
    std::shared_ptr<UserHomeService> userHomeService_;
    bool submissionInFlight_ = false;
    // The submission under way is a skip.
    bool skipInFlight_ = false;
};
