/*
 * Runs a rating scale in which the tag n is at once the position, the picture's suffix and the
 * answer: button 4 shows "rating4" or "activerating4" and answers "4". loadView fills buttons_,
 * and each appearance shows them all inactive before restoring. A stored answer is restored
 * through buttonPressed, so it leaves the same state as a tap. Next stores the answer and then
 * moves on.
 */
#include "survey/Question5ViewController.h"

#include <charconv>
#include <iostream>

#include "shell/ScreenControls.h"
#include "survey/QuestionLayout.h"

void Question5ViewController::loadView() {
    AbstractQuestionViewController::loadView();
    auto root = view();
    auto self = sharedAs<Question5ViewController>();
    QuestionLayout::addQuestionLabel(*root, "How would you rate your finances today, from 1 (poor) to 5 (great)?");
    constexpr double kSide = 56;
    // Shares the width the buttons leave among the gaps between them: (327 - 5 * 56) / 4 = 11.75.
    // Button 5 then starts at 24 + 4 * 67.75 = 295 and ends at 351, the right edge of the question
    // label.
    constexpr double kGap = (QuestionLayout::kWidth - kRatingCount * kSide) / (kRatingCount - 1);
    for (int n = 1; n <= kRatingCount; ++n) {
        auto rating = std::make_shared<uikit::UIButton>(
            uikit::UIButton::ButtonType::custom,
            uikit::CGRect{QuestionLayout::kMargin + (n - 1) * (kSide + kGap), 240, kSide, kSide});
        rating->setTag(n);
        rating->setImage(kInactiveImageStem + std::to_string(n));
        // The circle's number is a picture: a screen reader reads the label.
        rating->setAccessibilityLabel(std::to_string(n));
        rating->setAccessibilityTraits(uikit::UIView::accessibilityButton | uikit::UIView::accessibilityRadioButton);
        ScreenControls::connect(*rating, uikit::UIControl::touchUpInside, self, &Question5ViewController::buttonPressed);
        root->addSubview(rating);
        // The slot is weak and keeps nothing alive; the button lasts because root has just taken
        // it as a subview.
        buttons_[n - 1] = rating;
    }
    nextButton_ = ScreenControls::addSystemButton(*root, QuestionLayout::kConfirmFrame, "Next", self,
                                                  &Question5ViewController::nextButtonPressed);
}

void Question5ViewController::viewWillAppear(bool animated) {
    AbstractQuestionViewController::viewWillAppear(animated);
    // Must come before restoring, or it would turn the restored button inactive again.
    resetButtons();
    restoreStoredAnswer();
}

std::string Question5ViewController::getSegueIdentifier() {
    return mobileStateService()->getNextQuestion(5);
}

void Question5ViewController::resetButtons() {
    for (int n = 1; n <= kRatingCount; ++n) {
        if (auto rating = button(n)) QuestionLayout::showOption(*rating, kInactiveImageStem + std::to_string(n), false);
    }
}

void Question5ViewController::buttonPressed(uikit::ModelObject* sender) {
    auto* rating = dynamic_cast<uikit::UIButton*>(sender);
    // Leaves before the reset, so a sender that is no button does not disturb the current choice.
    if (!rating) return;
    resetButtons();
    answer_ = std::to_string(rating->tag());
    QuestionLayout::showOption(*rating, kActiveImageStem + *answer_, true);
}

void Question5ViewController::handleExistingValue(const std::string& value) {
    // A skipped question is an expected answer with no button of its own, so it returns without
    // the log line.
    if (value == kSkippedAnswer) return;
    int tag = 0;
    // The whole text has to be a number: "4" is taken, "4.5" stops at the point and so fails the
    // end check, "" and "four" give an error, and "7" parses but is out of range.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), tag);
    // Only a rating button's own tag is restored: tag 0 would find the screen's root view.
    auto found = (error == std::errc() && end == value.data() + value.size() && tag >= 1 && tag <= kRatingCount)
                     ? view()->viewWithTag(tag)
                     : nullptr;
    // The cast gives null both when no view was found and when the view is no button, so either
    // case falls through to the log line.
    if (auto rating = std::dynamic_pointer_cast<uikit::UIButton>(found)) {
        buttonPressed(rating.get());
        return;
    }
    std::cout << "Catch All" << std::endl;
}

void Question5ViewController::nextButtonPressed(uikit::ModelObject* /*sender*/) {
    storeChoice(answer_, "question_5");
    checkSurveyCompletion(getSegueIdentifier());
}
