/*
 * Exercises the budget editor as a person uses it: typing and pasting amounts, paging, going back
 * and submitting. Each test opens the editor on a given number of questions and acts mostly
 * through UserInput, then reads the screen, the shared service and the events logged since a mark.
 * Next writes the field's amount to the service before another question is shown, so the service
 * and not the screen carries amounts from page to page and between visits. The submission tests
 * move a model clock by hand to check the order of alert, toast and return to the root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIApplication.h"
#include "snapshot/BudgetScreensFixture.h"

namespace {

using namespace snapshottest;
using uikit::NSRange;
using uikit::UserInput;
using Editor = BudgetCheckupViewController;
using Field = std::shared_ptr<uikit::UITextField>;

const uikit::NSAttributes kAmountTyping{{uikit::NSForegroundColorAttributeName, Editor::kAmountColor}};

// The amount field as the person edits it. Only whole dollars enter it, at most nine digits: a typed
// point drops the cents that follow, a pasted amount loses its grouping and cents; the first digit
// after the "$" cannot be deleted away, and typing over a selection that holds it puts the typed digit
// in its place.
TEST_F(BudgetScreensTest, AmountFieldTakesOnlyWhatReadsBackAsTyped) {
    auto editor = openEditor(1);
    ASSERT_TRUE(editor);
    auto field = editor->valueField();
    ASSERT_TRUE(field->isFirstResponder()) << "the keyboard is up from the start";

    const auto atEnd = [](const Field& f) { UserInput::select(f, {f->attributedText().length(), 0}); };
    const struct {
        const char* before;
        const char* edit;
        std::function<void(const Field&)> act;
        const char* after;
    } rows[] = {
        {"$0", "type 7 at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "7");
         },
         "$7"},
        {"$0", "type 7 before the $",
         [](const Field& f) {
             // The digit lands after the "$" although the caret stood before it, and replaces the
             // lone 0.
             UserInput::select(f, {0, 0});
             UserInput::type(f, "7");
         },
         "$7"},
        {"$0", "paste 12a",
         [&](const Field& f) {
             // One wrong character refuses the whole paste; the 12 is not kept.
             atEnd(f);
             UserInput::paste(f, "12a");
         },
         "$0"},
        {"$0", "paste 12",
         [&](const Field& f) {
             atEnd(f);
             UserInput::paste(f, "12");
         },
         "$12"},
        {"$0", "type 0 at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "0");
         },
         "$0"},
        {"$0", "backspace at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::backspace(f);
         },
         "$0"},
        {"$0", "select the 0, type 5",
         [](const Field& f) {
             UserInput::replace(f, {1, 1}, "5");
         },
         "$5"},
        {"$7", "backspace at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::backspace(f);
         },
         "$0"},
        {"$75", "backspace at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::backspace(f);
         },
         "$7"},
        {"$75", "backspace after the $",
         [](const Field& f) {
             // The "$" itself may be deleted. The field then goes on without it, as the next rows
             // show.
             UserInput::select(f, {1, 0});
             UserInput::backspace(f);
         },
         "75"},
        {"75", "type 3 at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "3");
         },
         "753"},
        {"75", "backspace at the end",
         [&](const Field& f) {
             // With no "$", the 5 stands at index 1, the place of the first digit in "$75", and
             // deleting it resets the field to "$0" and does not leave "7".
             atEnd(f);
             UserInput::backspace(f);
         },
         "$0"},
        {"$75", "select all, type 9",
         [](const Field& f) {
             UserInput::replace(f, {0, 3}, "9");
         },
         "$9"},
        {"$80", "select all, type 180",
         [](const Field& f) {
             // Typed key by key: the 1 takes the place of the whole selection and gives "$1", then
             // 8 and 0 follow it to "$18" and "$180". The caret has to end up behind the 1 for
             // that.
             UserInput::select(f, {0, 3});
             UserInput::type(f, "180");
         },
         "$180"},
        {"$75", "select the digits, type 4",
         [](const Field& f) {
             UserInput::replace(f, {1, 2}, "4");
         },
         "$4"},
        {"$75", "select the 7, type 3",
         [](const Field& f) {
             UserInput::replace(f, {1, 1}, "3");
         },
         "$35"},
        {"$0", "type 20.75",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "20.75");
         },
         "$20"},
        {"$20", "type .7, backspace, type 5",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, ".7");
             // The 7 was dropped as cents, so backspace takes the 0 of "$20" and ends the skipping
             // of cents: the 5 then enters and makes "$25".
             UserInput::backspace(f);
             UserInput::type(f, "5");
         },
         "$25"},
        {"$20", "type .754",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, ".754");
         },
         "$20"},
        {"$205", "type a point after the 2",
         [](const Field& f) {
             // Between 2 and 05 the point turns 05 into cents, which are dropped.
             UserInput::select(f, {2, 0});
             UserInput::type(f, ".");
         },
         "$2"},
        {"$0", "paste 20.75",
         [&](const Field& f) {
             atEnd(f);
             UserInput::paste(f, "20.75");
         },
         "$20"},
        {"$0", "paste 1,250",
         [&](const Field& f) {
             atEnd(f);
             UserInput::paste(f, "1,250");
         },
         "$1250"},
        {"$3", "paste 1 250 at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::paste(f, "1 250");
         },
         "$31250"},
        {"$75", "select all, paste $1,250.99",
         [](const Field& f) {
             UserInput::select(f, {0, 3});
             UserInput::paste(f, "$1,250.99");
         },
         "$1250"},
        {"$7", "paste 1.2.3",
         [&](const Field& f) {
             atEnd(f);
             UserInput::paste(f, "1.2.3");
         },
         "$7"},
        {"$75", "select all, backspace",
         [](const Field& f) {
             UserInput::select(f, {0, 3});
             UserInput::backspace(f);
         },
         "$0"},
        {"$7", "type 0 after the $",
         [](const Field& f) {
             // A zero put in front of an existing digit is kept; "$07" still reads as 7.
             UserInput::select(f, {1, 0});
             UserInput::type(f, "0");
         },
         "$07"},
        {"$7", "type x at the end",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "x");
         },
         "$7"},
        {"", "type 5", [](const Field& f) { UserInput::type(f, "5"); }, "5"},
        {"$123456789", "type a tenth digit",
         [&](const Field& f) {
             atEnd(f);
             UserInput::type(f, "0");
         },
         "$123456789"},
        {"$0", "paste ten digits",
         [&](const Field& f) {
             // A paste over the limit of nine digits is refused whole, not cut to its first nine.
             atEnd(f);
             UserInput::paste(f, "1234567890");
         },
         "$0"},
        {"$-5", "type 3 at the end",
         [&](const Field& f) {
             // A negative amount that is already in the field can be extended; its minus sign
             // stays in front.
             atEnd(f);
             UserInput::type(f, "3");
         },
         "$-53"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.before) + ": " + row.edit);
        field->setText(std::string(row.before));
        row.act(field);
        EXPECT_EQ(field->text(), row.after);
        // Checked after refused edits too, since the next typed digit takes these attributes.
        EXPECT_EQ(field->typingAttributes(), kAmountTyping);
    }
}

TEST_F(BudgetScreensTest, ResetTextIsTheAmountColour) {
    auto editor = openEditor(1);
    ASSERT_TRUE(editor);
    editor->makePrefix();
    const auto& text = editor->valueField()->attributedText();
    ASSERT_EQ(text.string(), "$0");
    ASSERT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text.runs()[0].attributes, kAmountTyping);
}

TEST_F(BudgetScreensTest, DisplayFillsThePageFromTheQuestion) {
    auto editor = openEditor(5);
    ASSERT_TRUE(editor);
    const struct {
        BudgetQuestion question;
        const char* name;
        const char* amount;
    } cases[] = {{{"Rent", "<b>Monthly</b>", 250, "q"}, "Rent", "$250"},
                 {{"Food", "x", 0, std::nullopt}, "Food", "$0"},
                 {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "", "$0"},
                 {{"Refund", "y", -5, std::nullopt}, "Refund", "$-5"}};
    for (const auto& c : cases) {
        // A missing amount shows as "$0", the same as a stored 0, and a negative one keeps its
        // sign.
        editor->displayQuestion(c.question);
        EXPECT_EQ(editor->nameLabel()->text().value_or(""), c.name);
        EXPECT_EQ(editor->valueField()->text(), c.amount);
    }

    // The description carries the line spacing over its whole length, centred.
    editor->displayQuestion({"Rent", "Pay <b>rent</b> on time", 250, "q"});
    const auto& description = editor->descriptionView()->attributedText();
    EXPECT_EQ(description.string(), "Pay rent on time");
    // The bold word may split the text into several runs, and each must carry the style; at
    // throws, and so fails the test, where a run has none.
    for (const auto& run : description.runs()) {
        const auto& style =
            std::get<uikit::NSParagraphStyle>(run.attributes.at(uikit::NSParagraphStyleAttributeName));
        EXPECT_EQ(style.lineSpacing, 4.0);
        EXPECT_EQ(style.alignment, uikit::NSTextAlignment::center);
    }
    EXPECT_EQ(editor->descriptionView()->textAlignment(), uikit::NSTextAlignment::center);
}

// Next stores each page's amount and moves on; the last page reads "Submit". A swipe goes back
// without storing; on the first page it leaves.
TEST_F(BudgetScreensTest, PagingStoresOnNextOnly) {
    auto editor = openEditor(3);
    ASSERT_TRUE(editor);
    auto field = editor->valueField();
    EXPECT_EQ(editor->pageLabel()->text(), "1 of 3");
    EXPECT_EQ(editor->nextButton()->title(), "Next");
    EXPECT_EQ(field->text(), "$250");

    // From "$250" this leaves "$2", so typing 10 makes the 210 stored below.
    UserInput::backspace(field);
    UserInput::backspace(field);
    UserInput::type(field, "10");
    auto mark = eventMark();
    UserInput::tap(editor->nextButton());
    // The order matters: set_budget_question comes before the move to the next question, so the
    // amount goes to the page it was typed on.
    EXPECT_EQ(events(mark),
              (std::vector<std::string>{"budget_next_pressed", "set_budget_question", "get_next_question",
                                        "get_budget_question", "button_pressed"}));
    EXPECT_EQ(service()->getQuestion(0).value, 210);
    EXPECT_EQ(editor->pageLabel()->text(), "2 of 3");
    EXPECT_EQ(field->text(), "$0");
    EXPECT_TRUE(field->isFirstResponder());

    UserInput::type(field, "42");
    mark = eventMark();
    UserInput::tap(editor->nextButton());
    EXPECT_EQ(events(mark),
              (std::vector<std::string>{"budget_next_pressed", "set_budget_question", "get_next_question",
                                        "get_budget_question", "last_question", "button_pressed"}));
    EXPECT_EQ(editor->pageLabel()->text(), "3 of 3");
    EXPECT_EQ(editor->nextButton()->title(), "Submit");

    UserInput::type(field, "99");
    mark = eventMark();
    UserInput::swipe(editor->view(), uikit::UISwipeGestureRecognizer::right);
    EXPECT_EQ(events(mark), (std::vector<std::string>{"get_previous_question", "get_budget_question"}));
    EXPECT_EQ(editor->pageLabel()->text(), "2 of 3");
    EXPECT_EQ(field->text(), "$42");
    // Questions are counted from 0, so index 2 is the third page, where the 99 was typed.
    EXPECT_FALSE(service()->getQuestion(2).value) << "the swipe stored nothing";

    UserInput::tap(editor->nextButton());  // the last page again
    // The mark is still the one set before the swipe, so the list holds both moves; a single
    // last_question means the swipe back logged none.
    const auto again = events(mark);
    EXPECT_EQ(again.back(), "button_pressed");
    EXPECT_EQ(std::count(again.begin(), again.end(), "last_question"), 1) << "the last page shown again";

    // These two go from page 3 to page 1; the third one, after the mark, finds no earlier page and
    // leaves.
    UserInput::swipe(editor->view(), uikit::UISwipeGestureRecognizer::right);
    UserInput::swipe(editor->view(), uikit::UISwipeGestureRecognizer::right);
    mark = eventMark();
    UserInput::swipe(editor->view(), uikit::UISwipeGestureRecognizer::right);
    EXPECT_EQ(events(mark), std::vector<std::string>{"budget_dismissed"});
    ASSERT_TRUE(settle([&] { return resting(top<BudgetIntroViewController>()); }));

    // Coming back starts on the first page with the amounts stored.
    UserInput::tap(top<BudgetIntroViewController>()->startButton());
    editor = editorShown();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->pageLabel()->text(), "1 of 3");
    // The 210 comes from the service, which kept it while the editor was gone.
    EXPECT_EQ(editor->valueField()->text(), "$210");
}

TEST_F(BudgetScreensTest, BackLeavesWithoutSubmitting) {
    auto editor = openEditor(2);
    ASSERT_TRUE(editor);
    // The light style lasts while the editor is up and has to be given back on leaving, as checked
    // below.
    EXPECT_EQ(uikit::UIApplication::shared()->statusBarStyle(), uikit::UIStatusBarStyle::lightContent);
    const auto mark = eventMark();
    UserInput::tap(editor->backButton());
    ASSERT_TRUE(settle([&] { return resting(top<BudgetIntroViewController>()); }));
    EXPECT_EQ(events(mark), std::vector<std::string>{"budget_back_pressed"});
    EXPECT_EQ(uikit::UIApplication::shared()->statusBarStyle(), uikit::UIStatusBarStyle::defaultStyle);
    EXPECT_EQ(server.requestCount(), 1u) << "only the fetch";
}

// Layout keeps one gradient in step with the navigation area, and the panel's shadow.
TEST_F(BudgetScreensTest, EveryLayoutUpdatesTheOneGradient) {
    auto editor = openEditor(1);
    ASSERT_TRUE(editor);
    auto area = editor->navigationView();
    area->setFrame({0, 0, 375, 120});
    editor->view()->setNeedsLayout();
    editor->view()->layoutIfNeeded();
    // A further call on top of the layout pass, to show that a repeat reuses the gradient and adds
    // no second one.
    editor->viewDidLayoutSubviews();

    const auto& layers = area->layer()->sublayers();
    ASSERT_EQ(std::count_if(
                  layers.begin(), layers.end(),
                  [](const auto& layer) { return std::dynamic_pointer_cast<uikit::CAGradientLayer>(layer); }),
              1);
    // The first sublayer is drawn lowest, so the gradient stays behind the area's other layers.
    auto gradient = std::dynamic_pointer_cast<uikit::CAGradientLayer>(layers.front());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->frame(), (uikit::CGRect{0, 0, 375, 120}));
    EXPECT_EQ(gradient->colors(),
              (std::vector<uikit::UIColor>{{0, 0.6, 1.0, 1.0}, {0, 201.0 / 255.0, 1.0, 0.3}}));

    auto panel = editor->displayView()->layer();
    EXPECT_EQ(panel->shadowColor(), uikit::UIColor::black());
    EXPECT_EQ(panel->shadowOpacity(), 0.17f);
    EXPECT_EQ(panel->shadowOffset(), (uikit::CGSize{0, 2}));
    EXPECT_EQ(panel->shadowRadius(), 7);
    // Clipping to the bounds would cut off the shadow, which falls outside them.
    EXPECT_FALSE(panel->masksToBounds());
}

// The submission's answer: the alert comes down, a toast shows for one second, then the stack
// returns to its root. Each step on the model clock.
struct AnswerCase {
    const char* name;
    ScriptedResponse answer;
    const char* event;
    const char* toast;
    // Whether the navigation bar is visible once the home screen is back; true only for the
    // accepted submission.
    bool barShown;
    // Questions the service still holds at the end: none once accepted, the one question kept
    // after a failure.
    std::int64_t countAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase; without it a failure would print the raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class BudgetSubmissionTest : public BudgetScreensTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BudgetSubmissionTest, AlertThenToastThenRoot) {
    const auto& c = GetParam();
    auto editor = openEditor(1);
    ASSERT_TRUE(editor);
    // Forgets the fetch made on opening, so the one request counted below is the submission.
    server.reset();
    server.respond("POST", kBudgetPath, c.answer);
    auto field = editor->valueField();
    // Added behind the 250 shown, which makes the 2505 checked in the body.
    UserInput::type(field, "5");
    const auto mark = eventMark();
    UserInput::tap(editor->nextButton());
    // With one question this is the last page, so budget_completed stands where a move to the next
    // question would be logged.
    EXPECT_EQ(events(mark), (std::vector<std::string>{"budget_next_pressed", "set_budget_question",
                                                      "budget_completed", "button_pressed"}));
    EXPECT_FALSE(field->isFirstResponder()) << "the keyboard goes down";
    EXPECT_EQ(alertMessage(editor), "Submitting...");

    // Waits for the answer's event only; the alert finishes going down when the clock is advanced
    // below.
    ASSERT_TRUE(waitFor([&] { return events(mark).back() == c.event; }));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(json::parse(server.requests()[0].body)["questions"][0]["value"], 2505);
    EXPECT_TRUE(editor->presentedViewController()) << "the alert is still on its way down";
    EXPECT_FALSE(toastOn(editor));

    // The toast waits for the alert's dismissal to end, and is up as soon as it has.
    queue().advance(uikit::UIViewController::kTransitionDuration);
    EXPECT_FALSE(editor->presentedViewController());
    auto toast = toastOn(editor);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text(), c.toast);

    // This step and the 0.1 after it put the checks just inside and just past the toast's one
    // second, at 0.95 and 1.05.
    queue().advance(0.95);
    EXPECT_TRUE(toast->isShowing());
    EXPECT_EQ(top<Editor>(), editor);

    queue().advance(0.1);
    EXPECT_FALSE(toast->isShowing());
    // The return to the root is itself a transition and needs its own time; it removes the intro
    // as well as the editor.
    queue().advance(uikit::UIViewController::kTransitionDuration);
    EXPECT_EQ(navigation->topViewController(), home);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(!navigation->isNavigationBarHidden(), c.barShown);
    EXPECT_EQ(service()->getCount(), c.countAfter);
}

// A refusal and a dropped connection must end alike. GoogleTest builds the test names from name,
// so each has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, BudgetSubmissionTest,
    ::testing::Values(AnswerCase{"Accepted", ScriptedResponse::json(200, "{}"),
                                 "budget_submission_successful", Editor::kSuccessMessage, true, 0},
                      AnswerCase{"Refused", ScriptedResponse::json(500, "{}"), "budget_submission_failed",
                                 Editor::kFailureMessage, false, 1},
                      AnswerCase{"NoAnswer", ScriptedResponse::closeWithoutAnswer(),
                                 "budget_submission_failed", Editor::kFailureMessage, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
