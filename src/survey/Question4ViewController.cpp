/*
 * Runs a one-of-many question: loadView builds the radio buttons, viewDidLoad sets the option
 * texts, and each appearance empties the buttons before a stored answer is restored. Option k
 * links the button with tag k, its text and its picture, all held in array slot k - 1. A tap
 * changes only answer_ and the pictures; Done stores the choice and then moves on. Derived screens
 * call buildScene with their own titles and set their own texts.
 */
#include "survey/Question4ViewController.h"

#include <iostream>

#include "shell/ScreenControls.h"
#include "survey/QuestionLayout.h"

namespace {

constexpr std::array<const char*, Question4ViewController::kOptionCount> kCreditRanges{
    "Excellent - 740+", "Good - 680 - 740", "Fair - 620 - 679", "Poor - 550 - 619", "Bad - 549 & below",
    "I'm not sure"};

}  // namespace

void Question4ViewController::loadView() {
    AbstractQuestionViewController::loadView();
    buildScene("What is your credit score?", {kCreditRanges.begin(), kCreditRanges.end()});
}

void Question4ViewController::buildScene(const std::string& question, const std::vector<std::string>& titles) {
    auto root = view();
    auto self = sharedAs<Question4ViewController>();
    QuestionLayout::addQuestionLabel(*root, question);
    // Stops at the shorter of titles and buttons_. Five titles give tags 1 to 5 and leave
    // button(6) null, so a button has to be tested before use.
    for (std::size_t i = 0; i < titles.size() && i < buttons_.size(); ++i) {
        const int tag = static_cast<int>(i) + 1;
        auto radio = QuestionLayout::addOptionButton(*root, static_cast<int>(i), titles[i], tag, kEmptyRadio);
        ScreenControls::connect(*radio, uikit::UIControl::touchUpInside, self, &Question4ViewController::buttonPressed);
        buttons_[i] = radio;
    }
    doneButton_ = ScreenControls::addSystemButton(*root, QuestionLayout::kConfirmFrame, "Done", self,
                                                  &Question4ViewController::doneButtonPressed);
}

void Question4ViewController::viewDidLoad() {
    AbstractQuestionViewController::viewDidLoad();
    for (int k = 1; k <= kOptionCount; ++k) setAnswerText(k, kCreditRanges[k - 1]);
}

void Question4ViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The call above goes straight to UIViewController, so binding the services is a step of this
    // method. Restoring comes last because a reset after it would empty the restored button again.
    bindServicesAndCheckSignOut();
    resetButtons();
    restoreStoredAnswer();
}

std::string Question4ViewController::getSegueIdentifier() {
    return mobileStateService()->getNextQuestion(4);
}

// Matches against the texts set in viewDidLoad, so those must be in place first: "Fair - 620 -
// 679" is found at k = 3 and fills button 3. "SKIPPED" equals no option text and ends at the log
// line with answer_ unchanged.
void Question4ViewController::handleExistingValue(const std::string& value) {
    for (int k = 1; k <= kOptionCount; ++k) {
        if (answerText(k) == value) {
            answer_ = value;
            if (auto radio = button(k)) QuestionLayout::showOption(*radio, kFilledRadio, true);
            return;
        }
    }
    std::cout << "Catch All" << std::endl;
}

void Question4ViewController::resetButtons() {
    for (int k = 1; k <= kOptionCount; ++k) {
        if (auto radio = button(k)) QuestionLayout::showOption(*radio, kEmptyRadio, false);
    }
}

void Question4ViewController::buttonPressed(uikit::ModelObject* sender) {
    resetButtons();
    auto* view = dynamic_cast<uikit::UIView*>(sender);
    // A sender that is no view counts as tag 0. The range check turns it away before
    // answerText(k), whose at() would throw for an index outside the array.
    const int k = view ? view->tag() : 0;
    if (k < 1 || k > kOptionCount) {
        std::cout << "Catch All" << std::endl;
        return;
    }
    answer_ = answerText(k);
    if (auto radio = button(k)) QuestionLayout::showOption(*radio, kFilledRadio, true);
}

void Question4ViewController::doneButtonPressed(uikit::ModelObject* /*sender*/) {
    storeChoice(answer_, "question_4");
    checkSurveyCompletion(getSegueIdentifier());
}
