/*
 * Builds the labels and option buttons the survey scenes share, at fixed positions. Each new view
 * is added to the parent before it is returned, so a caller may keep just a weak pointer. Later
 * changes of an option go through showOption, which keeps picture and accessibility state in step.
 */
#include "survey/QuestionLayout.h"

#include <utility>

std::shared_ptr<uikit::UILabel> QuestionLayout::addQuestionLabel(uikit::UIView& parent, std::string text) {
    auto label = uikit::UILabel::make({kMargin, 80, kWidth, 100});
    label->setNumberOfLines(0);
    label->setFont(uikit::UIFont::systemFont(22, uikit::UIFont::Weight::semibold));
    label->setText(std::move(text));
    label->setAccessibilityTraits(uikit::UIView::accessibilityHeader);
    parent.addSubview(label);
    return label;
}

void QuestionLayout::showOption(uikit::UIButton& option, std::string image, bool chosen) {
    option.setImage(std::move(image));
    option.setAccessibilitySelected(chosen);
}

uikit::CGRect QuestionLayout::optionFrame(int index) {
    // Rows are 52 apart: row 0 starts at 200 and row 5 at 460, ending at 504. Row 6 ends at 556,
    // the last to clear the confirm button at 580.
    return {kMargin, kOptionTop + index * (kOptionHeight + kOptionGap), kWidth, kOptionHeight};
}

std::shared_ptr<uikit::UIButton> QuestionLayout::addOptionButton(uikit::UIView& parent, int index,
                                                                 std::string title, int tag, std::string image) {
    auto button = std::make_shared<uikit::UIButton>(uikit::UIButton::ButtonType::custom, optionFrame(index));
    button->setTitle(std::move(title));
    button->setTitleColor(uikit::UIColor::black());  // a custom button's own is white
    button->setTag(tag);
    button->setImage(std::move(image));
    button->setAccessibilityTraits(uikit::UIView::accessibilityButton | uikit::UIView::accessibilityRadioButton);
    parent.addSubview(button);
    return button;
}
