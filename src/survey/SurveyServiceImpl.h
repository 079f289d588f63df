#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/URLSession.h"
#include "survey/KeptSurveyAnswers.h"
#include "survey/SurveyService.h"

// The one survey service of the process. It hears the identity services' sign-out notification and
// then forgets the held record, so nothing of one user reaches the next one to sign in on the
// device. Answers that did not reach the backend wait in KeptSurveyAnswers, each person's for their
// own token: every submission's outcome updates only the answers it sent there.
class SurveyServiceImpl : public SurveyService, public std::enable_shared_from_this<SurveyServiceImpl> {
  public:
    static constexpr const char* kSurveyResultsKey = KeptSurveyAnswers::kKey;
    static constexpr const char* kMobileStateKey = "mobilestate";
    static constexpr const char* kSkippedAnswer = "SKIPPED";

    // Created on first use, from any thread; lives for the process.
    static std::shared_ptr<SurveyServiceImpl> sharedInstance();

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<SurveyDelegate> delegate) override;
    void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    void registerSurvey(std::shared_ptr<SurveyResults> surveyResults) override;
    void startSurvey(std::shared_ptr<SurveyResults> surveyResults) override;
    std::string getUserName() override;
    std::shared_ptr<SurveyResults> getSurveyResults() override;
    std::string getQuestion(const std::string& question) override;
    void setQuestion(const std::string& question, const std::string& answer) override;
    void skipped(const std::optional<std::string>& token) override;
    void submit(const std::optional<std::string>& token) override;
    std::shared_ptr<SurveyResults> keptSurveyResults(const std::string& username) override;
    bool resendKeptAnswers(const std::string& username, const std::optional<std::string>& token,
                           std::function<void(bool accepted)> done) override;

  private:
    SurveyServiceImpl() = default;

    void observeSignOut();
    void forgetUser();
    static std::vector<nlohmann::json> answersOf(const SurveyResults& record);
    // Sends `body` with `token` (the backend client reports a missing token as an answer without
    // data) and hands `outcome` whether the backend took it; status 200 also drops the cached
    // mobile state.
    void send(const std::optional<std::string>& token, std::vector<nlohmann::json> body,
              std::function<void(bool accepted)> outcome, bool reportStatus = false);
    void notifyDelegate(bool accepted);
    void reportFailureLater();
    std::shared_ptr<SurveyDelegate> currentDelegate() const;
    std::shared_ptr<AlertDelegate> currentAlert() const;

    // Touched on the main queue, and by the sign-out notification from whichever thread signs out.
    mutable std::mutex mutex_;
    std::shared_ptr<SurveyResults> surveyResults_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<SurveyDelegate> delegate_;
    std::shared_ptr<HDAPIDelegate> apiDelegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
};
