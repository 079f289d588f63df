/*
 * Shows the loan options as checkboxes and turns the checked ones into one answer string and back.
 * A box's index in boxes_ is also its row on the screen and its place in kOptions, so building,
 * collecting and restoring all depend on the same order. The boxes alone hold the choice until
 * Next reads them, and an empty choice also settles the debt question.
 */
#include "survey/Question2ViewController.h"

#include "core/Constants.h"
#include "shell/ScreenControls.h"
#include "survey/QuestionLayout.h"

void Question2ViewController::loadView() {
    AbstractQuestionViewController::loadView();
    auto root = view();
    auto self = sharedAs<Question2ViewController>();
    QuestionLayout::addQuestionLabel(*root, "Which kinds of loans do you have? Check all that apply.");
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        auto box = CheckboxButton::makeFromStoryboard();
        box->setFrame(QuestionLayout::optionFrame(static_cast<int>(i)));
        box->setTitle(kOptions[i].title);
        box->setAccessibilityTraits(uikit::UIView::accessibilityButton | uikit::UIView::accessibilityToggleButton);
        // The scene's picture until the box is first toggled or restored.
        box->UIButton::setImage(CheckboxButton::kUncheckedImage);
        ScreenControls::connect(*box, uikit::UIControl::touchUpInside, self, &Question2ViewController::buttonPressed);
        root->addSubview(box);
        boxes_[i] = box;
    }
    // Next is a checkbox button as well, but it has its own action and is not in boxes_, so it is
    // neither toggled nor counted as an option.
    auto next = CheckboxButton::makeFromStoryboard();
    next->setFrame(QuestionLayout::kConfirmFrame);
    next->setTitle("Next");
    // Drawn as every question's Next is, not as the boxes' captions.
    next->setTitleColor(ScreenControls::kTint);
    ScreenControls::connect(*next, uikit::UIControl::touchUpInside, self, &Question2ViewController::nextButtonPressed);
    root->addSubview(next);
    nextButton_ = next;
}

std::string Question2ViewController::getSegueIdentifier() {
    return mobileStateService()->getNextQuestion(2);
}

void Question2ViewController::buttonPressed(uikit::ModelObject* sender) {
    if (auto* box = dynamic_cast<CheckboxButton*>(sender)) box->toggle();
}

void Question2ViewController::nextButtonPressed(uikit::ModelObject* /*sender*/) {
    std::string answer;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        auto box = boxes_[i].lock();
        // The separators are part of the option texts. Mortgage and Auto loan give "Mortgage; Auto
        // loan; ", in table order whichever was checked first.
        if (box && box->isChecked()) answer += kOptions[i].text;
    }
    Constants::logEvent(getQuestionName() + "_submitted");
    std::string segue;
    if (answer.empty()) {
        storeAnswer("");
        // No loans: the debt question is answered as skipped and passed over.
        surveyService()->setQuestion(kDebtQuestion, kNoDebt);
        // Asking for what follows question 3, not 2, is what passes over the debt question just
        // answered.
        segue = mobileStateService()->getNextQuestion(3);
    } else {
        storeAnswer(answer);
        segue = getSegueIdentifier();
    }
    checkSurveyCompletion(segue);
}

void Question2ViewController::handleExistingValue(const std::string& value) {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        // Each box is set either way, so an old check does not survive a restore. A keyword must
        // not occur in another option's text, or that option's answer would check this box too.
        if (auto box = boxes_[i].lock()) box->setChecked(value.find(kOptions[i].keyword) != std::string::npos);
    }
}
