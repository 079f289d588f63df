#pragma once

#include <memory>
#include <string>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "survey/AbstractQuestionViewController.h"

// The amount question: a slider from 0 to 200 sets a dollar amount in steps of $1,000, shown as
// "$150,000", the top amount as "$200,000+". "$0" means the question is skipped. The label's text
// is the answer in progress. The debt question reuses all of it under its own key and segue.
class Question1ViewController : public AbstractQuestionViewController {
  public:
    static constexpr float kSliderMaximum = 200;
    static constexpr const char* kSkippedAmount = "$0";
    static constexpr const char* kTopAmount = "$200,000";

    Question1ViewController() = default;

    std::string getQuestionName() override { return "question1"; }
    std::string getSegueIdentifier() override;
    // Puts a stored amount back on the slider and the label; "SKIPPED" shows "$0".
    void handleExistingValue(const std::string& value) override;

    // "$" and the amount grouped as in en_US, whatever the machine's locale: the text is the answer
    // the backend stores, so it must not change with the device's language.
    static std::string amountText(float sliderValue);

    // Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UILabel> label() const { return label_.lock(); }
    std::shared_ptr<uikit::UISlider> slider() const { return slider_.lock(); }
    std::shared_ptr<uikit::UIButton> nextButton() const { return nextButton_.lock(); }

    virtual void sliderValueChanged(uikit::ModelObject* sender);
    virtual void nextButtonPressed(uikit::ModelObject* sender);

    void loadView() override;

  protected:
    virtual std::string questionText() const;
    // Shows `text` as the amount, above the slider and as the slider's spoken value.
    void showAmount(const std::string& text);

  private:
    std::weak_ptr<uikit::UILabel> label_;
    std::weak_ptr<uikit::UISlider> slider_;
    std::weak_ptr<uikit::UIButton> nextButton_;
};
