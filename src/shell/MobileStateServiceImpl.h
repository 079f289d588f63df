#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/HDAPIDelegate.h"
#include "shell/MobileStateService.h"

// The process-wide mobile-state service.
//
// Only a usable answer is cached or routed on: an HTTP success whose body is a JSON object holding a
// "survey" object with a "type" text. Anything else (no connection, an error status, a body that is
// not such an object) is neither cached nor taken as "none": the destination is cleared and the
// delegate hears handleMobileStateError(), so a network failure never sends a new user past the
// onboarding survey. A cached state that cannot be read back is dropped and fetched again.
//
// The cache is one person's: it is stored with the user its token named ("mobilestateuser") and
// routes only that user. Anyone else, and a token that names no user, is asked for afresh.
class MobileStateServiceImpl : public MobileStateService,
                               public std::enable_shared_from_this<MobileStateServiceImpl> {
  public:
    static std::shared_ptr<MobileStateServiceImpl> sharedInstance();

    static constexpr const char* kMobileStateKey = "mobilestate";
    // The user whose state is cached under kMobileStateKey.
    static constexpr const char* kMobileStateUserKey = "mobilestateuser";
    static constexpr const char* kSurveyNavController = "SurveyNavController";
    static constexpr const char* kCheckInNavController = "CheckInNavController";
    static constexpr const char* kUserHomeNavController = "UserHomeNavController";
    // The fetch-state claim that asks for a fresh state.
    static constexpr const char* kFetchStateRefresh = "1";

    void registerDelegate(std::shared_ptr<MobileStateDelegate> delegate) override;
    void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) override;
    void fetchSurveyStatus(const std::string& token, const std::string& fetchState) override;
    void fetchMobileState(const std::optional<std::string>& token) override;
    std::string getNavigationController() override;
    void setNavigationController(const std::string& type) override;
    std::string getNextQuestion(int nextQuestionIndex) override;
    // The backend's answer to the request, as the client hands it over. Public so that an answer can
    // be handed in directly (tests, fuzzing).
    void handleAnswer(const std::optional<foundation::Data>& data,
                      const std::optional<foundation::HTTPURLResponse>& response,
                      const std::optional<foundation::Error>& error,
                      const std::optional<std::string>& user = std::nullopt);
    // The user an identity token names; nothing when it cannot be read or names none.
    static std::optional<std::string> tokenUser(const std::string& token);
    // Whether survey answers kept on this device for a user, which the backend has not taken yet,
    // answer every one of the questions the survey asks (their numbers, 1 to 6). Such a person is
    // not asked that survey again: they go home, which sends the kept answers. Set once by the
    // survey, which keeps them; none set: nobody has any.
    using AnswersWaiting = std::function<bool(const std::string& user, const std::vector<int>& questions)>;
    void setAnswersWaiting(AnswersWaiting answersWaiting);
    // The one question the monthly check-in asks, whatever its state lists: the stress question.
    static constexpr int kCheckInQuestion = 6;

  private:
    MobileStateServiceImpl() = default;

    // Sign-out drops the cached state of the person who left.
    void observeSignOut();
    void dropCache();

    // The cached state's survey type; nothing when no usable state is cached.
    static std::optional<std::string> cachedSurveyType();
    // The cached answer; nothing when none is stored or it cannot be read back.
    static std::optional<nlohmann::json> cachedState();
    // The numbers of the survey's questions (1 to 6) whose ids the state's "questionIds" lists, in
    // ascending order: the onboarding survey asks these and passes over the others.
    static std::vector<int> listedQuestions(const nlohmann::json& state);
    // Routes `user` home rather than to a survey while their answers wait to be sent.
    void skipSurveyWhileAnswersWait(const std::optional<std::string>& user, const nlohmann::json& state);
    void notifyDelegate();
    void notifyFailure();
    std::shared_ptr<MobileStateDelegate> currentDelegate() const;

    mutable std::mutex mutex_;
    std::optional<std::string> navControllerName_;
    std::shared_ptr<MobileStateDelegate> delegate_;
    std::shared_ptr<HDAPIDelegate> apiDelegate_;
    AnswersWaiting answersWaiting_;
};
