// Each question screen on the launched application's survey stack: how its controls become the
// stored answer and its event, and how a stored answer comes back into the controls.

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "SurveyAppFixture.h"
#include "platform/uikit/UserInput.h"
#include "shell/ScreenControls.h"
#include "survey/Question1ViewController.h"
#include "survey/Question2ViewController.h"
#include "survey/Question3ViewController.h"
#include "survey/Question4ViewController.h"
#include "survey/Question5ViewController.h"
#include "survey/Question6ViewController.h"
#include "survey/SurveyServiceImpl.h"

namespace {

using namespace surveytest;
using uikit::UserInput;

// Drives the question screens as a user would: a test seeds an answer, opens a screen, works its
// controls and taps the confirming button, then checks the stored text, the event and the screen
// that follows. Answers live in the shared survey service, not in the screens, so they carry over
// from one case of a table to the next unless the case overwrites them. The cases of a test also
// share one navigation stack, which grows with each opened screen.
class QuestionScreensTest : public SurveyAppTest {
  protected:
    void SetUp() override {
        SurveyAppTest::SetUp();
        launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(), Config::SURVEY_Q4(),
                          Config::SURVEY_Q5(), Config::SURVEY_Q6()});
        // Drops the survey events of the launch, so that the first takeEvents() in a test returns
        // just what the test itself caused.
        takeEvents();
    }
    static std::string stored(const std::string& question) {
        return SurveyServiceImpl::sharedInstance()->getQuestion(question);
    }
    static void store(const std::string& question, const std::string& answer) {
        SurveyServiceImpl::sharedInstance()->setQuestion(question, answer);
    }
    // Looks at the top screen whether or not it has finished appearing, unlike shown<T>(). A
    // missing stack gives "none" and a screen without an identifier "?", so a failed comparison
    // prints something readable.
    std::string topScene() const {
        auto current = stack();
        auto top = current ? current->topViewController() : nullptr;
        return top ? top->sceneIdentifier().value_or("?") : "none";
    }
};

// The amount text leaves the device: it reads the same whatever the machine's language.
TEST(AmountTextTest, IsWrittenAsInTheUnitedStatesInEveryLocale) {
    // ICU's default locale belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const char* machine : {"", "de_DE", "fr_FR", "hi_IN"}) {
        if (*machine) icu::Locale::setDefault(icu::Locale(machine), status);
        // The argument counts thousands. The locales would disagree if they had a say: German
        // groups with a dot (150.000), and Hindi groups by lakhs (1,50,000).
        EXPECT_EQ(Question1ViewController::amountText(150), "$150,000") << machine;
        EXPECT_EQ(Question1ViewController::amountText(200), "$200,000+") << machine;
        EXPECT_EQ(Question1ViewController::amountText(7), "$7,000") << machine;
    }
    icu::Locale::setDefault(before, status);
}

// Every question's confirming button reads in the tint: a system button draws its title in it, and
// the loans question's Next, a custom button like its boxes, is given it.
TEST_F(QuestionScreensTest, EveryConfirmingButtonIsInTheTint) {
    // A system button passes by having no title colour of its own, since one would replace the
    // tint. Any other button must carry kTint explicitly, and a missing button fails.
    auto inTint = [](const std::shared_ptr<uikit::UIButton>& button) {
        if (!button) return false;
        if (button->buttonType() == uikit::UIButton::ButtonType::system) return !button->titleColor().has_value();
        return button->titleColor() == ScreenControls::kTint;
    };
    EXPECT_TRUE(inTint(open<Question1ViewController>(SurveyStoryboard::questionScene(1))->nextButton()));
    EXPECT_TRUE(inTint(open<Question2ViewController>(SurveyStoryboard::questionScene(2))->nextButton()));
    EXPECT_TRUE(inTint(open<Question4ViewController>(SurveyStoryboard::questionScene(4))->doneButton()));
    EXPECT_TRUE(inTint(open<Question5ViewController>(SurveyStoryboard::questionScene(5))->nextButton()));
}

