#include "survey/Question3ViewController.h"

#include "platform/uikit/NSAttributedString.h"
#include "survey/QuestionLayout.h"

void Question3ViewController::loadView() {
    Question1ViewController::loadView();
    auto explanation = uikit::UILabel::make({QuestionLayout::kMargin, 320, QuestionLayout::kWidth, 80});
    explanation->setNumberOfLines(0);
    view()->addSubview(explanation);
    mortgageLabel_ = explanation;
}

std::string Question3ViewController::questionText() const {
    return "How much debt do you owe in total?";
}

std::string Question3ViewController::getSegueIdentifier() {
    return mobileStateService()->getNextQuestion(3);
}

void Question3ViewController::viewDidLoad() {
    // The amount question's own set-up is this one's first step; nothing else of it is wanted.
    addSwipeBack();
    uikit::NSAttributedString text(
        kRegularPart, {{uikit::NSFontAttributeName, uikit::UIFont::systemFont(kPointSize, uikit::UIFont::Weight::light)}});
    text.append(uikit::NSAttributedString(
        kBoldPart, {{uikit::NSFontAttributeName, uikit::UIFont::systemFont(kPointSize, uikit::UIFont::Weight::bold)}}));
    if (auto label = mortgageLabel()) {
        label->setAttributedText(text);
        // After the text, so the colour covers both parts.
        label->setTextColor(kTextColor);
    }
}
