#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/HDAPIDelegate.h"
#include "identity/AWSCognitoDelegate.h"
#include "identity/AlertDelegate.h"
#include "survey/SurveyDelegate.h"
#include "survey/SurveyResults.h"

// Keeps the answers of the survey run in progress and sends them to the backend
// ("client/surveys/onboarding"). Used by the survey screens and the home screen, on the main queue.
//
// Every register… call keeps its object strongly in place of the one before. The outcome of a
// request goes to the delegate registered when it arrives.
class SurveyService {
  public:
    virtual ~SurveyService() = default;

    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<SurveyDelegate> delegate) = 0;
    // Kept only: requests always go through HDAPIHandler::sharedInstance().
    virtual void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) = 0;
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;

    // Holds `surveyResults` unless a record of the same user is already held, which then stays
    // with its answers (a screen appearing again within one run, a re-send of the same answers).
    virtual void registerSurvey(std::shared_ptr<SurveyResults> surveyResults) = 0;
    // A new survey run: holds `surveyResults` in place of any earlier record, so answers of an
    // earlier run are never sent again with this one.
    virtual void startSurvey(std::shared_ptr<SurveyResults> surveyResults) = 0;

    // The user pool's current user name from the registered authentication delegate; "" without one.
    virtual std::string getUserName() = 0;
    // The held record itself (not a copy); null while none is held.
    virtual std::shared_ptr<SurveyResults> getSurveyResults() = 0;
    // The held answer under a question key ("question1" … "question6"); "" when none is held. Any
    // other key prints "Catch All" and gives "".
    virtual std::string getQuestion(const std::string& question) = 0;
    // Stores `answer` under a question key in the held record, and keeps it for the record's person
    // as an answer given part-way (KeptSurveyAnswers) until the run ends; nothing without a record. Any other
    // key prints "Catch All" and stores nothing. "" is the answer of a question gone past with nothing
    // chosen: it is no text to send, but the question is answered (SurveyResults::answer).
    virtual void setQuestion(const std::string& question, const std::string& answer) = 0;

    // Reports every question the cached mobile state lists as "SKIPPED", and drops the answers the
    // run's person gave part-way (they are never sent). Without a usable cached survey (or a token)
    // nothing is sent and the delegate hears a failure.
    virtual void skipped(const std::optional<std::string>& token) = 0;
    // Sends the held record's non-empty answers, always with the alert's progress alert. The outcome
    // updates the kept answers: a success drops the answers it delivered and those given part-way,
    // a failure keeps the run as a finished survey to send again.
    // Without a record or a token nothing is sent and the delegate hears a failure.
    virtual void submit(const std::optional<std::string>& token) = 0;

    // The kept answers (KeptSurveyAnswers) a new run of `username`, the signed-in user, starts from:
    // those given part-way, over those of a finished survey waiting to be sent; null when none are
    // kept for them. Other people's kept answers are neither given nor sent here: they wait for
    // their own person's token.
    virtual std::shared_ptr<SurveyResults> keptSurveyResults(const std::string& username) = 0;
    // Sends the finished survey kept for `username` with `token`, behind the screens: no progress alert, the
    // held record untouched, and the outcome to `done` (true: the backend has them) instead of the
    // delegate, so that a survey on screen never takes it for its own. False when none wait.
    virtual bool resendKeptAnswers(const std::string& username, const std::optional<std::string>& token,
                                   std::function<void(bool accepted)> done) = 0;
};
