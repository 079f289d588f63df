#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/uikit/ModelObject.h"
#include "shell/CheckboxButton.h"
#include "survey/AbstractQuestionViewController.h"

// The loan-types question: six boxes, any number checked. The answer is the checked options' texts
// run together in table order ("Mortgage; Other"). With no box checked the debt question is answered
// "$0" and passed over.
class Question2ViewController : public AbstractQuestionViewController {
  public:
    struct Option {
        const char* text;     // appended to the answer
        const char* keyword;  // found in a stored answer: the box was checked
        const char* title;    // what the box shows
    };
    static constexpr std::array<Option, 6> kOptions{{
        {"Mortgage; ", "Mortgage", "Mortgage"},
        {"Credit card debt; ", "Credit", "Credit card debt"},
        {"Student loan; ", "Student", "Student loan"},
        {"Auto loan; ", "Auto", "Auto loan"},
        {"Payday loan; ", "Payday", "Payday loan"},
        {"Other", "Other", "Other"},
    }};
    static constexpr const char* kDebtQuestion = "question3";
    static constexpr const char* kNoDebt = "$0";

    Question2ViewController() = default;

    std::string getQuestionName() override { return "question2"; }
    std::string getSegueIdentifier() override;
    // Checks exactly the boxes whose keyword the stored answer holds (case-sensitive).
    void handleExistingValue(const std::string& value) override;

    // Outlets, held weakly (the view tree owns them).
    std::shared_ptr<CheckboxButton> mortgageButton() const { return boxes_[0].lock(); }
    std::shared_ptr<CheckboxButton> creditButton() const { return boxes_[1].lock(); }
    std::shared_ptr<CheckboxButton> studentButton() const { return boxes_[2].lock(); }
    std::shared_ptr<CheckboxButton> autoButton() const { return boxes_[3].lock(); }
    std::shared_ptr<CheckboxButton> paydayButton() const { return boxes_[4].lock(); }
    std::shared_ptr<CheckboxButton> otherButton() const { return boxes_[5].lock(); }
    std::shared_ptr<CheckboxButton> nextButton() const { return nextButton_.lock(); }

    // A box's action: flips the box touched.
    virtual void buttonPressed(uikit::ModelObject* sender);
    virtual void nextButtonPressed(uikit::ModelObject* sender);

    void loadView() override;

  private:
    std::array<std::weak_ptr<CheckboxButton>, 6> boxes_;
    std::weak_ptr<CheckboxButton> nextButton_;
};
