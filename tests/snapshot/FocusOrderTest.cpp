// The keyboard's stops on the Financial Snapshot's real screens, in the order Tab visits them: the
// intro, and each page of the editor (its amount field named by the question over it; the last
// page's button reads Submit).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BudgetScreensFixture.h"
#include "platform/uikit/TextUnits.h"
#include "support/FocusOrder.h"

namespace {

using namespace snapshottest;
using Names = std::vector<std::string>;

class FocusOrderTest : public BudgetScreensTest {
  protected:
    void TearDown() override {
        uikit::UIFocus::clear();
        BudgetScreensTest::TearDown();
    }
};

TEST_F(FocusOrderTest, TheIntroAndEachPageInReadingOrder) {
    auto intro = openIntro(ScriptedResponse::json(200, questionnaire(2).dump()));
    ASSERT_TRUE(intro);
    EXPECT_EQ(testsupport::focusOrder(), (Names{"Close", "Start"})) << "the intro";

    ASSERT_TRUE(uikit::UserInput::tap(intro->startButton()));
    auto editor = editorShown();
    ASSERT_TRUE(editor);
    EXPECT_EQ(testsupport::focusOrder(), (Names{"Back", "Line 1", "Next"})) << "the first page";
    auto focused = uikit::UIFocus::focused();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->view, editor->valueField()) << "the page's amount is edited when it comes";

    ASSERT_TRUE(uikit::UserInput::tap(editor->nextButton()));
    ASSERT_TRUE(settle([&] { return editor->pageLabel()->text() == "2 of 2"; }));
    EXPECT_EQ(testsupport::focusOrder(), (Names{"Back", "Line 2", "Submit"})) << "the last page";
}

// The keyboard alone on every page: the amount is typed where the focus rests, Tab goes on to Next
// (Submit on the last page), which Space or Enter presses, and the focus is back on the next
// page's amount; each amount typed is the one stored.
TEST_F(FocusOrderTest, EveryPagesAmountIsTypedWithTheKeyboardAlone) {
    server.respond("POST", kBudgetPath, ScriptedResponse::json(200, "{}"));
    auto intro = openIntro(ScriptedResponse::json(200, questionnaire(3).dump()));
    ASSERT_TRUE(intro);
    ASSERT_TRUE(uikit::UIFocus::moveNext());
    ASSERT_TRUE(uikit::UIFocus::moveNext());
    ASSERT_EQ(uikit::UIFocus::focused()->view, intro->startButton());
    ASSERT_TRUE(uikit::UIFocus::activate());
    auto editor = editorShown();
    ASSERT_TRUE(editor);
    std::vector<std::string> amounts = {"55", "1200", "7"};
    ASSERT_TRUE(editor->count());
    amounts.resize(static_cast<std::size_t>(*editor->count()), "30");
    for (std::size_t page = 0; page < amounts.size(); ++page) {
        auto focused = uikit::UIFocus::focused();
        ASSERT_TRUE(focused) << page;
        auto field = std::dynamic_pointer_cast<uikit::UITextField>(focused->view);
        ASSERT_EQ(field, editor->valueField()) << "page " << page + 1 << ": the keys go to the amount";
        ASSERT_TRUE(field->isFirstResponder());
        // Over what the page holds (Ctrl+A, then the digits).
        ASSERT_TRUE(uikit::UserInput::replace(field, {0, uikit::TextUnits::utf16Length(field->text())}, amounts[page]));
        ASSERT_TRUE(uikit::UIFocus::moveNext());
        ASSERT_EQ(uikit::UIFocus::focused()->view, editor->nextButton());
        ASSERT_TRUE(uikit::UIFocus::activate());
        if (page + 1 < amounts.size()) {
            ASSERT_TRUE(settle([&] { return editor->index() == static_cast<std::int64_t>(page + 1); }));
        }
    }
    for (std::size_t i = 0; i < amounts.size(); ++i)
        EXPECT_EQ(service()->getQuestion(static_cast<std::int64_t>(i)).value, std::stoll(amounts[i])) << i;
}

// Escape goes the way Back goes on the editor and Close on the intro.
TEST_F(FocusOrderTest, EscapeLeavesTheEditorThenTheIntro) {
    auto editor = openEditor(2);
    ASSERT_TRUE(editor);
    auto intro = std::dynamic_pointer_cast<BudgetIntroViewController>(navigation->viewControllers()[1]);
    ASSERT_TRUE(intro);
    EXPECT_TRUE(uikit::UIFocus::escape()) << "the editor";
    ASSERT_TRUE(settle([&] { return resting(intro); }));
    EXPECT_TRUE(uikit::UIFocus::escape()) << "the intro";
    ASSERT_TRUE(settle([&] { return resting(home); }));
}

}  // namespace
