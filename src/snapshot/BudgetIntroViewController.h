#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextView.h"
#include "shell/RootViewController.h"
#include "snapshot/BudgetDelegate.h"
#include "snapshot/BudgetService.h"

// The entrance to the Financial Snapshot, pushed over the home screen by "BudgetSegue". It makes
// sure the budget service holds the questionnaire (fetching it when the service holds none), then
// invites the person to start ("BudgetCheckupSegue" to the editor) or, when nothing is left to
// answer, thanks them. A failed load turns start into "Try again"; a load that got no answer at all
// says the outage in place of the invitation, any other failure shows a toast. A retry that loads
// questions opens the editor by itself. Close returns to the root of the stack.
//
// The screen registers with the budget service as its alert and delegate when its view loads.
// Outcomes are handled on a later main-queue turn, after the progress alert has come down.
class BudgetIntroViewController : public RootViewController, public AlertDelegate, public BudgetDelegate {
  public:
    static constexpr const char* kBudgetCheckupSegue = "BudgetCheckupSegue";
    static constexpr const char* kIntroTitle = "Financial Snapshot";
    static constexpr const char* kIntroSubtitle =
        "Enter your income and expenses so that we can quickly analyze your situation";
    static constexpr const char* kCompletionTitle = "Thank you!";
    static constexpr const char* kCompletionSubtitle =
        "Your Financial Snapshot is complete. If you have further questions please ask your Financial "
        "Assistant for help.";
    static constexpr const char* kFailureMessage =
        "Oops! Seems like there was a problem, try again in a few minutes.";
    static constexpr double kToastDuration = 1.0;
    static constexpr const char* kStartTitle = "Start";
    static constexpr const char* kTryAgainTitle = "Try again";

    BudgetIntroViewController() = default;

    // ---- Fields
    std::shared_ptr<UserHomeService> userHomeService() const { return userHomeService_; }
    std::shared_ptr<BudgetService> budgetService() const { return budgetService_; }
    // Absent until the view loads; true after a failed load.
    const std::optional<bool>& retryFetch() const { return retryFetch_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UIButton> closeButton() const { return closeButton_.lock(); }
    std::shared_ptr<uikit::UILabel> introTitle() const { return introTitle_.lock(); }
    std::shared_ptr<uikit::UITextView> introSubtitle() const { return introSubtitle_.lock(); }
    std::shared_ptr<uikit::UIButton> startButton() const { return startButton_.lock(); }

    virtual void initService();
    virtual void showText(const std::string& introTitleText, const std::string& introSubtitleText,
                          bool hideStartButton);
    // Loads the questionnaire with the user's token.
    virtual void fetchBudget();

    // ---- Actions
    virtual void closeButtonPressed(uikit::ModelObject* sender);
    // Escape closes the screen as Close does, once Close shows.
    bool accessibilityPerformEscape() override;
    virtual void startButtonPressed(uikit::ModelObject* sender);

    // ---- Service callbacks (main queue)
    void handleNewAlert(const std::string& message) override;
    void handleBudgetFetch() override;
    void handleBudgetFetchError() override;
    void handleBudgetFetchUnreachable() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

  private:
    void fetchSucceeded();
    // Start becomes a retry; `unreachable` says the outage where the invitation was.
    void loadFailed(bool unreachable = false);
    void setRetryFetch(bool retry);
    void startCheckup();

    std::shared_ptr<UserHomeService> userHomeService_;
    std::shared_ptr<BudgetService> budgetService_;
    std::optional<bool> retryFetch_;

    std::weak_ptr<uikit::UIButton> closeButton_;
    std::weak_ptr<uikit::UILabel> introTitle_;
    std::weak_ptr<uikit::UITextView> introSubtitle_;
    std::weak_ptr<uikit::UIButton> startButton_;
};
