/*
 * Checks the live formatting of a phone number by making edits on a text field whose delegate
 * hands them to the formatter, then comparing the text the field ends up with. Two further tests
 * call the formatter directly: one with ranges that do not fit the text, one for extracting the
 * national digits. The field is shared by the rows of a table, so each row sets its own starting
 * text before it edits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UserInput.h"
#include "signin/PhoneFormatter.h"
#include "support/TestEnvironment.h"

namespace {

using uikit::NSRange;
using uikit::UserInput;

// A phone field whose delegate does nothing but the live formatting, as the phone screens' does.
class PhoneField : public uikit::UITextFieldDelegate {
  public:
    // The formatter's answer goes back to the field unaltered, so the table exercises the same
    // path as a person's edit, including what the field does with a refusal.
    bool shouldChangeCharactersIn(uikit::UITextField& field, NSRange range,
                                  const std::string& replacement) override {
        return PhoneFormatter::shouldChangeCharacters(field, range, replacement);
    }
};

class PhoneFormatterTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        form->addSubview(field);
        field->setDelegate(delegate);
    }

    std::shared_ptr<uikit::UIView> form = uikit::UIView::make();
    std::shared_ptr<uikit::UITextField> field = uikit::UITextField::make();
    // The fixture owns the delegate, so it lives through the edits whether or not the field keeps
    // it alive.
    std::shared_ptr<PhoneField> delegate = std::make_shared<PhoneField>();
};

// What the field shows after the user's edits, starting from a text earlier typing left. Typing
// offers one character at a time; a paste or a removal is one edit.
TEST_F(PhoneFormatterTest, FormatsTheNumberAsTyped) {
    enum class Kind { type, paste, backspace, remove };
    struct Edit {
        Kind kind;
        std::string text;
        // Start and length, counted in UTF-16 units from zero. In "+1 (555) 123-4" the hyphen is
        // unit 12, so {12, 1} removes just that.
        NSRange range{};  // for remove
    };
    struct Case {
        const char* name;
        std::string start;
        std::vector<Edit> edits;
        std::string shown;
    };
    // The grouping follows the digit count after a leading 1: up to three stand bare, four to six
    // get brackets, and from seven a hyphen appears. So "+1 555" plus 1 gives "+1 (555) 1", and a
    // backspace on "+1 (555) 123-0" leaves six digits and drops the hyphen. Ten digits fit, or
    // eleven with the leading 1; an edit that would exceed this is refused whole, as the
    // twelve-digit paste shows. Text without digits is left ungrouped.
    const std::vector<Case> cases = {
        {"typed after the country code", "+1 ", {{Kind::type, "5551234567"}}, "+1 (555) 123-4567"},
        {"typed without country code", "", {{Kind::type, "5551230001"}}, "(555) 123-0001"},
        {"one group", "+1 ", {{Kind::type, "555"}}, "+1 555"},
        {"a fourth digit opens the brackets", "+1 ", {{Kind::type, "5551"}}, "+1 (555) 1"},
        {"a seventh digit brings the hyphen",
         "+1 ",
         {{Kind::type, "555123"}, {Kind::type, "0"}},
         "+1 (555) 123-0"},
        {"a leading 1 typed into the empty field", "", {{Kind::type, "1"}}, "+1 "},
        {"a backspace cannot take the country code", "+1 ", {{Kind::backspace, ""}}, "+1 "},
        {"deleting a digit regroups", "+1 (555) 123-0", {{Kind::backspace, ""}}, "+1 (555) 123"},
        {"deleting the hyphen gives it back",
         "+1 (555) 123-4",
         {{Kind::remove, "", {12, 1}}},
         "+1 (555) 123-4"},
        {"a digit typed over letters replaces them", "ab", {{Kind::type, "5"}}, "5"},
        {"ten digits pasted after the country code",
         "+1 ",
         {{Kind::paste, "5551230001"}},
         "+1 (555) 123-0001"},
        {"pasted formatting is rebuilt", "", {{Kind::paste, "555.123.0001"}}, "(555) 123-0001"},
        {"twelve digits pasted are refused", "", {{Kind::paste, "155512345678"}}, ""},
        {"an eleventh digit without the 1 is refused",
         "(555) 123-0001",
         {{Kind::type, "9"}},
         "(555) 123-0001"},
        {"a twelfth digit after the 1 is refused",
         "+1 (555) 123-4567",
         {{Kind::type, "8"}},
         "+1 (555) 123-4567"},
        {"letters among digits vanish", "+1 (555) 1", {{Kind::paste, "ab"}}, "+1 (555) 1"},
        {"letters alone stop at ten characters", "abcdefghij", {{Kind::type, "k"}}, "abcdefghij"},
        {"other scripts' digits count as digits",
         "",
         {{Kind::type, "\u0665\u0665\u0665\u0661"}},
         "(\u0665\u0665\u0665) \u0661"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the editing left by the previous row before the new starting text goes in, so a row
        // does not begin in a field that is still being edited.
        field->resignFirstResponder();
        field->setText(c.start);
        for (const auto& edit : c.edits) {
            switch (edit.kind) {
                case Kind::type:
                    UserInput::type(field, edit.text);
                    break;
                case Kind::paste:
                    UserInput::paste(field, edit.text);
                    break;
                case Kind::backspace:
                    UserInput::backspace(field);
                    break;
                case Kind::remove:
                    UserInput::replace(field, edit.range, "");
                    break;
            }
        }
        // Compared once, after the last edit; the text between edits is not checked.
        EXPECT_EQ(field->text(), c.shown);
    }
}

// A range that cannot be cut out of the text is refused, not thrown out of the delegate.
TEST_F(PhoneFormatterTest, RefusesARangeTheTextCannotBeCutAt) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char* name;
        NSRange range;
    };
    // The emoji is units 0 and 1, so position 1 falls between its two halves and position 5 lies
    // beyond its length of 2. Both ranges are empty, which leaves the position as the only thing
    // wrong.
    const Case cases[] = {
        {"inside a surrogate pair", {1, 0}},
        {"past the end", {5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(emoji);
        // Called directly, so the bad range reaches the formatter exactly as written. The text
        // must also stay whole, since a cut at position 1 would leave half a character.
        EXPECT_FALSE(PhoneFormatter::shouldChangeCharacters(*field, c.range, "5"));
        EXPECT_EQ(field->text(), emoji);
    }
}

TEST(PhoneFormatterNationalDigitsTest, AreTheDigitsWithoutTheCountryCode) {
    struct Case {
        const char* shown;
        const char* digits;
    };
    // Formatting is dropped first, then one leading 1: "(155) 123-0001" becomes 1551230001 and
    // then the nine digits 551230001. A text with no digits, or with the country code alone, gives
    // an empty string.
    const Case cases[] = {
        {"+1 (555) 123-0001", "5551230001"},
        {"(555) 123-0001", "5551230001"},
        {"+1 555", "555"},
        {"(155) 123-0001", "551230001"},  // any leading 1 goes, as a country code would
        {"+1 ", ""},
        {"abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(PhoneFormatter::nationalDigits(c.shown), c.digits);
    }
}

}  // namespace
