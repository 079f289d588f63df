#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "survey/AbstractQuestionViewController.h"
#include "survey/SurveyResults.h"

// The onboarding survey's intro, the first screen of "SurveyNavController". Its first appearance
// starts a new run for the signed-in user; start goes to the first question the mobile state lists,
// close reports the whole survey as skipped. A run that takes in answers the person gave before
// (the program ended part-way) goes on at once with the first listed question after the last one
// answered, over the screens of the answered ones; with nothing listed left, the intro stays.
class Question0ViewController : public AbstractQuestionViewController {
  public:
    static constexpr const char* kQuestionName = "question0";

    Question0ViewController() = default;

    std::string getQuestionName() override { return kQuestionName; }
    std::string getSegueIdentifier() override;
    // The intro has no answer of its own.
    void handleExistingValue(const std::string& /*value*/) override {}

    const std::optional<std::string>& username() const { return username_; }
    const std::shared_ptr<SurveyResults>& surveyResults() const { return surveyResults_; }

    // Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UIButton> startButton() const { return startButton_.lock(); }
    std::shared_ptr<uikit::UIButton> closeButton() const { return closeButton_.lock(); }

    virtual void closeButtonPressed(uikit::ModelObject* sender);
    // Escape closes the screen as Close does.
    bool accessibilityPerformEscape() override;
    virtual void startButtonPressed(uikit::ModelObject* sender);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

  private:
    // Pushes the screens of the answered questions and the next one, without animation.
    void resumeRun();

    bool resumeChecked_ = false;
    std::optional<std::string> username_;
    std::shared_ptr<SurveyResults> surveyResults_;
    std::weak_ptr<uikit::UIButton> startButton_;
    std::weak_ptr<uikit::UIButton> closeButton_;
};
