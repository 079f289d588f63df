#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "survey/Question1ViewController.h"

// The debt question: the amount question's slider for the debt owed, mortgage excluded, with an
// explanatory label whose last words are in bold.
class Question3ViewController : public Question1ViewController {
  public:
    static constexpr const char* kRegularPart =
        "Please combine the amount owed to\nall: lenders, debt collectors or family,\nbut ";
    static constexpr const char* kBoldPart = "exclude mortgage.";
    static constexpr double kPointSize = 17.0;
    static constexpr uikit::UIColor kTextColor{0.2, 0.604, 0.839, 1.0};

    Question3ViewController() = default;

    std::string getQuestionName() override { return "question3"; }
    std::string getSegueIdentifier() override;

    std::shared_ptr<uikit::UILabel> mortgageLabel() const { return mortgageLabel_.lock(); }

    void loadView() override;
    void viewDidLoad() override;

  protected:
    std::string questionText() const override;

  private:
    std::weak_ptr<uikit::UILabel> mortgageLabel_;
};
