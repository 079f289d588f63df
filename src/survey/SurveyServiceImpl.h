#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/URLSession.h"
#include "survey/SurveyService.h"

// The one survey service of the process. It hears the identity services' sign-out notification and
// then forgets the held record and the answers kept under "surveyresults", so nothing of one user
// reaches the next one to sign in on the device.
class SurveyServiceImpl : public SurveyService, public std::enable_shared_from_this<SurveyServiceImpl> {
  public:
    static constexpr const char* kSurveyResultsKey = "surveyresults";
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

  private:
    SurveyServiceImpl() = default;

    enum class Request { submit, skip };

    void observeSignOut();
    void forgetUser();
    // Sends `body` with `token`, or reports a failure on the next main-queue turn when there is no
    // token to send it with.
    void send(const std::optional<std::string>& token, std::vector<nlohmann::json> body, Request request);
    void handleAnswer(Request request, const std::optional<foundation::Data>& data,
                      const std::optional<foundation::HTTPURLResponse>& response);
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
