#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/BudgetQuestion.h"
#include "identity/AlertDelegate.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/CAGradientLayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIView.h"
#include "shell/RootViewController.h"
#include "snapshot/BudgetDelegate.h"
#include "snapshot/BudgetService.h"

// The Financial Snapshot editor: one question a page, in the questionnaire's order. The person
// types a whole-dollar amount; Next stores it in the budget service and moves on, and on the last
// page submits the questionnaire with the user's token. A right swipe goes a page back (or leaves
// from the first page), Back leaves at once. The answers live in the service; the page cursor lives
// here and restarts at the first page on every appearance.
//
// When the submission is answered the screen shows a toast for one second, then returns to the
// root of its stack. A refused or unanswered submission keeps the amounts in the service.
class BudgetCheckupViewController : public RootViewController, public AlertDelegate, public BudgetDelegate {
  public:
    static constexpr const char* kSuccessMessage = "Thank you for submitting your snapshot";
    static constexpr const char* kFailureMessage =
        "Oops! Seems like there was a problem, try again in a few minutes.";
    static constexpr const char* kNextTitle = "Next";
    static constexpr const char* kSubmitTitle = "Submit";
    static constexpr double kToastDuration = 1.0;
    static constexpr double kDescriptionFontSize = 9.0;
    static constexpr double kDescriptionLineSpacing = 4.0;
    // The amount's colour, #333333.
    static constexpr uikit::UIColor kAmountColor{0.2, 0.2, 0.2, 1.0};
    // The navigation area's gradient, top to bottom, and the panel's shadow.
    static constexpr uikit::UIColor kGradientTopColor{0, 0.6, 1.0, 1.0};
    static constexpr uikit::UIColor kGradientBottomColor{0, 201.0 / 255.0, 1.0, 0.3};
    static constexpr float kPanelShadowOpacity = 0.17f;
    static constexpr uikit::CGSize kPanelShadowOffset{0, 2};
    static constexpr double kPanelShadowRadius = 7;

    BudgetCheckupViewController() = default;

    // The description's document: the fragment behind a fixed style sheet with the body text at
    // `size` points.
    static std::string htmlDocument(const std::string& fragment, double size);
    // The fragment rendered through the platform's HTML import; empty when it cannot be.
    static uikit::NSAttributedString htmlAttributed(const std::string& fragment, double size);

    // ---- Fields
    const std::optional<std::int64_t>& index() const { return index_; }
    const std::optional<std::int64_t>& count() const { return count_; }
    std::shared_ptr<UserHomeService> userHomeService() const { return userHomeService_; }
    std::shared_ptr<BudgetService> budgetService() const { return budgetService_; }
    // The one gradient of the navigation area, once laid out.
    std::shared_ptr<uikit::CAGradientLayer> gradientLayer() const { return gradientLayer_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UIView> navigationView() const { return navigationView_.lock(); }
    std::shared_ptr<uikit::UIButton> backButton() const { return backButton_.lock(); }
    std::shared_ptr<uikit::UIView> displayView() const { return displayView_.lock(); }
    std::shared_ptr<uikit::UILabel> nameLabel() const { return nameLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> valueField() const { return valueField_.lock(); }
    std::shared_ptr<uikit::UITextView> descriptionView() const { return descriptionView_.lock(); }
    std::shared_ptr<uikit::UILabel> pageLabel() const { return pageLabel_.lock(); }
    std::shared_ptr<uikit::UIButton> nextButton() const { return nextButton_.lock(); }

    virtual void initService();
    // The right swipe: a page back, or off the screen from the first page.
    virtual void dismiss(uikit::UIGestureRecognizer& fromGesture);
    // Resets the amount field to "$0" in the amount colour.
    virtual void makePrefix();
    // Fills the page from `question`; the cursor and the answers stay as they are.
    virtual void displayQuestion(const BudgetQuestion& question);

    // ---- Actions
    virtual void backButtonPressed(uikit::ModelObject* sender);
    virtual void nextButtonPressed(uikit::ModelObject* sender);
    // Escape leaves the editor as Back does.
    bool accessibilityPerformEscape() override;

    // ---- Text-field delegate (the amount field)
    void textFieldDidBeginEditing(uikit::UITextField& textField) override;
    void textFieldDidEndEditing(uikit::UITextField& textField) override;
    bool shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                  const std::string& replacementString) override;

    // ---- Service callbacks (main queue)
    void handleNewAlert(const std::string& message) override;
    void handleBudgetSubmission() override;
    void handleBudgetSubmissionError() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void showQuestion(std::int64_t index);
    // Alert down, the toast with `message`, then back to the root of the stack.
    void answered(const std::string& message, bool showNavigationBar);

    std::optional<std::int64_t> index_;
    std::optional<std::int64_t> count_;
    // After a decimal point, the field's text then: while the field still holds it, digits typed at
    // its end are cents, dropped instead of joining the dollars.
    std::optional<std::string> dollarsBeforeCents_;
    std::shared_ptr<UserHomeService> userHomeService_;
    std::shared_ptr<BudgetService> budgetService_;
    std::shared_ptr<uikit::CAGradientLayer> gradientLayer_;

    std::weak_ptr<uikit::UIView> navigationView_;
    std::weak_ptr<uikit::UIButton> backButton_;
    std::weak_ptr<uikit::UIView> displayView_;
    std::weak_ptr<uikit::UILabel> nameLabel_;
    std::weak_ptr<uikit::UITextField> valueField_;
    std::weak_ptr<uikit::UITextView> descriptionView_;
    std::weak_ptr<uikit::UILabel> pageLabel_;
    std::weak_ptr<uikit::UIButton> nextButton_;
};
