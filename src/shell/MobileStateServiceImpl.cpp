/*
 * Turns the backend's mobile state into one destination name and then tells the delegate. A
 * routing request is answered from the cache when that belongs to the token's user and can be
 * read; otherwise a request goes out and its answer is checked, stored and routed. Both ways end
 * in the same order: choose the destination from the survey type, replace a survey by home if kept
 * answers cover it, notify. A failed fetch clears the destination before the delegate hears of it.
 * The mutex guards the members, while the cache itself lives in the user defaults.
 */
#include "shell/MobileStateServiceImpl.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

#include "core/Config.h"
#include "core/Constants.h"
#include "core/HDAPIHandler.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/SessionToken.h"

namespace {

constexpr const char* kSurveyMember = "survey";
constexpr const char* kTypeMember = "type";
constexpr const char* kQuestionIdsMember = "questionIds";
// The identity token's claims that name its user: the pool's user name, else the subject.
constexpr const char* kUsernameClaim = "cognito:username";
constexpr const char* kSubjectClaim = "sub";

constexpr const char* kNoDataMessage = "Error: cannot retrieve JSON data";
constexpr const char* kBadFormatMessage = "Error: incorrect JSON format";
constexpr const char* kNoSurveyMessage = "Error: the mobile state holds no survey type";
constexpr const char* kUnreadableCacheMessage =
    "Error: the cached mobile state cannot be read; fetching it again";

// The survey's type, when the state holds a "survey" object with a "type" text.
std::optional<std::string> surveyType(const nlohmann::json& state) {
    // Each level's type is checked before it is read, because get<std::string>() throws on a value
    // that is not text: {"survey": {"type": 3}} gives nothing.
    if (!state.is_object()) return std::nullopt;
    const auto survey = state.find(kSurveyMember);
    if (survey == state.end() || !survey->is_object()) return std::nullopt;
    const auto type = survey->find(kTypeMember);
    if (type == survey->end() || !type->is_string()) return std::nullopt;
    return type->get<std::string>();
}

bool isSuccessStatus(long status) {
    return status >= 200 && status < 300;
}

}  // namespace

std::shared_ptr<MobileStateServiceImpl> MobileStateServiceImpl::sharedInstance() {
    // The pointer is allocated once and never deleted, so the service is still there for callbacks
    // that run while the process shuts down.
    static auto* instance = [] {
        // The private constructor rules out make_shared. The shared_ptr must own the object before
        // observeSignOut() runs, since shared_from_this() throws without an owner.
        auto* created = new std::shared_ptr<MobileStateServiceImpl>(new MobileStateServiceImpl());
        (*created)->observeSignOut();
        return created;
    }();
    return *instance;
}

void MobileStateServiceImpl::observeSignOut() {
    std::weak_ptr<MobileStateServiceImpl> weakSelf = shared_from_this();
    foundation::NotificationCenter::defaultCenter()->addObserver(
        weakSelf, UserHomeServiceImpl::kSignedOutNotification, [weakSelf](const foundation::Notification&) {
            if (auto self = weakSelf.lock()) self->dropCache();
        });
}

// State and user mark go together, so neither is left to be paired with a later counterpart. The
// destination goes too, and getNavigationController() gives the empty text until another is
// chosen.
void MobileStateServiceImpl::dropCache() {
    auto defaults = foundation::UserDefaults::standard();
    defaults->removeObject(kMobileStateKey);
    defaults->removeObject(kMobileStateUserKey);
    std::lock_guard lock(mutex_);
    navControllerName_.reset();
}

void MobileStateServiceImpl::registerDelegate(std::shared_ptr<MobileStateDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void MobileStateServiceImpl::registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) {
    std::lock_guard lock(mutex_);
    apiDelegate_ = std::move(apiDelegate);
}