// Fractions are cut, not rounded: 0.9 reads as $0 and counts as skipped, and 199.99 stays at
// $199,000 without the plus that 200 gets.
TEST_F(QuestionScreensTest, AmountIsTheSliderInWholeThousandsAndZeroSkips) {
    const struct {
        float slider;
        const char* label;
        const char* storedAnswer;
        const char* event;
    } cases[] = {
        {0, "$0", "SKIPPED", "question1_skipped"},
        {0.9f, "$0", "SKIPPED", "question1_skipped"},
        {150.9f, "$150,000", "$150,000", "question1_submitted"},
        {199.99f, "$199,000", "$199,000", "question1_submitted"},
        {200, "$200,000+", "$200,000+", "question1_submitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto screen = open<Question1ViewController>("Question1ViewController");
        ASSERT_TRUE(screen);
        // The stored answer of the previous case may already have placed the slider. Going to 50
        // first makes the next slide a real change, even when its target is 0.
        UserInput::slide(screen->slider(), 50);
        UserInput::slide(screen->slider(), c.slider);
        EXPECT_EQ(screen->label()->text(), c.label);
        ASSERT_TRUE(UserInput::tap(screen->nextButton()));
        EXPECT_EQ(stored("question1"), c.storedAnswer);
        // Comparing the whole list also rules out a second event, such as a skip reported along
        // with a submit.
        EXPECT_EQ(takeEvents(), std::vector<std::string>{c.event});
        EXPECT_TRUE(waitFor<Question2ViewController>()) << "on to the next listed question";
    }
}

// Restoring reverses amountText: "$200,000+" loses its sign, comma and plus and becomes 200, and
// "$45,000" becomes 45.
TEST_F(QuestionScreensTest, AmountComesBackFromTheStoredAnswer) {
    const struct {
        const char* storedAnswer;
        float slider;
        const char* label;
    } cases[] = {
        {"$200,000+", 200, "$200,000+"}, {"$45,000", 45, "$45,000"}, {"$0", 0, "$0"},
        {"SKIPPED", 80, "$0"},  // the slider keeps its place
        {"", 80, "$0"},         // nothing stored: the controls stay as the scene left them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedAnswer);
        store("question1", c.storedAnswer);
        // open() is not used here because the slider has to stand at 80 before the screen appears,
        // and the slider can be reached once the view is loaded. A stored "$45,000" then moves it
        // to 45, while "SKIPPED" leaves it at 80 with the label still at "$0".
        auto screen = uikit::UIStoryboard::named("Main")->instantiate<Question1ViewController>("Question1ViewController");
        screen->loadViewIfNeeded();
        screen->slider()->setValue(80);
        stack()->pushViewController(screen, false);
        ASSERT_TRUE(waitFor<Question1ViewController>());
        EXPECT_EQ(screen->slider()->value(), c.slider);
        EXPECT_EQ(screen->label()->text(), c.label);
    }
}

TEST_F(QuestionScreensTest, DebtSharesTheAmountScreenUnderItsOwnQuestion) {
    auto screen = open<Question3ViewController>("Question3ViewController");
    ASSERT_TRUE(screen);
    const auto text = screen->mortgageLabel()->attributedText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), std::string(Question3ViewController::kRegularPart) + "exclude mortgage.");
    // Must fall inside the bold words at the end of the text; if the wording before them changes
    // length, check this index again.
    const std::size_t boldAt = 79;
    EXPECT_EQ(text->attribute(uikit::NSFontAttributeName, 0),
              uikit::NSAttributeValue(uikit::UIFont::systemFont(17.0, uikit::UIFont::Weight::light)));
    EXPECT_EQ(text->attribute(uikit::NSFontAttributeName, boldAt),
              uikit::NSAttributeValue(uikit::UIFont::systemFont(17.0, uikit::UIFont::Weight::bold)));
    for (std::size_t at : {std::size_t{0}, boldAt})
        EXPECT_EQ(text->attribute(uikit::NSForegroundColorAttributeName, at),
                  uikit::NSAttributeValue(uikit::UIColor(0.2, 0.604, 0.839, 1.0)));

    // The same slider rule as for the amount, but the answer and the event go under question3 and
    // the way leads to the credit score.
    UserInput::slide(screen->slider(), 35);
    ASSERT_TRUE(UserInput::tap(screen->nextButton()));
    EXPECT_EQ(stored("question3"), "$35,000");
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"question3_submitted"});
    EXPECT_TRUE(waitFor<Question4ViewController>());
}

