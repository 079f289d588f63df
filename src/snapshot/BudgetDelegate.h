#pragma once

// The result channel of the budget service. Every operation is optional: the intro screen takes the
// fetch outcomes, the checkup editor the submission outcomes. Called on the main queue, without
// detail: a delegate reads the questionnaire back from the service.
class BudgetDelegate {
  public:
    virtual ~BudgetDelegate() = default;
    virtual void handleBudgetFetch() {}
    virtual void handleBudgetFetchError() {}
    // The fetch got no answer at all (no network, the backend down), as opposed to an answer that
    // is no questionnaire. The default takes it as any other failure.
    virtual void handleBudgetFetchUnreachable() { handleBudgetFetchError(); }
    virtual void handleBudgetSubmission() {}
    virtual void handleBudgetSubmissionError() {}
};
