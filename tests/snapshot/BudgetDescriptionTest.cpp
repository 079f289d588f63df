#include <gtest/gtest.h>

#include <string>

#include "platform/uikit/HTMLTextImport.h"
#include "snapshot/BudgetCheckupViewController.h"

namespace {

using namespace uikit;

TEST(BudgetDescriptionTest, DocumentWrapsTheFragmentInTheStyleSheet) {
    const std::string sheetTail =
        "color: #555555;font-family: '-apple-system'; } strong { color: #333333; font-weight: 600; } b { "
        "color: "
        "#333333; font-weight: 600; } </style> ";
    EXPECT_EQ(BudgetCheckupViewController::htmlDocument("Rent <b>monthly</b>", 9.0),
              "<html><body><style>body {font-size: 9.0pt;" + sheetTail + "Rent <b>monthly</b></body></html>");
    EXPECT_EQ(BudgetCheckupViewController::htmlDocument("", 12.5),
              "<html><body><style>body {font-size: 12.5pt;" + sheetTail + "</body></html>");
}

// The style sheet's own rules shape the description: body text grey at the given size, bold
// markup darker at weight 600.
TEST(BudgetDescriptionTest, RenderingFollowsTheStyleSheet) {
    const auto text =
        BudgetCheckupViewController::htmlAttributed("Pay <strong>rent</strong> and <b>bills</b>", 9.0);
    ASSERT_EQ(text.string(), "Pay rent and bills");
    const UIColor grey(0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0, 1);
    const UIColor dark(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1);
    const UIFont body = UIFont::systemFont(12);
    const UIFont bold = UIFont::systemFont(12, UIFont::Weight::semibold);
    const struct {
        std::size_t at;
        UIFont font;
        UIColor color;
    } cases[] = {{0, body, grey}, {4, bold, dark}, {9, body, grey}, {13, bold, dark}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const auto attributes = text.attributes(c.at);
        EXPECT_EQ(std::get<UIFont>(attributes.at(NSFontAttributeName)), c.font);
        EXPECT_EQ(std::get<UIColor>(attributes.at(NSForegroundColorAttributeName)), c.color);
    }
    EXPECT_EQ(dark, BudgetCheckupViewController::kAmountColor);
}

// The description comes from the backend: its own scripts, styles and resources count for nothing.
TEST(BudgetDescriptionTest, FragmentCannotRestyleOrRunAnything) {
    const auto text = BudgetCheckupViewController::htmlAttributed(
        "<style>body { color: #ff0000; font-size: 40pt }</style><script>steal()</script>"
        "<img src=\"https://tracker.example.test/p.gif\">Income",
        9.0);
    ASSERT_EQ(text.string(), "Income");
    EXPECT_EQ(std::get<UIFont>(text.attributes(0).at(NSFontAttributeName)), UIFont::systemFont(12));
    EXPECT_EQ(std::get<UIColor>(text.attributes(0).at(NSForegroundColorAttributeName)),
              UIColor(0x55 / 255.0, 0x55 / 255.0, 0x55 / 255.0, 1));
}

// A description of many short lines imports whole. Each piece once cost a pass over all the text
// before it, so this one took hours; the test's own time limit is the guard.
TEST(BudgetDescriptionTest, LongDescriptionImportsWhole) {
    constexpr std::size_t kLines = 20000;
    std::string fragment;
    std::string expected;
    for (std::size_t i = 0; i < kLines; ++i) {
        fragment += "Rent <b>monthly</b><br>";
        expected += "Rent monthly\n";
    }
    expected.pop_back();  // the last line end carries nothing
    const auto text = BudgetCheckupViewController::htmlAttributed(fragment, 9.0);
    ASSERT_EQ(text.string(), expected);
    ASSERT_EQ(text.runs().size(), 2 * kLines) << "a grey run and a bold one a line";
    const UIFont bold = UIFont::systemFont(12, UIFont::Weight::semibold);
    const std::size_t lastLine = text.length() - 12;
    EXPECT_EQ(text.runs()[2 * kLines - 2].range, (NSRange{lastLine - 1, 6})) << "line end and \"Rent \"";
    EXPECT_EQ(std::get<UIFont>(text.attributes(lastLine + 5).at(NSFontAttributeName)), bold);
    EXPECT_EQ(text.runs().back().range.end(), text.length());
}

TEST(BudgetDescriptionTest, TextThatIsNotUTF8RendersEmpty) {
    EXPECT_EQ(BudgetCheckupViewController::htmlAttributed("bad \xff byte", 9.0).length(), 0u);
}

}  // namespace
