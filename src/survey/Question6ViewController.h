#pragma once

#include <string>

#include "survey/Question4ViewController.h"

// The stress question, the last of the onboarding survey: the credit-score screen with five
// options of its own, whose Done always submits the survey, whatever the mobile state lists.
class Question6ViewController : public Question4ViewController {
  public:
    static constexpr int kStressOptionCount = 5;
    static constexpr uikit::UIColor kDoneBorderColor{0.2, 154.0 / 255.0, 214.0 / 255.0, 1.0};

    Question6ViewController() = default;

    std::string getQuestionName() override { return "question6"; }
    void resetButtons() override;
    void doneButtonPressed(uikit::ModelObject* sender) override;

    void loadView() override;
    void viewDidLoad() override;
};
