#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "survey/Question6ViewController.h"
#include "survey/SurveyResults.h"

// The monthly check-in, the first screen of "CheckInNavController": the stress question on its own.
// It starts its own run on its first appearance; close submits the check-in as skipped.
class Question6MonthlyViewController : public Question6ViewController {
  public:
    Question6MonthlyViewController() = default;

    const std::optional<std::string>& username() const { return username_; }
    const std::shared_ptr<SurveyResults>& surveyResults() const { return surveyResults_; }
    std::shared_ptr<uikit::UIButton> closeButton() const { return closeButton_.lock(); }

    virtual void closeButtonPressed(uikit::ModelObject* sender);
    // Escape closes the screen as Close does.
    bool accessibilityPerformEscape() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    std::optional<std::string> username_;
    std::shared_ptr<SurveyResults> surveyResults_;
    std::weak_ptr<uikit::UIButton> closeButton_;
};
