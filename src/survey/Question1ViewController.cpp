/*
 * Turns a slider position into a dollar text and a stored text back into a position. The label's
 * text carries the answer between the steps: moving the slider rewrites it, Next stores it and a
 * restored answer replaces it. Label and spoken slider value change together through showAmount(),
 * so code that sets one directly would let them drift apart.
 */
#include "survey/Question1ViewController.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "core/Constants.h"
#include "platform/foundation/NumberFormatter.h"
#include "shell/ScreenControls.h"
#include "survey/QuestionLayout.h"

namespace {

constexpr const char* kAmountLocale = "en_US";

}  // namespace

void Question1ViewController::loadView() {
    AbstractQuestionViewController::loadView();
    auto root = view();
    auto self = sharedAs<Question1ViewController>();
    QuestionLayout::addQuestionLabel(*root, questionText());

    auto amount = uikit::UILabel::make({QuestionLayout::kMargin, 200, QuestionLayout::kWidth, 48});
    amount->setFont(uikit::UIFont::systemFont(34, uikit::UIFont::Weight::bold));
    amount->setTextAlignment(uikit::NSTextAlignment::center);
    root->addSubview(amount);
    label_ = amount;

    auto slider = uikit::UISlider::make({QuestionLayout::kMargin, 260, QuestionLayout::kWidth, 32});
    slider->setMinimumValue(0);
    slider->setMaximumValue(kSliderMaximum);
    slider->setValue(0);
    slider->setAccessibilityLabel(questionText());  // a screen reader names the slider by its question
    slider->setAccessibilityValueScale(1000);       // it counts thousands of dollars, as its amount shows
    ScreenControls::connect(*slider, uikit::UIControl::valueChanged, self,
                            &Question1ViewController::sliderValueChanged);
    root->addSubview(slider);
    slider_ = slider;
    // This must follow the assignment of label_ and slider_, because showAmount() reaches both
    // through those weak outlets and skips one that is not set.
    showAmount(kSkippedAmount);

    nextButton_ = ScreenControls::addSystemButton(*root, QuestionLayout::kConfirmFrame, "Next", self,
                                                  &Question1ViewController::nextButtonPressed);
}

std::string Question1ViewController::questionText() const {
    return "How much do you have in savings and investments?";
}

std::string Question1ViewController::getSegueIdentifier() {
    return mobileStateService()->getNextQuestion(1);
}

std::string Question1ViewController::amountText(float sliderValue) {
    // The fraction is cut off, not rounded: 150.9 gives 150 and then "$150,000". A position below
    // 1 gives "$0", which Next treats as skipped.
    const auto thousands = static_cast<std::int64_t>(std::trunc(sliderValue));
    foundation::NumberFormatter formatter;
    formatter.setNumberStyle(foundation::NumberFormatter::Style::decimal);
    formatter.setLocaleIdentifier(kAmountLocale);
    auto text = "$" + formatter.string(thousands * 1000);
    // Only the full 200 gets the plus sign; 199.9 is cut to 199 and reads "$199,000".
    if (text == kTopAmount) text += "+";
    return text;
}

void Question1ViewController::sliderValueChanged(uikit::ModelObject* /*sender*/) {
    if (auto bar = slider()) showAmount(amountText(bar->value()));
}

void Question1ViewController::showAmount(const std::string& text) {
    if (auto amount = label()) amount->setText(text);
    // A screen reader hears the slider's value as the amount it stands for.
    if (auto bar = slider()) bar->setAccessibilityValue(text);
}

void Question1ViewController::nextButtonPressed(uikit::ModelObject* /*sender*/) {
    const auto name = getQuestionName();
    const auto text = label() ? label()->text().value_or("") : "";
    // A slider left at its start shows this text too, so pressing Next without touching it records
    // a skip.
    if (text == kSkippedAmount) {
        Constants::logEvent(name + "_skipped");
        storeAnswer(kSkippedAnswer);
    } else {
        Constants::logEvent(name + "_submitted");
        storeAnswer(text);
    }
    checkSurveyCompletion(getSegueIdentifier());
}

void Question1ViewController::handleExistingValue(const std::string& value) {
    auto amount = label();
    if (!amount) return;
    // This test comes before the digits are read, since the skip answer is no amount to parse.
    if (value == kSkippedAnswer) {
        showAmount(kSkippedAmount);
        return;
    }
    std::string digits;
    // Dropping all but the digits undoes the formatting: "$200,000+" becomes 200000, which puts
    // the slider at 200.
    for (char c : value) {
        if (c >= '0' && c <= '9') digits += c;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Text without digits, or with more than a 64-bit number can hold, ends here with slider and
    // label unchanged.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        // Only this screen's own answers come back here; anything else is left as it is.
        std::cout << "Catch All" << std::endl;
        return;
    }
    if (auto bar = slider()) bar->setValue(static_cast<float>(number / 1000));
    // The stored text is shown as it came, not formatted again, so its plus sign survives and Next
    // stores the same answer if the slider is not moved.
    showAmount(value);
}
