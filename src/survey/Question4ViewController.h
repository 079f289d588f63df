#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "survey/AbstractQuestionViewController.h"

// The credit-score question: six radio buttons (tags 1 to 6), one chosen at a time; Done stores the
// chosen range's text, or "SKIPPED" when none was chosen, and moves on. The stress question and the
// monthly check-in are built on it.
class Question4ViewController : public AbstractQuestionViewController {
  public:
    static constexpr const char* kEmptyRadio = "emptyradiobutton";
    static constexpr const char* kFilledRadio = "filledradiobutton";
    static constexpr int kOptionCount = 6;

    Question4ViewController() = default;

    std::string getQuestionName() override { return "question4"; }
    std::string getSegueIdentifier() override;
    // Chooses the option whose text equals `value` exactly; otherwise "Catch All" and no change.
    void handleExistingValue(const std::string& value) override;

    // Option k's text (1 to 6); absent until the view has loaded.
    const std::optional<std::string>& answerText(int k) const { return answers_.at(k - 1); }
    void setAnswerText(int k, std::optional<std::string> text) { answers_.at(k - 1) = std::move(text); }
    // The chosen option's text; absent until an option is chosen or restored.
    const std::optional<std::string>& answer() const { return answer_; }

    // Outlets, held weakly (the view tree owns them): button(k) for k from 1 to 6.
    std::shared_ptr<uikit::UIButton> button(int k) const { return buttons_.at(k - 1).lock(); }
    std::shared_ptr<uikit::UIButton> doneButton() const { return doneButton_.lock(); }

    // Every option button empty; the chosen text stays.
    virtual void resetButtons();
    // A radio button's action: chooses the option of the sender's tag.
    virtual void buttonPressed(uikit::ModelObject* sender);
    virtual void doneButtonPressed(uikit::ModelObject* sender);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  protected:
    // The scene: the question text, one radio button per title (tags 1 up) and the Done button.
    void buildScene(const std::string& question, const std::vector<std::string>& titles);

  private:
    std::array<std::optional<std::string>, kOptionCount> answers_;
    std::array<std::weak_ptr<uikit::UIButton>, kOptionCount> buttons_;
    std::weak_ptr<uikit::UIButton> doneButton_;
    std::optional<std::string> answer_;
};
