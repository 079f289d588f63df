/*
 * Holds the questionnaire in memory and carries it between the shared backend client and the
 * registered delegate. A request raises the progress alert, notes the current sign-out count and
 * goes out; its answer comes back with that count, and the questionnaire changes only while the
 * count still matches. Reads and edits in between work on the held copy by index, and nothing is
 * sent until submit. State is unlocked, so calls and answers have to run on the main queue.
 */
#include "snapshot/BudgetServiceImpl.h"

#include <iostream>
#include <utility>

#include "core/Constants.h"
#include "core/HDAPIHandler.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kFetchBudgetEvent = "fetch_budget";
constexpr const char* kSaveBudgetEvent = "save_budget";
constexpr const char* kGetQuestionEvent = "get_budget_question";
constexpr const char* kSetQuestionEvent = "set_budget_question";
constexpr const char* kSubmitBudgetEvent = "submit_budget";
constexpr const char* kNoDataLine = "Error: cannot retrieve JSON data";
constexpr long kHTTPStatusOK = 200;

}  // namespace

// The instance lives behind a heap pointer that is never freed, so it outlasts static destruction
// at exit. observeSignOut runs only once a shared_ptr owns the object, because shared_from_this
// throws before that.
std::shared_ptr<BudgetServiceImpl> BudgetServiceImpl::sharedInstance() {
    static auto* instance = [] {
        auto* created = new std::shared_ptr<BudgetServiceImpl>(new BudgetServiceImpl());
        (*created)->observeSignOut();
        return created;
    }();
    return *instance;
}

void BudgetServiceImpl::observeSignOut() {
    std::weak_ptr<BudgetServiceImpl> weakSelf = shared_from_this();
    foundation::NotificationCenter::defaultCenter()->addObserver(weak_from_this(),
                                                                 UserHomeServiceImpl::kSignedOutNotification,
                                                                 [weakSelf](const foundation::Notification&) {
                                                                     // Sign-out may run off the main queue;
                                                                     // the questionnaire lives on it.
                                                                     auto drop = [weakSelf] {
                                                                         if (auto self = weakSelf.lock())
                                                                             self->dropQuestionnaire();
                                                                     };
                                                                     // On the main thread the drop happens before the
                                                                     // notification handler returns; from another thread
                                                                     // it waits for a later main-queue turn.
                                                                     if (dispatch::isMainThread()) {
                                                                         drop();
                                                                     } else {
                                                                         dispatch::postToMain(drop);
                                                                     }
                                                                 });
}

// Raising the count is what makes answers still under way stale: a fetch started at count 0 and
// answered after one sign-out finds 1, so its questions are not stored.
void BudgetServiceImpl::dropQuestionnaire() {
    budget_.reset();
    ++userGeneration_;
}

void BudgetServiceImpl::registerAlert(std::shared_ptr<AlertDelegate> alert) {
    alert_ = std::move(alert);
}

// An answer goes to the delegate registered when it arrives, not the one registered when the
// request began. The strong reference keeps a screen alive until another takes its place.
void BudgetServiceImpl::registerDelegate(std::shared_ptr<BudgetDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void BudgetServiceImpl::registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) {
    apiDelegate_ = std::move(apiDelegate);
}

// The sign-out count stays as it is, so a fetch already under way can still replace this
// questionnaire.
void BudgetServiceImpl::registerBudget(Budget budget) {
    budget_ = std::move(budget);
}

void BudgetServiceImpl::fetchBudget(const std::optional<std::string>& token) {
    Constants::logEvent(kFetchBudgetEvent);
    // Raised before the request goes out, so the progress alert precedes any outcome, however
    // quickly the client answers.
    if (alert_) alert_->handleNewAlert(kLoadingMessage);
    std::weak_ptr<BudgetServiceImpl> weakSelf = shared_from_this();
    const auto generation = userGeneration_;
    HDAPIHandler::sharedInstance()->fetchBudget(
        token, [weakSelf, generation](std::optional<foundation::Data> data,
                                      std::optional<foundation::HTTPURLResponse> response,
                                      std::optional<foundation::Error> error) {
            if (auto self = weakSelf.lock()) self->fetchAnswered(generation, data, response, error);
        });
}

