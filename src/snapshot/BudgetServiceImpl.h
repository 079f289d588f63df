#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "snapshot/BudgetService.h"

// The one budget service of the process.
//
// The questionnaire belongs to the user who fetched it: at sign-out it is dropped, and an answer to
// a request started before the sign-out reaches the delegate without touching the questionnaire, so
// the next user never sees or sends the previous user's amounts.
//
// Failures keep what the person entered: only a submission answered with status 200 empties the
// questionnaire. A request that gets no answer with data (backend down, no token) reaches the
// delegate as a failure like any other, so no progress alert is left waiting.
class BudgetServiceImpl : public BudgetService, public std::enable_shared_from_this<BudgetServiceImpl> {
  public:
    static constexpr const char* kLoadingMessage = "Loading...";
    static constexpr const char* kSubmittingMessage = "Submitting...";

    static std::shared_ptr<BudgetServiceImpl> sharedInstance();

    const std::optional<Budget>& budget() const { return budget_; }
    std::shared_ptr<AlertDelegate> alert() const { return alert_; }
    std::shared_ptr<BudgetDelegate> delegate() const { return delegate_; }
    std::shared_ptr<HDAPIDelegate> apiDelegate() const { return apiDelegate_; }

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<BudgetDelegate> delegate) override;
    void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) override;
    void registerBudget(Budget budget) override;
    void fetchBudget(const std::optional<std::string>& token) override;
    std::int64_t getCount() override;
    BudgetQuestion getQuestion(std::int64_t index) override;
    void setQuestion(std::int64_t index, std::int64_t value) override;
    void submit(const std::optional<std::string>& token) override;

  private:
    BudgetServiceImpl() = default;
    void observeSignOut();
    void dropQuestionnaire();
    void fetchAnswered(std::uint64_t generation, const std::optional<foundation::Data>& data,
                       const std::optional<foundation::HTTPURLResponse>& response,
                       const std::optional<foundation::Error>& error);
    void submissionAnswered(std::uint64_t generation, const std::optional<foundation::Data>& data,
                            const std::optional<foundation::HTTPURLResponse>& response);
    bool holds(std::int64_t index) const;

    std::optional<Budget> budget_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<BudgetDelegate> delegate_;
    std::shared_ptr<HDAPIDelegate> apiDelegate_;
    // Counts sign-outs; a request remembers the count it started under.
    std::uint64_t userGeneration_ = 0;
};
