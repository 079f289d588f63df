/*
 * Checks how text is measured and cut in UTF-16 units although it is held in byte strings, and how
 * attributed strings keep their attributes as runs over those units. The runs follow one another
 * without gaps, cover the whole text and are maximal, so equal neighbours join. Positions that
 * split a character or pass the end throw and leave the text unchanged. The last tests set
 * attributed text on a label and a text view, then one property of the view, and check that it
 * reaches the text without disturbing the other attributes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextView.h"

namespace {

using namespace uikit;

// Units are what ranges count; characters are what a user sees as one sign. They differ both ways
// from code points: the thumb with a skin tone is two code points of two units each, so 4 units
// but 1 character, and an "e" with a separate accent is 2 units but 1 character.
TEST(TextUnits, CountsUtf16UnitsAndCharactersLikeThePlatform) {
    struct Case {
        std::string text;
        std::size_t units;
        std::size_t characters;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"+1 (555)", 8, 8},
        {"é", 1, 1},
        {"😀", 2, 1},
        {"👍🏽", 4, 1},          // emoji with a skin-tone modifier: one character
        {"e\u0301", 2, 1},           // e + combining acute accent
        {"\xd9\xa3\xd9\xa4", 2, 2},  // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextUnits::utf16Length(c.text), c.units);
        EXPECT_EQ(TextUnits::characterCount(c.text), c.characters);
    }
}

TEST(TextUnits, CutsAtUtf16PositionsButNeverInsideACharacter) {
    // In "a😀b" the emoji holds units 1 and 2, and "b" is at 3. {1, 2} therefore replaces exactly
    // the emoji, while {2, 1} would start on its second half and throws. In "ab", {1, 5} would end
    // at 6, past the length of 2.
    EXPECT_EQ(TextUnits::replacing("a😀b", {1, 2}, "x"), "axb");
    EXPECT_EQ(TextUnits::replacing("$0", {1, 1}, "75"), "$75");
    EXPECT_EQ(TextUnits::substring("a😀b", {3, 1}), "b");
    EXPECT_THROW(TextUnits::substring("a😀b", {2, 1}), std::out_of_range);
    EXPECT_THROW(TextUnits::replacing("ab", {1, 5}, ""), std::out_of_range);
}

TEST(NSAttributedString, KeepsRunsOverUtf16Ranges) {
    const UIFont light = UIFont::systemFont(17, UIFont::Weight::light);
    const UIFont bold = UIFont::systemFont(17, UIFont::Weight::bold);
    NSAttributedString text("Please combine 😀 ", {{NSFontAttributeName, light}});
    text.append(NSAttributedString("exclude mortgage.", {{NSFontAttributeName, bold}}));
    ASSERT_EQ(text.runs().size(), 2u);
    // The first piece has 15 units before the emoji, 2 for it and 1 for the last space, which
    // makes 18. The appended run starts there and is 17 long.
    EXPECT_EQ(text.runs()[0].range, (NSRange{0, 18}));
    EXPECT_EQ(text.runs()[1].range, (NSRange{18, 17}));

    text.addAttribute(NSFontAttributeName, bold, {0, 18});
    EXPECT_EQ(text.runs().size(), 1u) << "equal neighbouring runs merge";

    NSAttributedString amount("$0", {{NSForegroundColorAttributeName, UIColor::gray()}});
    // A plain string brings no attributes of its own. "75" takes those of the "0" it replaces, so
    // the text stays a single run instead of gaining a bare one.
    amount.replaceCharacters({1, 1}, std::string("75"));
    EXPECT_EQ(amount.string(), "$75");
    EXPECT_EQ(amount.runs().size(), 1u) << "replacement text takes the replaced text's attributes";
    EXPECT_THROW(amount.addAttribute(NSFontAttributeName, bold, {2, 5}), std::out_of_range);
}

// Markup from outside can hold any bytes; pieces joined one after another must count as their sum,
// also when one piece ends inside a character and the next begins with its remaining bytes.
TEST(NSAttributedString, JoinedPiecesOfMalformedTextKeepTheirLengths) {
    struct Case {
        std::string first, second, joined;
    };
    // Pieces are repaired before they are joined. In the first case the halves of the emoji turn
    // into three replacement characters, giving 5 units; joining the raw bytes first would form a
    // real emoji and give 4. The literal is split before "b" because a hex escape would otherwise
    // take the "b" as one more digit. The second case passes explicit byte lengths, as its text
    // holds a zero byte: two replacement characters of 3 bytes plus "x", zero and "y" make 9.
    const Case cases[] = {
        {"a\xF0\x9F", "\x98\x80" "b", "a\uFFFD\uFFFD\uFFFD" "b"},  // an emoji cut in two
        {"\xF3\xF3", std::string("x\0y", 3), std::string("\uFFFD\uFFFDx\0y", 9)},
        {"ok", "\xC0", "ok\uFFFD"},                              // an overlong lead byte
        {"é", "😀", "é😀"},                                         // well-formed text stays as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        NSAttributedString text(c.first);
        const NSAttributedString tail(c.second, {{NSFontAttributeName, UIFont::systemFont(12)}});
        // The sum is taken before the append, which changes the first length. The last run must
        // also end at the new length, or text would be left without a run.
        const std::size_t expected = text.length() + tail.length();
        text.append(tail);
        EXPECT_EQ(text.string(), c.joined);
        EXPECT_EQ(text.length(), expected);
        EXPECT_EQ(text.runs().back().range.end(), text.length());
    }
}

// Edits anywhere keep the runs maximal and covering the text, whichever end the position is
// counted from.
TEST(NSAttributedString, EditsKeepRunsMaximalAndCoveringTheText) {
    const NSAttributes plain{{NSFontAttributeName, UIFont::systemFont(12)}};
    const NSAttributes bold{{NSFontAttributeName, UIFont::boldSystemFont(12)}};
    const auto sample = [&] {
        NSAttributedString text("ab", plain);
        text.append(NSAttributedString("cd", bold));
        text.append(NSAttributedString("e😀f", plain));
        return text;  // "ab" plain, "cd" bold, "e😀f" plain: length 8
    };
    struct Case {
        const char* what;
        NSRange range;
        NSAttributedString replacement;
        std::string text;
        std::vector<NSRange> runs;
    };
    // Unit positions in the sample are a 0, b 1, c 2, d 3, e 4, emoji 5 to 6, f 7. Deleting {2, 2}
    // brings the plain runs {0, 2} and {4, 4} together, and they must join as {0, 6}. Replacing
    // {1, 4} removes "bcde" across three runs and leaves "a", the bold "-" and "😀f". A
    // default-made replacement is empty and must add no run. {8, 0} is valid: the end of the text
    // is a legal place to insert.
    const Case cases[] = {
        {"delete the bold run: its neighbours join", {2, 2}, {}, "abe😀f", {{0, 6}}},
        {"insert plain into plain", {1, 0}, NSAttributedString("x", plain), "axbcde😀f", {{0, 3}, {3, 2}, {5, 4}}},
        {"insert bold inside plain", {0, 1}, NSAttributedString("XY", bold), "XYbcde😀f", {{0, 2}, {2, 1}, {3, 2}, {5, 4}}},
        {"replace across runs", {1, 4}, NSAttributedString("-", bold), "a-😀f", {{0, 1}, {1, 1}, {2, 3}}},
        {"trim the end", {7, 1}, {}, "abcde😀", {{0, 2}, {2, 2}, {4, 3}}},
        {"append bold to plain", {8, 0}, NSAttributedString("!", bold), "abcde😀f!", {{0, 2}, {2, 2}, {4, 4}, {8, 1}}},
        {"replace all", {0, 8}, NSAttributedString("z", bold), "z", {{0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = sample();
        text.replaceCharacters(c.range, c.replacement);
        EXPECT_EQ(text.string(), c.text);
        EXPECT_EQ(text.length(), TextUnits::utf16Length(c.text));
        std::vector<NSRange> runs;
        for (const auto& run : text.runs()) runs.push_back(run.range);
        EXPECT_EQ(runs, c.runs);
    }

    // Positions cutting the emoji in half, and past the end.
    auto text = sample();
    // {6, 0} and {6, 2} start between the halves of the emoji, {0, 6} ends there, and {8, 1}
    // starts at the end but reaches 9. The check must come before any change, since the text is
    // compared with a fresh sample afterwards.
    for (const NSRange bad : {NSRange{6, 0}, NSRange{0, 6}, NSRange{6, 2}, NSRange{8, 1}}) {
        SCOPED_TRACE(std::to_string(bad.location) + "+" + std::to_string(bad.length));
        EXPECT_THROW(text.replaceCharacters(bad, NSAttributedString("x")), std::out_of_range);
        EXPECT_EQ(text, sample()) << "a refused edit leaves the text as it was";
    }
    // The argument is the very object that grows, so the append must not read from storage it has
    // already moved or changed. Three runs and three runs give five, because the plain end of the
    // first copy joins the plain start of the second.
    text.append(text);
    EXPECT_EQ(text.string(), "abcde😀fabcde😀f");
    EXPECT_EQ(text.runs().size(), 5u);
}

// Appending extends the text in place; copying all of it for every piece made an import of many
// pieces take time with the square of its length.
TEST(NSAttributedString, AppendingExtendsTheTextInPlace) {
    // The fonts alternate so that neighbouring runs never merge: the run list grows to 1000
    // entries along with the text, and the storage of both is put to the test.
    const NSAttributedString pieces[] = {
        NSAttributedString("a", {{NSFontAttributeName, UIFont::systemFont(12)}}),
        NSAttributedString("b", {{NSFontAttributeName, UIFont::boldSystemFont(12)}}),
    };
    constexpr std::size_t kPieces = 1000;
    NSAttributedString text;
    const char* textAt = text.string().data();
    const void* runsAt = text.runs().data();
    std::size_t textMoves = 0;
    std::size_t runsMoves = 0;
    for (std::size_t i = 0; i < kPieces; ++i) {
        text.append(pieces[i % 2]);
        // A changed address means that the storage was allocated anew and its contents moved.
        if (text.string().data() != textAt) ++textMoves;
        if (text.runs().data() != runsAt) ++runsMoves;
        textAt = text.string().data();
        runsAt = text.runs().data();
    }
    ASSERT_EQ(text.length(), kPieces);
    ASSERT_EQ(text.runs().size(), kPieces);
    EXPECT_EQ(text.runs().back().range, (NSRange{kPieces - 1, 1}));
    // Growing by a factor moves the text a few dozen times at most; a copy per piece moves it
    // every time.
    EXPECT_LT(textMoves, 64u);
    EXPECT_LT(runsMoves, 64u);
}

TEST(NSAttributedString, ALabelColourSetAfterItsAttributedTextColoursAllOfIt) {
    auto label = UILabel::make();
    NSAttributedString text("regular ",
                            {{NSFontAttributeName, UIFont::systemFont(17, UIFont::Weight::light)}});
    text.append(NSAttributedString("bold", {{NSFontAttributeName, UIFont::boldSystemFont(17)}}));
    label->setAttributedText(text);
    const UIColor blue{0.2, 0.604, 0.839, 1.0};
    // The colour is added to both runs and replaces neither font. As the fonts still differ, the
    // runs do not merge and two remain.
    label->setTextColor(blue);
    for (const auto& run : label->attributedText()->runs()) {
        EXPECT_EQ(run.attributes.at(NSForegroundColorAttributeName), NSAttributeValue(blue));
    }
    EXPECT_EQ(label->attributedText()->runs().size(), 2u) << "the fonts stay as they were";
    // Clearing with no value reads back as no value, not as an empty string.
    label->setText(std::nullopt);
    EXPECT_FALSE(label->text().has_value());
}

TEST(NSAttributedString, TextViewAlignmentAppliesToTheWholeText) {
    auto view = UITextView::make();
    NSAttributedString text("one\ntwo", {});
    text.addAttribute(NSParagraphStyleAttributeName, NSParagraphStyle{4.0, NSTextAlignment::natural}, {0, 7});
    view->setAttributedText(text);
    view->setTextAlignment(NSTextAlignment::center);
    // Unit 5 lies in "two", after the line break at 3, so this shows that the alignment reaches
    // the second line as well. The alignment is changed inside the existing paragraph style;
    // putting a new style in its place would lose the line spacing of 4.
    const auto style =
        std::get<NSParagraphStyle>(*view->attributedText().attribute(NSParagraphStyleAttributeName, 5));
    EXPECT_EQ(style.alignment, NSTextAlignment::center);
    EXPECT_EQ(style.lineSpacing, 4.0) << "the rest of the paragraph style stays";
}

}  // namespace