void BudgetServiceImpl::fetchAnswered(std::uint64_t generation, const std::optional<foundation::Data>& data,
                                      const std::optional<foundation::HTTPURLResponse>& response,
                                      const std::optional<foundation::Error>& error) {
    // Read the delegate once: a handler may register another screen while it runs.
    auto delegate = delegate_;
    // An error counts as failure even when data came with it.
    if (!data || error) {
        std::cout << kNoDataLine << std::endl;
        if (!delegate) return;
        // No HTTP answer to a request that went out: the backend could not be reached. A request the
        // client never sent (no token) is no outage.
        const bool sent = !error || error->domain != HDAPIHandler::kHDAPIErrorDomain;
        // A missing response with no error, or with an error from another domain, counts as
        // unreachable. A response without usable data, or an error in the client's own domain, is
        // a plain fetch error.
        if (!response && sent) {
            delegate->handleBudgetFetchUnreachable();
        } else {
            delegate->handleBudgetFetchError();
        }
        return;
    }
    // Whatever the status, a body that decodes is the questionnaire.
    std::string reason;
    auto decoded = Budget::decode(*data, &reason);
    if (!decoded) {
        std::cout << "Error: the budget answer does not decode: " << reason << std::endl;
        if (delegate) delegate->handleBudgetFetchError();
        return;
    }
    if (generation != userGeneration_) {
        // Fetched for a user who has signed out since.
        if (delegate) delegate->handleBudgetFetchError();
        return;
    }
    Constants::logEvent(kSaveBudgetEvent);
    // Stored before the delegate hears of it, so a handler that calls getCount sees the new
    // questions.
    budget_ = std::move(*decoded);
    if (delegate) delegate->handleBudgetFetch();
}

std::int64_t BudgetServiceImpl::getCount() {
    return budget_ ? static_cast<std::int64_t>(budget_->questions.size()) : 0;
}

// The sign is tested before the unsigned cast, which would turn -1 into a huge number. With 3
// questions, 0 to 2 pass while -1 and 3 fail; without a questionnaire every index fails.
bool BudgetServiceImpl::holds(std::int64_t index) const {
    return budget_ && index >= 0 && static_cast<std::uint64_t>(index) < budget_->questions.size();
}

BudgetQuestion BudgetServiceImpl::getQuestion(std::int64_t index) {
    Constants::logEvent(kGetQuestionEvent);
    // An index out of range yields a default question, and the event is logged all the same.
    if (!holds(index)) return {};
    return budget_->questions[static_cast<std::size_t>(index)];
}

void BudgetServiceImpl::setQuestion(std::int64_t index, std::int64_t value) {
    Constants::logEvent(kSetQuestionEvent);
    if (!holds(index)) return;
    budget_->questions[static_cast<std::size_t>(index)].value = value;
}

void BudgetServiceImpl::submit(const std::optional<std::string>& token) {
    if (alert_) alert_->handleNewAlert(kSubmittingMessage);
    std::weak_ptr<BudgetServiceImpl> weakSelf = shared_from_this();
    const auto generation = userGeneration_;
    // Sends a copy, so the held amounts remain until the answer decides about them. With no
    // questionnaire held, an empty one is sent.
    HDAPIHandler::sharedInstance()->submitBudget(
        token, budget_.value_or(Budget({})),
        [weakSelf, generation](std::optional<foundation::Data> data,
                               std::optional<foundation::HTTPURLResponse> response,
                               std::optional<foundation::Error> /*error*/) {
            if (auto self = weakSelf.lock()) self->submissionAnswered(generation, data, response);
        });
}

void BudgetServiceImpl::submissionAnswered(std::uint64_t generation,
                                           const std::optional<foundation::Data>& data,
                                           const std::optional<foundation::HTTPURLResponse>& response) {
    auto delegate = delegate_;
    // Only missing data decides here; the client's error is not passed on.
    if (!data) {
        // No answer reached us: the amounts stay for another try.
        std::cout << kNoDataLine << std::endl;
        if (delegate) delegate->handleBudgetSubmissionError();
        return;
    }
    Constants::logEvent(kSubmitBudgetEvent);
    // Exactly 200 is required: a 201, or data without a response, counts as refused.
    const bool accepted = response && response->statusCode == kHTTPStatusOK;
    // Only an accepted questionnaire is done with; a refused one keeps what the person entered.
    if (accepted && generation == userGeneration_) budget_ = Budget({});
    if (!delegate) return;
    // A submission accepted after a sign-out is still reported as a success, though the
    // questionnaire now held is left alone.
    if (accepted) {
        delegate->handleBudgetSubmission();
    } else {
        delegate->handleBudgetSubmissionError();
    }
}
