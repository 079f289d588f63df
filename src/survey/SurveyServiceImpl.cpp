#include "survey/SurveyServiceImpl.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "core/Config.h"
#include "core/HDAPIHandler.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/MobileStateServiceImpl.h"

namespace {

constexpr const char* kCatchAll = "Catch All";
constexpr const char* kIdMember = "id";
constexpr const char* kValueMember = "entered_value";
constexpr const char* kSurveyMember = "survey";
constexpr const char* kQuestionIdsMember = "questionIds";
constexpr long kAccepted = 200;

const std::string& questionId(int n) {
    switch (n) {
        case 1: return Config::SURVEY_Q1();
        case 2: return Config::SURVEY_Q2();
        case 3: return Config::SURVEY_Q3();
        case 4: return Config::SURVEY_Q4();
        case 5: return Config::SURVEY_Q5();
        default: return Config::SURVEY_Q6();
    }
}

nlohmann::json answer(const std::string& id, const std::string& value) {
    return {{kIdMember, id}, {kValueMember, value}};
}

// The question ids of the cached mobile state's survey; nothing when no survey with a list of ids
// is cached (a push may have dropped the cache while the survey was on screen).
std::optional<std::vector<std::string>> cachedQuestionIds() {
    const auto data = foundation::UserDefaults::standard()->data(SurveyServiceImpl::kMobileStateKey);
    if (!data) return std::nullopt;
    const auto state = foundation::KeyedUnarchiver::unarchivedDictionary(*data);
    if (!state || !state->is_object()) return std::nullopt;
    const auto survey = state->find(kSurveyMember);
    if (survey == state->end() || !survey->is_object()) return std::nullopt;
    const auto ids = survey->find(kQuestionIdsMember);
    if (ids == survey->end() || !ids->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& id : *ids) {
        if (id.is_string()) texts.push_back(id.get<std::string>());
    }
    return texts;
}

// An empty token is what the token read gives when the pool had none: no credential to send.
std::optional<std::string> credential(const std::optional<std::string>& token) {
    if (token && token->empty()) return std::nullopt;
    return token;
}

}  // namespace

std::shared_ptr<SurveyServiceImpl> SurveyServiceImpl::sharedInstance() {
    static auto* instance = [] {
        auto* service = new std::shared_ptr<SurveyServiceImpl>(new SurveyServiceImpl());
        (*service)->observeSignOut();
        // Someone whose kept answers answer every question the survey asks is not asked it again;
        // home sends them. A question gone past with nothing chosen (no loans) is answered.
        MobileStateServiceImpl::sharedInstance()->setAnswersWaiting(
            [](const std::string& user, const std::vector<int>& questions) {
                const auto kept = KeptSurveyAnswers::of(user);
                return kept && std::all_of(questions.begin(), questions.end(), [&](int n) {
                           return n >= 1 && n <= SurveyResults::kQuestionCount && kept->answer(n).has_value();
                       });
            });
        return service;
    }();
    return *instance;
}

void SurveyServiceImpl::observeSignOut() {
    std::weak_ptr<SurveyServiceImpl> weakSelf = shared_from_this();
    foundation::NotificationCenter::defaultCenter()->addObserver(
        weakSelf, UserHomeServiceImpl::kSignedOutNotification,
        [weakSelf](const foundation::Notification&) {
            if (auto self = weakSelf.lock()) self->forgetUser();
        });
}

void SurveyServiceImpl::forgetUser() {
    // The run in hand. The answers given part-way went with the person's other defaults (the
    // sign-out removes their key); a finished survey kept for a re-send stays with its own person
    // (KeptSurveyAnswers) and goes out only with that person's token.
    std::lock_guard lock(mutex_);
    surveyResults_.reset();
}

void SurveyServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    std::lock_guard lock(mutex_);
    alert_ = std::move(alert);
}

void SurveyServiceImpl::registerDelegate(std::shared_ptr<SurveyDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void SurveyServiceImpl::registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) {
    std::lock_guard lock(mutex_);
    apiDelegate_ = std::move(apiDelegate);
}

void SurveyServiceImpl::registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) {
    std::lock_guard lock(mutex_);
    awscognitoDelegate_ = std::move(awscognitoDelegate);
}

void SurveyServiceImpl::registerSurvey(std::shared_ptr<SurveyResults> surveyResults) {
    if (!surveyResults) return;
    std::lock_guard lock(mutex_);
    if (surveyResults_ && surveyResults_->username() == surveyResults->username()) return;
    surveyResults_ = std::move(surveyResults);
}

void SurveyServiceImpl::startSurvey(std::shared_ptr<SurveyResults> surveyResults) {
    if (!surveyResults) return;
    std::lock_guard lock(mutex_);
    surveyResults_ = std::move(surveyResults);
}

std::string SurveyServiceImpl::getUserName() {
    std::shared_ptr<AWSCognitoDelegate> cognito;
    {
        std::lock_guard lock(mutex_);
        cognito = awscognitoDelegate_;
    }
    if (!cognito) return {};
    return cognito->getUserName().value_or("");
}

std::shared_ptr<SurveyResults> SurveyServiceImpl::getSurveyResults() {
    std::lock_guard lock(mutex_);
    return surveyResults_;
}

std::string SurveyServiceImpl::getQuestion(const std::string& question) {
    const auto n = SurveyResults::questionNumber(question);
    if (!n) {
        std::cout << kCatchAll << std::endl;
        return {};
    }
    std::lock_guard lock(mutex_);
    if (!surveyResults_) return {};
    return surveyResults_->question(*n).value_or("");
}