// The answer follows the order of the boxes, not of the taps: tapping 4 and then 0 gives
// "Mortgage; Payday loan; ". Each text but "Other" brings its own "; ", so the separator trails
// when Other is unchecked. With no box checked the event is still a submit, but the debt is stored
// as "$0" and its question is passed over.
TEST_F(QuestionScreensTest, LoanTypesAreTheCheckedTextsAndNoneSkipsTheDebtQuestion) {
    const struct {
        const char* name;
        std::vector<int> taps;  // box indexes, in tap order
        const char* answer;
        const char* debt;
        const char* next;
    } cases[] = {
        {"None", {}, "", "$0", "Question4ViewController"},
        {"OnlyOther", {5}, "Other", "", "Question3ViewController"},
        {"MortgageAndPayday", {4, 0}, "Mortgage; Payday loan; ", "", "Question3ViewController"},
        {"TouchedTwice", {1, 1}, "", "$0", "Question4ViewController"},
        {"All", {0, 1, 2, 3, 4, 5}, "Mortgage; Credit card debt; Student loan; Auto loan; Payday loan; Other", "",
         "Question3ViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, "Other" from the second case would come back checked in the third and join
        // its answer, and a "$0" left in question3 would look like the work of a later case.
        store("question2", "");
        store("question3", "");
        auto screen = open<Question2ViewController>("Question2ViewController");
        ASSERT_TRUE(screen);
        // Same order as the texts in the joined answer; the tap indexes count from 0 in this
        // array.
        const std::shared_ptr<CheckboxButton> boxes[] = {screen->mortgageButton(), screen->creditButton(),
                                                         screen->studentButton(),  screen->autoButton(),
                                                         screen->paydayButton(),   screen->otherButton()};
        for (int tap : c.taps) ASSERT_TRUE(UserInput::tap(boxes[tap]));
        ASSERT_TRUE(UserInput::tap(screen->nextButton()));
        EXPECT_EQ(stored("question2"), c.answer);
        EXPECT_EQ(stored("question3"), c.debt);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{"question2_submitted"});
        // The next screen differs by case, so it is compared by scene name; waitFor<T>() needs its
        // type fixed at compile time.
        EXPECT_TRUE(settle([&] { return topScene() == c.next; })) << topScene();
    }
}

