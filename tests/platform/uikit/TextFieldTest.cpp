/*
 * Drives text fields through simulated taps, keys and pastes and checks what the delegate is
 * offered, what text and caret result, and which field holds the focus. The fixture puts one field
 * with a recording delegate into a plain form view. An edit reaches the delegate first, as a range
 * in UTF-16 units plus a replacement; an accepted one then changes the text and raises
 * editingChanged, a refused one does neither. Later tests swap in a delegate that writes the text
 * itself, and fields that cannot take the focus.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UserInput.h"
#include "support/TestEnvironment.h"

namespace {

using namespace uikit;

using TextInputTest = testsupport::MainQueueTest;

// The defaulted comparison lets a test match the whole list of offered edits at once, so an extra
// or missing offer fails as surely as a wrong range.
struct Call {
    NSRange range;
    std::string replacement;
    bool operator==(const Call&) const = default;
};

// Records what the field asks and tells, and answers as told.
class Recorder : public UITextFieldDelegate {
  public:
    std::vector<Call> changes;
    std::vector<std::string> events;
    bool acceptChanges = true;
    bool allowBegin = true;

    bool textFieldShouldBeginEditing(UITextField&) override {
        events.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(UITextField&) override { events.push_back("didBegin"); }
    void textFieldDidEndEditing(UITextField&) override { events.push_back("didEnd"); }
    // The offer is recorded before the answer is given, so a refused edit still appears in the
    // list.
    bool shouldChangeCharactersIn(UITextField&, NSRange range, const std::string& replacement) override {
        changes.push_back({range, replacement});
        return acceptChanges;
    }
    bool textFieldShouldReturn(UITextField&) override {
        events.push_back("shouldReturn");
        return true;
    }
};

class UITextFieldTest : public TextInputTest {
  protected:
    void SetUp() override {
        TextInputTest::SetUp();
        form->addSubview(field);
        field->setDelegate(recorder);
        // This counts user edits. Setting the text from code does not raise the event, which is
        // why the refused-edit test can call setText and still expect 0.
        field->addAction([this](UIControl&) { ++editingChanged; }, UIControl::editingChanged);
    }
    std::shared_ptr<UIView> form = UIView::make();
    std::shared_ptr<UITextField> field = UITextField::make();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    int editingChanged = 0;
};

TEST_F(UITextFieldTest, TypingOffersEachCharacterWithItsUtf16Range) {
    // No focus is set beforehand: typing makes the field first responder by itself. The delegate
    // is then asked once per character, not once for the whole string.
    ASSERT_TRUE(UserInput::type(field, "a😀b"));
    // The emoji takes two UTF-16 units, so "b" goes in at 3.
    EXPECT_EQ(recorder->changes, (std::vector<Call>{{{0, 0}, "a"}, {{1, 0}, "😀"}, {{3, 0}, "b"}}));
    EXPECT_EQ(field->text(), "a😀b");
    // The caret ends at 1 + 2 + 1 = 4 units, although the text has three characters.
    EXPECT_EQ(field->selectedRange(), (NSRange{4, 0}));
    EXPECT_EQ(editingChanged, 3);
}

TEST_F(UITextFieldTest, EditsAtTheCaretAndOverASelection) {
    field->setText("+1 555");
    recorder->changes.clear();
    struct Case {
        const char* what;
        std::function<bool()> edit;
        Call offered;
        std::string after;
    };
    // The cases share one field and must run in this order, as each starts from the text and caret
    // the one before left. "+1 555" has its caret at 6, so backspace offers {5, 1} and leaves "+1
    // 55"; replacing {0, 2} gives "1 55" with the caret at 1; the paste therefore goes in at {1,
    // 0}.
    const Case cases[] = {
        {"backspace at the end", [&] { return UserInput::backspace(field); }, {{5, 1}, ""}, "+1 55"},
        {"typing over a selection",
         [&] {
             return UserInput::replace(field, {0, 2}, "1");
         },
         {{0, 2}, "1"},
         "1 55"},
        {"paste is one edit", [&] { return UserInput::paste(field, "(5)"); }, {{1, 0}, "(5)"}, "1(5) 55"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->changes.clear();
        ASSERT_TRUE(c.edit());
        EXPECT_EQ(recorder->changes, (std::vector<Call>{c.offered}));
        EXPECT_EQ(field->text(), c.after);
    }
}

TEST_F(UITextFieldTest, BackspaceRemovesAWholeEmojiAndNothingAtTheStart) {
    field->setText("7😀");
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(UserInput::backspace(field));
    // The text is three units long with the caret at 3. Deleting one unit would leave half a
    // surrogate pair, so the offered range is {1, 2}, the whole emoji.
    EXPECT_EQ(recorder->changes.back(), (Call{{1, 2}, ""}));
    EXPECT_EQ(field->text(), "7");

    UserInput::select(field, {0, 0});
    recorder->changes.clear();
    // With the caret at 0 there is nothing to delete: the call reports false and the delegate is
    // not even asked.
    EXPECT_FALSE(UserInput::backspace(field));
    EXPECT_TRUE(recorder->changes.empty());
}

TEST_F(UITextFieldTest, ARefusedEditLeavesTheTextAndSendsNoChange) {
    field->setText("$0");
    recorder->acceptChanges = false;
    // True means that the key reached a focused field, not that the text changed; the refusal
    // shows only in the text and the event count.
    ASSERT_TRUE(UserInput::type(field, "7"));
    EXPECT_EQ(field->text(), "$0");
    EXPECT_EQ(editingChanged, 0);
}

TEST_F(UITextFieldTest, TypedTextTakesTheTypingAttributes) {
    const UIColor amount{0.2, 0.2, 0.2, 1};
    NSAttributedString prefix("$0", {{NSForegroundColorAttributeName, amount}});
    field->setAttributedText(prefix);
    ASSERT_TRUE(field->becomeFirstResponder());
    // These are set after the field takes the focus because they belong to the running editing
    // session and are gone once it ends.
    field->setTypingAttributes(NSAttributes{{NSForegroundColorAttributeName, UIColor::white()}});
    UserInput::type(field, "5");
    EXPECT_EQ(field->text(), "$05");
    // Unit 0 is the "$" of the prefix, which keeps its colour. Unit 2 is the typed "5", which
    // takes the typing attributes instead of copying its neighbour.
    EXPECT_EQ(field->attributedText().attribute(NSForegroundColorAttributeName, 0), NSAttributeValue(amount));
    EXPECT_EQ(field->attributedText().attribute(NSForegroundColorAttributeName, 2),
              NSAttributeValue(UIColor::white()));
    field->resignFirstResponder();
    EXPECT_FALSE(field->typingAttributes().has_value()) << "typing attributes last one editing session";
}

TEST_F(UITextFieldTest, FocusMovesThroughTheDelegateAndFromFieldToField) {
    auto other = UITextField::make();
    form->addSubview(other);
    UserInput::tap(field);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"shouldBegin", "didBegin"}));
    EXPECT_TRUE(field->isEditing());

    // The second field has no delegate, so the last event recorded is the first field losing the
    // focus.
    UserInput::tap(other);
    EXPECT_EQ(recorder->events.back(), "didEnd");
    EXPECT_TRUE(other->isFirstResponder());

    recorder->events.clear();
    recorder->allowBegin = false;
    // A refusal must leave the focus where it was, and text meant for the refusing field must not
    // land in the field that still has the focus.
    EXPECT_FALSE(UserInput::tap(field));
    EXPECT_FALSE(UserInput::type(field, "x"));
    EXPECT_TRUE(other->isFirstResponder());
    EXPECT_EQ(other->text(), "");

    // The delegate would agree again by now, so the failure comes from the disabled state alone.
    field->setEnabled(false);
    recorder->allowBegin = true;
    EXPECT_FALSE(field->becomeFirstResponder());
}

TEST_F(UITextFieldTest, ReturnKeyAsksTheDelegateOfTheFocusedField) {
    EXPECT_FALSE(UserInput::pressReturn(field)) << "not focused";
    UserInput::tap(field);
    EXPECT_TRUE(UserInput::pressReturn(field));
    EXPECT_EQ(recorder->events.back(), "shouldReturn");
}

// Six one-character code boxes whose delegate writes the text itself and moves the focus on, as
// the sign-in code screen does; typing keeps going into whichever box has the focus.
class CodeBoxes : public UITextFieldDelegate {
  public:
    // The answer is false in all cases because the delegate has already set the text; accepting as
    // well would insert the character twice. Neighbours are looked up by tag through the
    // superview, so a box must be inside one. In box 6 the lookup of tag 7 finds nothing, which
    // counts as a submission. A character offered to a filled box matches neither branch and is
    // dropped.
    bool shouldChangeCharactersIn(UITextField& box, NSRange, const std::string& replacement) override {
        auto next = box.superview()->viewWithTag(box.tag() + 1);
        if (box.text().empty() && !replacement.empty()) {
            box.setText(replacement);
            if (next) {
                next->becomeFirstResponder();
            } else {
                ++submissions;
            }
        } else if (replacement.empty() && !box.text().empty()) {
            box.setText("");
            if (auto previous = box.superview()->viewWithTag(box.tag() - 1)) previous->becomeFirstResponder();
        }
        return false;
    }
    int submissions = 0;
};

TEST_F(TextInputTest, TypingFollowsTheFocusAcrossCodeBoxes) {
    auto row = UIView::make();
    auto boxes = std::make_shared<CodeBoxes>();
    std::vector<std::shared_ptr<UITextField>> box;
    // The tags must run on without gaps, since the delegate reaches the neighbours by adding or
    // subtracting one.
    for (int tag = 1; tag <= 6; ++tag) {
        box.push_back(UITextField::make());
        box.back()->setTag(tag);
        box.back()->setDelegate(boxes);
        row->addSubview(box.back());
    }
    // The text is aimed at the first box, but the focus moves inside the delegate call, so "2"
    // already goes to the second box. Sending it all to the first would leave "1" there and drop
    // the rest.
    ASSERT_TRUE(UserInput::type(box[0], "123456"));
    std::string code;
    for (const auto& b : box) code += b->text();
    EXPECT_EQ(code, "123456");
    EXPECT_EQ(boxes->submissions, 1);
    EXPECT_TRUE(box[5]->isFirstResponder());

    // Deleting empties the sixth box and steps back to the fifth, whose "5" stays until another
    // backspace.
    UserInput::backspace(box[5]);
    EXPECT_EQ(box[5]->text(), "");
    EXPECT_TRUE(box[4]->isFirstResponder());
}

TEST_F(TextInputTest, DisabledOrHiddenFieldsCannotBeTypedInto) {
    auto disabled = UITextField::make();
    disabled->setEnabled(false);
    auto parent = UIView::make();
    auto hidden = UITextField::make();
    parent->addSubview(hidden);
    // The field itself is not hidden; a hidden ancestor is enough to keep it from taking text.
    parent->setHidden(true);
    EXPECT_FALSE(UserInput::type(disabled, "1"));
    EXPECT_FALSE(UserInput::type(hidden, "1"));
    EXPECT_EQ(disabled->text(), "");
    EXPECT_EQ(hidden->text(), "");
}

}  // namespace
