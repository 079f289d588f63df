#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "survey/AbstractQuestionViewController.h"

// The rating question: five image buttons tagged 1 to 5 in scale order, one chosen at a time. The
// answer is the chosen tag as text ("1" … "5"), or "SKIPPED" when next is pressed without a choice.
class Question5ViewController : public AbstractQuestionViewController {
  public:
    static constexpr int kRatingCount = 5;
    static constexpr const char* kInactiveImageStem = "rating";
    static constexpr const char* kActiveImageStem = "activerating";

    Question5ViewController() = default;

    std::string getQuestionName() override { return "question5"; }
    std::string getSegueIdentifier() override;
    // Chooses the button whose tag the stored answer names; "SKIPPED" chooses none.
    void handleExistingValue(const std::string& value) override;

    const std::optional<std::string>& answer() const { return answer_; }

    // Outlets, held weakly (the view tree owns them): button(n) for n from 1 to 5.
    std::shared_ptr<uikit::UIButton> button(int n) const { return buttons_.at(n - 1).lock(); }
    std::shared_ptr<uikit::UIButton> nextButton() const { return nextButton_.lock(); }

    virtual void resetButtons();
    virtual void buttonPressed(uikit::ModelObject* sender);
    virtual void nextButtonPressed(uikit::ModelObject* sender);

    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    std::array<std::weak_ptr<uikit::UIButton>, kRatingCount> buttons_;
    std::weak_ptr<uikit::UIButton> nextButton_;
    std::optional<std::string> answer_;
};