// The keywords are matched with their case: "mortgage; credit card debt; " checks nothing. Every
// row expects the mortgage box unchecked although it is checked beforehand, so a restore that
// merely added checks would fail.
TEST_F(QuestionScreensTest, LoanTypesComeBackByKeyword) {
    const struct {
        const char* storedAnswer;
        std::vector<bool> checked;
    } cases[] = {
        {"Credit card debt; Other", {false, true, false, false, false, true}},
        {"mortgage; credit card debt; ", {false, false, false, false, false, false}},
        {"SKIPPED", {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedAnswer);
        store("question2", c.storedAnswer);
        auto screen = uikit::UIStoryboard::named("Main")->instantiate<Question2ViewController>("Question2ViewController");
        screen->loadViewIfNeeded();
        screen->mortgageButton()->setChecked(true);  // set before: a restore sets every box
        stack()->pushViewController(screen, false);
        ASSERT_TRUE(waitFor<Question2ViewController>());
        const std::shared_ptr<CheckboxButton> boxes[] = {screen->mortgageButton(), screen->creditButton(),
                                                         screen->studentButton(),  screen->autoButton(),
                                                         screen->paydayButton(),   screen->otherButton()};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(boxes[i]->isChecked(), c.checked[i]) << i;
    }
}

// Which radio buttons show filled, 1-based, on a screen with `count` options.
template <class Screen>
std::vector<int> filled(const Screen& screen, int count, const std::string& filledImage) {
    std::vector<int> found;
    // `count` must not exceed the screen's options: button(6) is null on the stress screen, and
    // its image is read here without a check.
    for (int k = 1; k <= count; ++k) {
        if (screen.button(k)->image() == filledImage) found.push_back(k);
    }
    return found;
}

// Taps are button numbers from 1. Choosing 5 after 2 leaves just 5 filled, and tapping 6 twice
// keeps it chosen, where a loan box would be unchecked again. The event names have an underscore
// before the number, unlike those of questions 1 to 3.
TEST_F(QuestionScreensTest, CreditScoreIsOneChosenRange) {
    const struct {
        const char* name;
        std::vector<int> taps;
        std::vector<int> filledAfter;
        const char* answer;
        const char* event;
    } cases[] = {
        {"NoChoice", {}, {}, "SKIPPED", "question_4_skipped"},
        {"MovedChoice", {2, 5}, {5}, "Bad - 549 & below", "question_4_submitted"},
        {"SameTwice", {6, 6}, {6}, "I'm not sure", "question_4_submitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the choice stored by the previous case, which would otherwise be filled in when
        // the screen opens.
        store("question4", "");
        auto screen = open<Question4ViewController>("Question4ViewController");
        ASSERT_TRUE(screen);
        for (int tap : c.taps) ASSERT_TRUE(UserInput::tap(screen->button(tap)));
        EXPECT_EQ(filled(*screen, 6, "filledradiobutton"), c.filledAfter);
        ASSERT_TRUE(UserInput::tap(screen->doneButton()));
        EXPECT_EQ(stored("question4"), c.answer);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{c.event});
        EXPECT_TRUE(waitFor<Question5ViewController>());
    }
}

// A stored text in another case, or with a curly apostrophe in place of the straight one, selects
// nothing.
TEST_F(QuestionScreensTest, ChoicesComeBackOnlyForTheirExactText) {
    const struct {
        const char* scene;
        const char* question;
        const char* storedAnswer;
        std::vector<int> filledAfter;
    } cases[] = {
        {"Question4ViewController", "question4", "Fair - 620 - 679", {3}},
        {"Question4ViewController", "question4", "fair - 620 - 679", {}},
        {"Question4ViewController", "question4", "I\u2019m not sure", {}},
        {"Question4ViewController", "question4", "SKIPPED", {}},
        {"Question6ViewController", "question6", "Very stressed", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.storedAnswer);
        store(c.question, c.storedAnswer);
        // The stress scene is opened through the credit score's type as well, which works because
        // its controller can be cast to that type.
        auto screen = open<Question4ViewController>(c.scene);
        ASSERT_TRUE(screen);
        // Five is the number of buttons both screens have. The sixth credit range is left out of
        // this count, so the check of answer() below is what would notice it being chosen.
        EXPECT_EQ(filled(*screen, 5, "filledradiobutton"), c.filledAfter);
        EXPECT_EQ(screen->answer().has_value(), !c.filledAfter.empty());
    }
}

// The stored answer is the number as text, so a stored "3" lights the third button, and tapping
// Next without a new choice submits "3" again.
TEST_F(QuestionScreensTest, RatingIsTheChosenButtonsTag) {
    const struct {
        const char* name;
        std::string storedBefore;
        std::vector<int> taps;
        std::vector<int> activeAfter;
        const char* answer;
        const char* event;
    } cases[] = {
        {"NoChoice", "", {}, {}, "SKIPPED", "question_5_skipped"},
        {"MovedChoice", "", {2, 4}, {4}, "4", "question_5_submitted"},
        {"Restored", "3", {}, {3}, "3", "question_5_submitted"},
        {"RestoredSkip", "SKIPPED", {}, {}, "SKIPPED", "question_5_skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("question5", c.storedBefore);
        auto screen = open<Question5ViewController>("Question5ViewController");
        ASSERT_TRUE(screen);
        for (int tap : c.taps) ASSERT_TRUE(UserInput::tap(screen->button(tap)));
        std::vector<int> active;
        for (int n = 1; n <= 5; ++n) {
            const auto image = screen->button(n)->image();
            // Each button has two pictures, such as "activerating4" and "rating4". Checking the
            // plain one as well catches a button left with a wrong picture after the choice moves.
            if (image == "activerating" + std::to_string(n)) {
                active.push_back(n);
            } else {
                EXPECT_EQ(image, "rating" + std::to_string(n));
            }
        }
        EXPECT_EQ(active, c.activeAfter);
        ASSERT_TRUE(UserInput::tap(screen->nextButton()));
        EXPECT_EQ(stored("question5"), c.answer);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{c.event});
        EXPECT_TRUE(waitFor<Question6ViewController>());
    }
}

TEST_F(QuestionScreensTest, StressDoneButtonIsOutlinedInTheSurveyBlue) {
    auto screen = open<Question6ViewController>("Question6ViewController");
    ASSERT_TRUE(screen);
    // 154/255 and 214/255 are about 0.6039 and 0.8392, not the rounded 0.604 and 0.839 that the
    // debt label is compared with.
    EXPECT_EQ(screen->doneButton()->layer()->borderColor(), uikit::UIColor(0.2, 154.0 / 255.0, 214.0 / 255.0, 1.0));
    EXPECT_EQ(screen->button(6), nullptr) << "five options only";
    // The text lookup still knows the sixth credit range although there is no sixth button here,
    // so it cannot be used to count a screen's options.
    EXPECT_EQ(screen->answerText(6), "I'm not sure");
}

TEST_F(QuestionScreensTest, SwipingGoesBackAndTheEarlierScreenShowsItsAnswer) {
    auto first = open<Question1ViewController>("Question1ViewController");
    ASSERT_TRUE(first);
    UserInput::slide(first->slider(), 120);
    ASSERT_TRUE(UserInput::tap(first->nextButton()));
    auto second = waitFor<Question2ViewController>();
    ASSERT_TRUE(second);
    // Makes the hidden slider differ from the stored "$120,000". Finding 120 after the return
    // shows that the answer is restored each time the screen comes back, not just when its view
    // loads.
    UserInput::slide(first->slider(), 10);  // behind the second screen, out of sight

    ASSERT_TRUE(UserInput::swipe(second->view(), uikit::UISwipeGestureRecognizer::right));
    // The same object must return: the swipe pops the second screen and does not build a new first
    // one.
    ASSERT_EQ(waitFor<Question1ViewController>(), first);
    EXPECT_EQ(first->label()->text(), "$120,000");
    EXPECT_EQ(first->slider()->value(), 120);
    EXPECT_EQ(stored("question2"), "") << "going back stores nothing";

    // The first screen of the stack stays where it is.
    while (stack()->viewControllers().size() > 1) stack()->popViewController(false);
    settle([&] { return topScene() == "Question0ViewController"; });
    auto intro = stack()->topViewController();
    UserInput::swipe(intro->view(), uikit::UISwipeGestureRecognizer::right);
    // The condition never holds, so this uses up its 0.2 seconds and gives an unwanted pop time to
    // show itself before the top screen is compared.
    settle([] { return false; }, 0.2);
    EXPECT_EQ(stack()->topViewController(), intro);
}

}  // namespace
