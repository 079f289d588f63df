// The keyboard's stops on the Financial Snapshot's real screens, in the order Tab visits them: the
// intro, and each page of the editor (its amount field named by the question over it; the last
// page's button reads Submit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BudgetScreensFixture.h"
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

}  // namespace