std::optional<std::string> MobileStateServiceImpl::tokenUser(const std::string& token) {
    const auto claims = userpool::SessionToken::claims(token);
    if (!claims) return std::nullopt;
    // The first claim holding non-empty text wins: an empty user name with the subject "u1" gives
    // "u1". The result is therefore never an empty name.
    for (const char* claim : {kUsernameClaim, kSubjectClaim}) {
        const auto it = claims->find(claim);
        if (it != claims->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return std::nullopt;
}

void MobileStateServiceImpl::fetchSurveyStatus(const std::string& token, const std::string& fetchState) {
    Constants::logEvent("fetch_survey_status");
    auto defaults = foundation::UserDefaults::standard();
    if (!defaults->data(kMobileStateKey)) {
        fetchMobileState(token);
        return;
    }
    // The state is removed before the request goes out: should the fetch fail, the next call finds
    // no cache and asks again instead of routing from the outdated state.
    if (fetchState == kFetchStateRefresh) {
        Constants::logEvent("clear_mobile_state");
        defaults->removeObject(kMobileStateKey);
        fetchMobileState(token);
        return;
    }
    const auto user = tokenUser(token);
    // A missing mark cannot match, because tokenUser() gives either a non-empty name or nothing,
    // and nothing is refused first.
    if (!user || defaults->string(kMobileStateUserKey) != user) {
        // Another person's state, or one kept from before it was marked with its user.
        dropCache();
        fetchMobileState(token);
        return;
    }
    const auto type = cachedSurveyType();
    if (!type) {
        // Routing from a damaged cache could skip the onboarding survey; the backend knows better.
        std::cout << kUnreadableCacheMessage << std::endl;
        defaults->removeObject(kMobileStateKey);
        fetchMobileState(token);
        return;
    }
    Constants::logEvent("mobile_state_cached");
    setNavigationController(*type);
    // This must follow setNavigationController(), whose choice it inspects. A state that cannot be
    // read becomes JSON null, for which listedQuestions() gives an empty list.
    skipSurveyWhileAnswersWait(user, cachedState().value_or(nullptr));
    notifyDelegate();
}

void MobileStateServiceImpl::fetchMobileState(const std::optional<std::string>& token) {
    Constants::logEvent("fetch_mobile_state");
    // An empty token is what the token read gives when the pool had none: no credential to send.
    std::optional<std::string> credential = token;
    if (credential && credential->empty()) credential.reset();
    // The user is taken from the token now and travels with the request, so the answer is stored
    // under the person it was asked for, even if someone else has signed in meanwhile.
    const auto user = credential ? tokenUser(*credential) : std::nullopt;
    HDAPIHandler::sharedInstance()->fetchMobileState(
        credential, [self = shared_from_this(), user](std::optional<foundation::Data> data,
                                                      std::optional<foundation::HTTPURLResponse> response,
                                                      std::optional<foundation::Error> error) {
            self->handleAnswer(data, response, error, user);
        });
}

// Nothing is stored until every check has passed. A failure clears the destination but leaves an
// earlier cached state in place.
void MobileStateServiceImpl::handleAnswer(const std::optional<foundation::Data>& data,
                                          const std::optional<foundation::HTTPURLResponse>& response,
                                          const std::optional<foundation::Error>& error,
                                          const std::optional<std::string>& user) {
    if (!data || error) {
        std::cout << kNoDataMessage << std::endl;
        notifyFailure();
        return;
    }
    // Without a response object the body alone decides. With one, only 200 to 299 pass, so a 304
    // counts as a failure.
    if (response && !isSuccessStatus(response->statusCode)) {
        std::cout << "Error: the mobile state request answered with status " << response->statusCode
                  << std::endl;
        notifyFailure();
        return;
    }
    // A body that cannot be parsed becomes JSON null and fails the same object test as an array or
    // a number.
    const auto state = foundation::BoundedJSON::parse(*data).value_or(nullptr);
    if (!state.is_object()) {
        std::cout << kBadFormatMessage << std::endl;
        notifyFailure();
        return;
    }
    Constants::logEvent("save_mobile_state");
    const auto type = surveyType(state);
    if (!type) {
        std::cout << kNoSurveyMessage << std::endl;
        notifyFailure();
        return;
    }
    auto defaults = foundation::UserDefaults::standard();
    defaults->set(kMobileStateKey, foundation::KeyedArchiver::archivedDictionary(state));
    // The mark has to describe the state just stored. If the token named nobody, an earlier user's
    // mark left here would let this state route that user; without a mark the next
    // fetchSurveyStatus() drops it.
    if (user) {
        defaults->set(kMobileStateUserKey, *user);
    } else {
        defaults->removeObject(kMobileStateUserKey);
    }
    setNavigationController(*type);
    skipSurveyWhileAnswersWait(user, state);
    notifyDelegate();
}

void MobileStateServiceImpl::setAnswersWaiting(AnswersWaiting answersWaiting) {
    std::lock_guard lock(mutex_);
    answersWaiting_ = std::move(answersWaiting);
}

void MobileStateServiceImpl::skipSurveyWhileAnswersWait(const std::optional<std::string>& user,
                                                        const nlohmann::json& state) {
    AnswersWaiting answersWaiting;
    bool checkIn = false;
    {
        // The callback is copied under the lock and called after its release, so it may use this
        // service without blocking on the mutex.
        std::lock_guard lock(mutex_);
        // An unset destination differs from both names, so it returns here as well, as does one
        // that is already home.
        if (navControllerName_ != kSurveyNavController && navControllerName_ != kCheckInNavController) return;
        checkIn = navControllerName_ == kCheckInNavController;
        answersWaiting = answersWaiting_;
    }
    if (!user || !answersWaiting) return;
    // What the person would be asked: the check-in's one question, or the listed ones the
    // onboarding survey has screens for.
    const auto questions = checkIn ? std::vector<int>{kCheckInQuestion} : listedQuestions(state);
    // The backend still asks because the answers never reached it; asking the person again would
    // have them answer twice, and blank.
    if (questions.empty() || !answersWaiting(*user, questions)) return;
    std::cout << "Survey answers wait on this device to be sent: home sends them" << std::endl;
    std::lock_guard lock(mutex_);
    // Only the destination changes. The stored state keeps its survey type, so the next routing
    // from the cache checks again whether answers still wait.
    navControllerName_ = kUserHomeNavController;
}

std::string MobileStateServiceImpl::getNavigationController() {
    std::lock_guard lock(mutex_);
    return navControllerName_.value_or("");
}

void MobileStateServiceImpl::setNavigationController(const std::string& type) {
    const char* name = nullptr;
    if (type == "onboarding") {
        name = kSurveyNavController;
    } else if (type == "checkin") {
        name = kCheckInNavController;
    } else if (type == "none") {
        Constants::logEvent("survey_completed");
        name = kUserHomeNavController;
    }
    if (!name) return;
    std::lock_guard lock(mutex_);
    navControllerName_ = name;
}

std::string MobileStateServiceImpl::getNextQuestion(int nextQuestionIndex) {
    const auto state = cachedState();
    if (!state) return "";
    // The first match is the nearest one because the list ascends: with 2, 4 and 5 listed, index 0
    // gives "Question2Segue", 2 gives "Question4Segue" and 5 gives the empty text.
    for (const int n : listedQuestions(*state)) {
        if (n > nextQuestionIndex) return "Question" + std::to_string(n) + "Segue";
    }
    return "";
}

std::vector<int> MobileStateServiceImpl::listedQuestions(const nlohmann::json& state) {
    if (!state.is_object()) return {};
    const auto survey = state.find(kSurveyMember);
    if (survey == state.end() || !survey->is_object()) return {};
    const auto ids = survey->find(kQuestionIdsMember);
    if (ids == survey->end() || !ids->is_array()) return {};
    // The position sets the question's number, index 0 being question 1. Reordering these entries
    // would change both the segue names and the numbers passed to the answers callback.
    const std::array<const std::string*, 6> questions = {&Config::SURVEY_Q1(), &Config::SURVEY_Q2(),
                                                         &Config::SURVEY_Q3(), &Config::SURVEY_Q4(),
                                                         &Config::SURVEY_Q5(), &Config::SURVEY_Q6()};
    std::vector<int> listed;
    // Walking the configured ids rather than the backend's list yields ascending numbers without
    // duplicates: the ids of questions 5, 2 and 5 give {2, 5}. Unknown ids are passed over.
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const bool found = std::any_of(ids->begin(), ids->end(), [&](const nlohmann::json& id) {
            // The type test must come first, because get_ref throws on an entry that is not text.
            return id.is_string() && id.get_ref<const std::string&>() == *questions[i];
        });
        if (found) listed.push_back(static_cast<int>(i) + 1);
    }
    return listed;
}

std::optional<nlohmann::json> MobileStateServiceImpl::cachedState() {
    const auto data = foundation::UserDefaults::standard()->data(kMobileStateKey);
    if (!data) return std::nullopt;
    auto state = foundation::KeyedUnarchiver::unarchivedDictionary(*data);
    if (!state || !state->is_object()) return std::nullopt;
    return state;
}

// A missing cache and a damaged one both give nothing here; fetchSurveyStatus() tells them apart
// by testing for stored data beforehand.
std::optional<std::string> MobileStateServiceImpl::cachedSurveyType() {
    const auto state = cachedState();
    if (!state) return std::nullopt;
    return surveyType(*state);
}

// Handing out a copy keeps the delegate alive through its callback even if it is replaced
// meanwhile. The lock has ended by then, so the delegate can call getNavigationController()
// without deadlocking.
std::shared_ptr<MobileStateDelegate> MobileStateServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void MobileStateServiceImpl::notifyDelegate() {
    if (auto delegate = currentDelegate()) delegate->handleMobileState();
}

void MobileStateServiceImpl::notifyFailure() {
    {
        // The destination is cleared before the delegate is told, so reading it from the error
        // callback gives the empty text. The inner scope releases the mutex, which
        // currentDelegate() takes again.
        std::lock_guard lock(mutex_);
        navControllerName_.reset();
    }
    if (auto delegate = currentDelegate()) delegate->handleMobileStateError();
}