void SurveyServiceImpl::setQuestion(const std::string& question, const std::string& answer) {
    const auto n = SurveyResults::questionNumber(question);
    if (!n) {
        std::cout << kCatchAll << std::endl;
        return;
    }
    std::optional<std::string> username;
    {
        std::lock_guard lock(mutex_);
        if (!surveyResults_) return;
        // A screen stores "" for a question gone past with nothing chosen: an answer all the same.
        surveyResults_->setAnswer(*n, answer);
        username = surveyResults_->username();
    }
    // Kept at once: a desktop window may be closed part-way, and the answers wait for the next start.
    if (username && !username->empty()) KeptSurveyAnswers::answered(*username, *n, answer);
}

void SurveyServiceImpl::skipped(const std::optional<std::string>& token) {
    // A skip ends the run: what was answered before it goes nowhere, whether or not the skip arrives.
    const auto held = getSurveyResults();
    const auto username = held ? held->username() : std::nullopt;
    if (username) KeptSurveyAnswers::dropPartWay(*username);
    const auto ids = cachedQuestionIds();
    if (!ids) {
        std::cout << "Survey skip: no cached survey to report as skipped" << std::endl;
        reportFailureLater();
        return;
    }
    std::vector<nlohmann::json> body;
    // The skip as a record: a finished survey kept from before no longer waits for the questions it
    // answers, since the backend then holds the later answer.
    SurveyResults skip = *SurveyResults::empty(username.value_or(""));
    skip.setUsername(username);
    for (const auto& id : *ids) {
        body.push_back(answer(id, kSkippedAnswer));
        for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
            if (questionId(n) == id) skip.setQuestion(n, kSkippedAnswer);
        }
    }
    if (auto alert = currentAlert()) alert->showAlert();
    send(token, std::move(body), [self = shared_from_this(), skip](bool accepted) {
        if (accepted) KeptSurveyAnswers::delivered(skip);
        self->notifyDelegate(accepted);
    });
}

std::vector<nlohmann::json> SurveyServiceImpl::answersOf(const SurveyResults& record) {
    std::vector<nlohmann::json> body;
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        const auto& value = record.question(n);
        if (value && !value->empty()) body.push_back(answer(questionId(n), *value));
    }
    return body;
}

void SurveyServiceImpl::submit(const std::optional<std::string>& token) {
    const auto held = getSurveyResults();
    if (!held) {
        std::cout << "Survey submission: no answers held" << std::endl;
        reportFailureLater();
        return;
    }
    // The answers as they are now: what the person changes later is another submission's.
    const SurveyResults sent = *held;
    if (auto alert = currentAlert()) alert->showAlert();
    send(token, answersOf(sent), [self = shared_from_this(), sent](bool accepted) {
        // The run's outcome touches only its own answers: other runs' kept answers stay until the
        // backend has them.
        // A failure keeps the finished run for a re-send, in place of its answers given part-way.
        if (accepted) {
            KeptSurveyAnswers::delivered(sent);
            if (sent.username()) KeptSurveyAnswers::dropPartWay(*sent.username());
        } else {
            KeptSurveyAnswers::keep(sent);
        }
        self->notifyDelegate(accepted);
    }, true);
}

std::shared_ptr<SurveyResults> SurveyServiceImpl::keptSurveyResults(const std::string& username) {
    if (username.empty()) return nullptr;
    auto finished = KeptSurveyAnswers::of(username);
    const auto partWay = KeptSurveyAnswers::partWay(username);
    if (!partWay) return finished;
    if (!finished) return partWay;
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (const auto given = partWay->answer(n)) finished->setAnswer(n, given);
    }
    return finished;
}

bool SurveyServiceImpl::resendKeptAnswers(const std::string& username, const std::optional<std::string>& token,
                                          std::function<void(bool)> done) {
    if (username.empty()) return false;
    // Only a finished survey: answers given part-way wait for their run to end.
    const auto kept = KeptSurveyAnswers::of(username);
    if (!kept) return false;
    const SurveyResults sent = *kept;
    send(token, answersOf(sent), [sent, done = std::move(done)](bool accepted) {
        if (accepted) KeptSurveyAnswers::delivered(sent);
        if (done) done(accepted);
    }, true);
    return true;
}

void SurveyServiceImpl::send(const std::optional<std::string>& token, std::vector<nlohmann::json> body,
                             std::function<void(bool accepted)> outcome, bool reportStatus) {
    // The client answers every call exactly once on the main queue, also when it sends nothing.
    HDAPIHandler::sharedInstance()->submitSurvey(
        credential(token), body,
        [outcome = std::move(outcome), reportStatus](std::optional<foundation::Data> data,
                                                     std::optional<foundation::HTTPURLResponse> response,
                                                     std::optional<foundation::Error> /*error*/) {
            if (reportStatus) {
                if (response) {
                    std::cout << "Survey submission status: " << response->statusCode << std::endl;
                } else {
                    std::cout << "Survey submission: no HTTP status" << std::endl;
                }
            }
            // No answer at all (backend down, nothing sent) is a failure like any other: the answers
            // are kept and the caller takes its progress alert down.
            const bool accepted = data && response && response->statusCode == kAccepted;
            if (accepted) foundation::UserDefaults::standard()->removeObject(kMobileStateKey);
            outcome(accepted);
        });
}

void SurveyServiceImpl::notifyDelegate(bool accepted) {
    auto delegate = currentDelegate();
    if (!delegate) return;
    if (accepted) {
        delegate->handleSurveySubmission();
    } else {
        delegate->handleSurveySubmissionError();
    }
}

void SurveyServiceImpl::reportFailureLater() {
    dispatch::postToMain([self = shared_from_this()] { self->notifyDelegate(false); });
}

std::shared_ptr<SurveyDelegate> SurveyServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<AlertDelegate> SurveyServiceImpl::currentAlert() const {
    std::lock_guard lock(mutex_);
    return alert_;
}
