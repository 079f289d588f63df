#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Budget.h"
#include "core/BudgetQuestion.h"
#include "core/HDAPIDelegate.h"
#include "identity/AlertDelegate.h"
#include "snapshot/BudgetDelegate.h"

// The Financial Snapshot questionnaire while the app runs: fetched from the backend, read and
// edited one question at a time, submitted whole. Outcomes of the two requests arrive later through
// the registered BudgetDelegate; nothing here throws. Main queue only.
class BudgetService {
  public:
    virtual ~BudgetService() = default;

    // One alert and one delegate at a time, held strongly; each registration replaces the last.
    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<BudgetDelegate> delegate) = 0;
    // Kept, never used: requests always go through the shared backend client.
    virtual void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) = 0;
    // Replaces the questionnaire.
    virtual void registerBudget(Budget budget) = 0;
    // GET "client/budget" with the token as it is; "Loading..." first.
    virtual void fetchBudget(const std::optional<std::string>& token) = 0;
    // Questions held; 0 when none are.
    virtual std::int64_t getCount() = 0;
    // A copy of question `index` (0 ... getCount() - 1).
    virtual BudgetQuestion getQuestion(std::int64_t index) = 0;
    // Records `value` as the amount of question `index`.
    virtual void setQuestion(std::int64_t index, std::int64_t value) = 0;
    // POST "client/budget" of the questionnaire with the token as it is; "Submitting..." first.
    virtual void submit(const std::optional<std::string>& token) = 0;
};
